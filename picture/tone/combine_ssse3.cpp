// Channel assembly, SSSE3 path: sixteen pixels of each row a step, every
// row's channel put in its byte of the word by one shuffle a four-pixel piece.
#include <tmmintrin.h>

#include "picture/tone/combine_paths.h"

namespace combine {

namespace {

// The four-pixel pieces of 48 bytes (pixels 0-3, 4-7, 8-11, 12-15), each with
// the channel at byte `at` of its pixel moved to byte 2 - at of its word.
struct Pieces {
    __m128i p[4];
};

TARGET_SSSE3 inline Pieces Channel(const uint8_t* row, __m128i order) {
    const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(row));
    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(row + 16));
    const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(row + 32));
    return {{_mm_shuffle_epi8(a, order), _mm_shuffle_epi8(_mm_alignr_epi8(b, a, 12), order),
             _mm_shuffle_epi8(_mm_alignr_epi8(c, b, 8), order), _mm_shuffle_epi8(_mm_srli_si128(c, 4), order)}};
}

}  // namespace

TARGET_SSSE3 int32_t GroupsSsse3(const uint8_t* r, const uint8_t* g, const uint8_t* b, int32_t n, uint32_t* out) {
    // Word byte 0 is blue, 1 green, 2 red, 3 zero.
    const __m128i red = _mm_setr_epi8(-1, -1, 0, -1, -1, -1, 3, -1, -1, -1, 6, -1, -1, -1, 9, -1);
    const __m128i green = _mm_setr_epi8(-1, 1, -1, -1, -1, 4, -1, -1, -1, 7, -1, -1, -1, 10, -1, -1);
    const __m128i blue = _mm_setr_epi8(2, -1, -1, -1, 5, -1, -1, -1, 8, -1, -1, -1, 11, -1, -1, -1);
    int32_t i = 0;
    for (; i + 16 <= n; i += 16) {
        const Pieces pr = Channel(r + 3 * i, red), pg = Channel(g + 3 * i, green), pb = Channel(b + 3 * i, blue);
        for (int k = 0; k < 4; ++k)
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i + 4 * k),
                             _mm_or_si128(_mm_or_si128(pr.p[k], pg.p[k]), pb.p[k]));
    }
    return i;
}

}  // namespace combine
