// Sepia toning, AVX2 path: eight pixels a step in 16-bit lanes.
#include <immintrin.h>

#include "picture/filters/sepia_paths.h"

namespace sepia {

// The same eight pixels at a time: pixels 0..3 from bytes 0..15 and 4..7
// from bytes 8..23, one half of a register each.  Red and green go in 16-bit
// pairs to one multiply-add, blue with a 0 to another.
TARGET_AVX2 int32_t ToneLanesAvx2(const SepiaLanes& l, const uint8_t* in, int32_t n, uint32_t* words) {
    const __m256i redGreen = _mm256_setr_epi8(0, -1, 1, -1, 3, -1, 4, -1, 6, -1, 7, -1, 9, -1, 10, -1,  //
                                              4, -1, 5, -1, 7, -1, 8, -1, 10, -1, 11, -1, 13, -1, 14, -1);
    const __m256i blue = _mm256_setr_epi8(2, -1, -1, -1, 5, -1, -1, -1, 8, -1, -1, -1, 11, -1, -1, -1,  //
                                          6, -1, -1, -1, 9, -1, -1, -1, 12, -1, -1, -1, 15, -1, -1, -1);
    // Each grey level, a 16-bit value in its 32-bit lane, four times over.
    const __m256i grey01 = _mm256_setr_epi8(0, 1, 0, 1, 0, 1, 0, 1, 4, 5, 4, 5, 4, 5, 4, 5,  //
                                            0, 1, 0, 1, 0, 1, 0, 1, 4, 5, 4, 5, 4, 5, 4, 5);
    const __m256i grey23 = _mm256_setr_epi8(8, 9, 8, 9, 8, 9, 8, 9, 12, 13, 12, 13, 12, 13, 12, 13,  //
                                            8, 9, 8, 9, 8, 9, 8, 9, 12, 13, 12, 13, 12, 13, 12, 13);
    const __m256i wRG = _mm256_set1_epi32(int32_t(uint32_t(uint16_t(l.weight[1])) << 16 | uint16_t(l.weight[0])));
    const __m256i wB = _mm256_set1_epi32(uint16_t(l.weight[2]));
    const __m256i toning = _mm256_broadcastsi128_si256(l.toning), towardZero = _mm256_set1_epi32(1023);
    int32_t i = 0;
    for (; i + 8 <= n; i += 8, in += 24) {
        const __m256i bytes =
            _mm256_inserti128_si256(_mm256_castsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(in))),
                                    _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + 8)), 1);
        __m256i sum = _mm256_add_epi32(_mm256_madd_epi16(_mm256_shuffle_epi8(bytes, redGreen), wRG),
                                       _mm256_madd_epi16(_mm256_shuffle_epi8(bytes, blue), wB));
        if (l.negative) sum = _mm256_add_epi32(sum, _mm256_and_si256(_mm256_srai_epi32(sum, 31), towardZero));
        const __m256i grey = _mm256_srai_epi32(sum, 10);
        const __m256i toned = _mm256_packus_epi16(_mm256_adds_epi16(_mm256_shuffle_epi8(grey, grey01), toning),
                                                  _mm256_adds_epi16(_mm256_shuffle_epi8(grey, grey23), toning));
        _mm_stream_si128(reinterpret_cast<__m128i*>(words + i), _mm256_castsi256_si128(toned));
        _mm_stream_si128(reinterpret_cast<__m128i*>(words + i + 4), _mm256_extracti128_si256(toned, 1));
    }
    return i;
}

}  // namespace sepia
