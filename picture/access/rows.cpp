#include "picture/access/rows.h"

#include <emmintrin.h>
#include <stdint.h>
#include <string.h>

#include "picture/access/access.h"

namespace {

// Four reader pixels (12 bytes, exactly) as four writer words.
inline __m128i FourPixels(const uint8_t* rgb) {
    int32_t high;
    memcpy(&high, rgb + 8, 4);
    const __m128i v = _mm_unpacklo_epi64(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(rgb)),
                                         _mm_cvtsi32_si128(high));
    // Pixel k's bytes 3k ... 3k + 2 shifted up k bytes land in lane k.
    const __m128i lane0 = _mm_setr_epi32(0x00FFFFFF, 0, 0, 0), lane1 = _mm_setr_epi32(0, 0x00FFFFFF, 0, 0);
    const __m128i lane2 = _mm_setr_epi32(0, 0, 0x00FFFFFF, 0), lane3 = _mm_setr_epi32(0, 0, 0, 0x00FFFFFF);
    const __m128i w = _mm_or_si128(
        _mm_or_si128(_mm_and_si128(v, lane0), _mm_and_si128(_mm_slli_si128(v, 1), lane1)),
        _mm_or_si128(_mm_and_si128(_mm_slli_si128(v, 2), lane2), _mm_and_si128(_mm_slli_si128(v, 3), lane3)));
    // Each lane holds R | G << 8 | B << 16; swap red and blue.
    const __m128i byte0 = _mm_set1_epi32(0xFF), byte1 = _mm_set1_epi32(0xFF00);
    return _mm_or_si128(_mm_or_si128(_mm_slli_epi32(_mm_and_si128(w, byte0), 16), _mm_and_si128(w, byte1)),
                        _mm_srli_epi32(w, 16));
}

inline bool Aligned16(const void* p) { return (reinterpret_cast<uintptr_t>(p) & 15) == 0; }

// Stream = true: stores that bypass the cache, for 16-byte aligned results
// nobody reads again soon.
template <bool Stream>
void Forward(const uint8_t* rgb, uint32_t* out, int32_t count) {
    int32_t i = 0;
    if (Stream && Aligned16(out)) {
        for (; i + 4 <= count; i += 4, rgb += 12) _mm_stream_si128(reinterpret_cast<__m128i*>(out + i), FourPixels(rgb));
        _mm_sfence();
    }
    for (; i + 4 <= count; i += 4, rgb += 12) _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), FourPixels(rgb));
    for (; i < count; ++i, rgb += 3) out[i] = PackColor(rgb);
}

template <bool Stream>
void Reversed(const uint8_t* rgb, uint32_t* out, int32_t count) {
    int32_t i = 0;
    uint32_t* end = out + count;   // words are stored below `end`
    if (Stream && Aligned16(end)) {
        for (; i + 4 <= count; i += 4, rgb += 12)
            _mm_stream_si128(reinterpret_cast<__m128i*>(end - i - 4),
                             _mm_shuffle_epi32(FourPixels(rgb), _MM_SHUFFLE(0, 1, 2, 3)));
        _mm_sfence();
    }
    for (; i + 4 <= count; i += 4, rgb += 12)
        _mm_storeu_si128(reinterpret_cast<__m128i*>(end - i - 4),
                         _mm_shuffle_epi32(FourPixels(rgb), _MM_SHUFFLE(0, 1, 2, 3)));
    for (; i < count; ++i, rgb += 3) end[-1 - i] = PackColor(rgb);
}

}  // namespace

void RgbRowToWords(const uint8_t* rgb, uint32_t* out, int32_t count) { Forward<false>(rgb, out, count); }
void RgbRowToWordsReversed(const uint8_t* rgb, uint32_t* out, int32_t count) { Reversed<false>(rgb, out, count); }
void RgbRowToWordsStreamed(const uint8_t* rgb, uint32_t* out, int32_t count) { Forward<true>(rgb, out, count); }
void RgbRowToWordsReversedStreamed(const uint8_t* rgb, uint32_t* out, int32_t count) {
    Reversed<true>(rgb, out, count);
}
