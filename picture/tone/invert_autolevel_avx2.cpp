// Auto level, AVX2 path: the luminance of eight pixels a step from their
// bytes or their words, with the same whole numbers and the same factor as
// the SSE2 words.
#include <immintrin.h>

#include "picture/tone/invert_autolevel.h"
#include "picture/tone/invert_autolevel_paths.h"

namespace invert_autolevel {

namespace {

// Eight weighted sums (thousandths of a level, in 32-bit lanes) as levels
// at out; the mask of the lanes whose sum is a multiple of 1000 other than
// 0, which take the expression instead.
TARGET_AVX2 inline int LevelsOfSums(__m256i m, uint8_t* out) {
    const __m256i thousand = _mm256_set1_epi32(1000), zero = _mm256_setzero_si256();
    const __m256i y = _mm256_cvttps_epi32(_mm256_mul_ps(_mm256_cvtepi32_ps(m), _mm256_set1_ps(0x1.0624ep-10f)));
    const __m256i whole =
        _mm256_andnot_si256(_mm256_cmpeq_epi32(m, zero), _mm256_cmpeq_epi32(_mm256_madd_epi16(y, thousand), m));
    const __m256i bytes = _mm256_packus_epi16(_mm256_packs_epi32(y, y), zero);
    const __m128i both = _mm_unpacklo_epi32(_mm256_castsi256_si128(bytes), _mm256_extracti128_si256(bytes, 1));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(out), both);
    return _mm256_movemask_epi8(whole);
}

}  // namespace

TARGET_AVX2 int32_t RgbLuminancesAvx2(const uint8_t* rgb, int32_t n, uint8_t* levels) {
    // Four pixels in each 16-byte half, spread per pixel into the 16-bit
    // pairs (B, R) and (G, 0) of its 32-bit lane.
    const __m256i blueRedOf =
        _mm256_broadcastsi128_si256(_mm_setr_epi8(2, -1, 0, -1, 5, -1, 3, -1, 8, -1, 6, -1, 11, -1, 9, -1));
    const __m256i greenOf =
        _mm256_broadcastsi128_si256(_mm_setr_epi8(1, -1, -1, -1, 4, -1, -1, -1, 7, -1, -1, -1, 10, -1, -1, -1));
    const __m256i blueRed = _mm256_set1_epi32(10 | 177 << 16), green = _mm256_set1_epi32(813);
    int32_t i = 0;
    // The second half's load reads 16 bytes from pixel i + 4, up to 28 bytes
    // past pixel i.
    for (; i + 10 <= n; i += 8) {
        const uint8_t* p = rgb + 3 * i;
        const __m256i bytes =
            _mm256_loadu2_m128i(reinterpret_cast<const __m128i*>(p + 12), reinterpret_cast<const __m128i*>(p));
        const __m256i m = _mm256_add_epi32(_mm256_madd_epi16(_mm256_shuffle_epi8(bytes, blueRedOf), blueRed),
                                           _mm256_madd_epi16(_mm256_shuffle_epi8(bytes, greenOf), green));
        // Multiples of 1000 other than 0 take the expression.
        if (LevelsOfSums(m, levels + i))
            for (int k = 0; k < 8; ++k) levels[i + k] = uint8_t(FastLuminance(p[3 * k], p[3 * k + 1], p[3 * k + 2]));
    }
    return i;
}

TARGET_AVX2 int32_t WordLuminancesAvx2(const uint32_t* words, int32_t n, uint8_t* levels) {
    const __m256i pairs = _mm256_set1_epi32(0x00FF00FF), blueRed = _mm256_set1_epi32(10 | 177 << 16),
                  green = _mm256_set1_epi32(813);
    int32_t i = 0;
    for (; i + 8 <= n; i += 8) {
        const __m256i w = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(words + i));
        const __m256i m = _mm256_add_epi32(_mm256_madd_epi16(_mm256_and_si256(w, pairs), blueRed),
                                           _mm256_madd_epi16(_mm256_and_si256(_mm256_srli_epi32(w, 8), pairs), green));
        // Multiples of 1000 other than 0 take the expression.
        if (LevelsOfSums(m, levels + i))
            for (int k = 0; k < 8; ++k) {
                const uint32_t v = words[i + k];
                levels[i + k] = uint8_t(FastLuminance((v >> 16) & 255, (v >> 8) & 255, v & 255));
            }
    }
    return i;
}

}  // namespace invert_autolevel
