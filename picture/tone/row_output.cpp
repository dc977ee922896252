/*
 * Copies computed words into a result row, streaming past the cache under SSE2, with one fence
 * left to the end of all rows.
 */
#include "picture/tone/row_output.h"

#include <string.h>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

void StreamWords(uint32_t* dst, const uint32_t* src, int32_t n) {
#if defined(__SSE2__) && !defined(PLAINST)
    // Streaming stores need 16-byte alignment: plain stores up to it.
    int32_t i = 0;
    while (i < n && (reinterpret_cast<uintptr_t>(dst + i) & 15)) {
        dst[i] = src[i];
        ++i;
    }
    // Aligning dst can leave src + i unaligned, hence loadu.
    for (; i + 4 <= n; i += 4)
        _mm_stream_si128(reinterpret_cast<__m128i*>(dst + i),
                         _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + i)));
    for (; i < n; ++i) dst[i] = src[i];
#else
    memcpy(dst, src, size_t(n) * 4);
#endif
}

void FinishRows() {
#ifdef __SSE2__
    // Streaming stores are weakly ordered; the fence puts them before any later store.
    _mm_sfence();
#endif
}
