// Streaming row output: words copied past the cache from a row buffer, and
// the fence that ends a picture's streamed rows; SSE2 only.
#include "picture/access/row_output.h"

#include <emmintrin.h>

void StreamWords(uint32_t* dst, const uint32_t* src, int32_t n) {
    // Streaming stores need 16-byte alignment: plain stores up to it.
    int32_t i = 0;
    while (i < n && (reinterpret_cast<uintptr_t>(dst + i) & 15)) {
        dst[i] = src[i];
        ++i;
    }
    for (; i + 4 <= n; i += 4)
        _mm_stream_si128(reinterpret_cast<__m128i*>(dst + i),
                         _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + i)));
    for (; i < n; ++i) dst[i] = src[i];
}

void FinishRows() { _mm_sfence(); }
