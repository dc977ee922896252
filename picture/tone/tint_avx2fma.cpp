// Tint, AVX2 and FMA path: eight pixels a step, the word put together in
// floats.
#include <immintrin.h>

#include "picture/tone/tint_paths.h"

namespace tint {

template <bool Clamp>
TARGET_AVX2_FMA inline __m256 TintLevels8(__m256 n, float q, __m256& distance) {
    const __m256 y = _mm256_fmsub_ps(n, _mm256_set1_ps(q), _mm256_set1_ps(kBelow));
    const __m256 level = _mm256_round_ps(y, _MM_FROUND_TO_ZERO | _MM_FROUND_NO_EXC);
    distance = _mm256_sub_ps(y, level);
    return Clamp ? _mm256_min_ps(level, _mm256_set1_ps(255)) : level;
}

// Eight pixels a step, n by two multiply-adds of shuffled pairs (R, G) and
// (B, 0), the levels as in TintGroupsSse2 and the word put together in floats
// (whole numbers below 2^24).  Clamp: whether a level can pass 255.  Each
// step reads 28 bytes, so it stops 10 pixels before the end of the row.
template <bool Clamp>
TARGET_AVX2_FMA int32_t TintGroupsAvx2Fma(const uint8_t* in, uint32_t* out, int32_t i, int32_t count,
                                          const TintWeights& t) {
    const __m256i redGreen = _mm256_setr_epi8(0, -1, 1, -1, 3, -1, 4, -1, 6, -1, 7, -1, 9, -1, 10, -1, 0, -1, 1, -1, 3,
                                              -1, 4, -1, 6, -1, 7, -1, 9, -1, 10, -1);
    const __m256i blue = _mm256_setr_epi8(2, -1, -1, -1, 5, -1, -1, -1, 8, -1, -1, -1, 11, -1, -1, -1, 2, -1, -1, -1, 5,
                                          -1, -1, -1, 8, -1, -1, -1, 11, -1, -1, -1);
    const __m256i weightsRG = _mm256_set1_epi32(int32_t(t.c[0] | t.c[1] << 16));
    const __m256i weightB = _mm256_set1_epi32(int32_t(t.c[2]));
    const float qr = t.q[0], qg = t.q[1], qb = t.q[2];
    for (; i + 10 <= count; i += 8) {
        const uint8_t* p = in + 3 * i;
        // Each half of the vector takes four pixels: source bytes 0 ... 15 and 12 ... 27.
        const __m256i v =
            _mm256_loadu2_m128i(reinterpret_cast<const __m128i*>(p + 12), reinterpret_cast<const __m128i*>(p));
        const __m256i index = _mm256_add_epi32(_mm256_madd_epi16(_mm256_shuffle_epi8(v, redGreen), weightsRG),
                                               _mm256_madd_epi16(_mm256_shuffle_epi8(v, blue), weightB));
        const __m256 n = _mm256_cvtepi32_ps(index);
        __m256 ar, ag, ab;
        const __m256 r = TintLevels8<Clamp>(n, qr, ar), g = TintLevels8<Clamp>(n, qg, ag),
                     b = TintLevels8<Clamp>(n, qb, ab);
        const __m256 above = _mm256_max_ps(_mm256_max_ps(ar, ag), ab);
        const __m256i words =
            _mm256_cvttps_epi32(_mm256_fmadd_ps(r, _mm256_set1_ps(65536), _mm256_fmadd_ps(g, _mm256_set1_ps(256), b)));
        const int marks = _mm256_movemask_ps(_mm256_cmp_ps(above, _mm256_set1_ps(kDoubtful), _CMP_GT_OQ));
        if (marks) {
            StoreTintWords(_mm256_castsi256_si128(words), marks & 15, p, out + i, t);
            StoreTintWords(_mm256_extracti128_si256(words, 1), marks >> 4, p + 12, out + i + 4, t);
        } else {
            _mm256_stream_si256(reinterpret_cast<__m256i*>(out + i), words);
        }
    }
    return i;
}

template int32_t TintGroupsAvx2Fma<false>(const uint8_t*, uint32_t*, int32_t, int32_t, const TintWeights&);
template int32_t TintGroupsAvx2Fma<true>(const uint8_t*, uint32_t*, int32_t, int32_t, const TintWeights&);

}  // namespace tint
