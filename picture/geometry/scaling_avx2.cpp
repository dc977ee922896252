// Cubic scaling, AVX2 path: the vertical pass eight components a step.
#include <immintrin.h>

#include "picture/geometry/scaling_paths.h"

namespace scaling {

// VerticalPassSse2 eight components at a time: the same products and sums per lane.
TARGET_AVX2 void VerticalPassAvx2(const CubicTaps& v, const uint8_t* const* tap, float* line, int32_t count) {
    __m256 weight[4];
    for (int i = 0; i < 4; ++i) weight[i] = _mm256_set1_ps(v.weight[i]);
    int32_t c = 0;
    for (; c + 8 <= count; c += 8) {
        __m256 sum = _mm256_setzero_ps();
        for (int i = 0; i < 4; ++i) {
            const __m128i bytes = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(tap[i] + c));
            sum = _mm256_add_ps(sum, _mm256_mul_ps(weight[i], _mm256_cvtepi32_ps(_mm256_cvtepu8_epi32(bytes))));
        }
        _mm256_storeu_ps(line + c, sum);
    }
    VerticalTail(v, tap, line, c, count);
}

}  // namespace scaling
