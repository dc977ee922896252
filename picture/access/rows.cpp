#include "picture/access/rows.h"

#include <emmintrin.h>
#include <stdint.h>
#include <string.h>

#include "picture/access/access.h"

namespace {

inline bool Aligned16(const void* p) { return (reinterpret_cast<uintptr_t>(p) & 15) == 0; }

// Stream = true: stores that bypass the cache, for 16-byte aligned results
// nobody reads again soon.
template <bool Stream>
void Forward(const uint8_t* rgb, uint32_t* out, int32_t count) {
    int32_t i = 0;
    if (Stream && Aligned16(out)) {
        for (; i + 4 <= count; i += 4, rgb += 12) _mm_stream_si128(reinterpret_cast<__m128i*>(out + i), FourRgbPixels(rgb));
        _mm_sfence();
    }
    for (; i + 4 <= count; i += 4, rgb += 12) _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), FourRgbPixels(rgb));
    for (; i < count; ++i, rgb += 3) out[i] = PackColor(rgb);
}

template <bool Stream>
void Reversed(const uint8_t* rgb, uint32_t* out, int32_t count) {
    int32_t i = 0;
    uint32_t* end = out + count;   // words are stored below `end`
    if (Stream && Aligned16(end)) {
        for (; i + 4 <= count; i += 4, rgb += 12)
            _mm_stream_si128(reinterpret_cast<__m128i*>(end - i - 4),
                             _mm_shuffle_epi32(FourRgbPixels(rgb), _MM_SHUFFLE(0, 1, 2, 3)));
        _mm_sfence();
    }
    for (; i + 4 <= count; i += 4, rgb += 12)
        _mm_storeu_si128(reinterpret_cast<__m128i*>(end - i - 4),
                         _mm_shuffle_epi32(FourRgbPixels(rgb), _MM_SHUFFLE(0, 1, 2, 3)));
    for (; i < count; ++i, rgb += 3) end[-1 - i] = PackColor(rgb);
}

}  // namespace

void RgbRowToWords(const uint8_t* rgb, uint32_t* out, int32_t count) { Forward<false>(rgb, out, count); }
void RgbRowToWordsReversed(const uint8_t* rgb, uint32_t* out, int32_t count) { Reversed<false>(rgb, out, count); }
void RgbRowToWordsStreamed(const uint8_t* rgb, uint32_t* out, int32_t count) { Forward<true>(rgb, out, count); }
void RgbRowToWordsReversedStreamed(const uint8_t* rgb, uint32_t* out, int32_t count) {
    Reversed<true>(rgb, out, count);
}
