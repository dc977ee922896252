// Cubic scaling, AVX path: the horizontal pass with a pixel's four sums in
// one register.
#include <immintrin.h>

#include "picture/geometry/scaling_paths.h"

namespace scaling {

namespace {

// HorizontalTaps with all four lanes in one register: the same sums lane by lane.
TARGET_AVX inline __m128i HorizontalTapsAvx(const CubicTaps& h, const double* weight, const double* wide) {
    __m256d acc = _mm256_set1_pd(0.5);
    for (int i = 0; i < 4; ++i) {
        const __m256d entry = _mm256_loadu_pd(wide + 4 * ptrdiff_t(h.index[i]));
        acc = _mm256_add_pd(acc, _mm256_mul_pd(_mm256_broadcast_sd(weight + i), entry));
    }
    const __m256d clamped = _mm256_min_pd(_mm256_max_pd(acc, _mm256_setzero_pd()), _mm256_set1_pd(255));
    return _mm_shuffle_epi32(_mm256_cvttpd_epi32(clamped), _MM_SHUFFLE(3, 0, 1, 2));
}

}  // namespace

TARGET_AVX void HorizontalPassAvx(const CubicTaps* columns, const double* weights, const double* wide, uint32_t* out,
                                  int32_t width) {
    HorizontalPassOf<HorizontalTapsAvx>(columns, weights, wide, out, width);
}

}  // namespace scaling
