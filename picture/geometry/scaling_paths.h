// What the cubic passes' paths share: the tail of a vertical pass, the
// horizontal pass around its taps, and the AVX and AVX2 variants
// (scaling_avx.cpp, scaling_avx2.cpp).
#pragma once

#include <emmintrin.h>
#include <stddef.h>
#include <stdint.h>

#include "picture/access/targets.h"
#include "picture/geometry/scaling.h"

namespace scaling {

// line[c] for c from `c` to count, one component at a time.
inline void VerticalTail(const CubicTaps& v, const uint8_t* const* tap, float* line, int32_t c, int32_t count) {
    for (; c < count; ++c) {
        float sum = 0.0f;
        for (int i = 0; i < 4; ++i) sum += v.weight[i] * float(tap[i][c]);
        line[c] = sum;
    }
}

// Words of one destination row, two pixels stored together, each from
// Taps(columns[x], its weights, the widened row).  Inlined into each path, so
// that it takes the path's instruction set.
template <__m128i (*Taps)(const CubicTaps&, const double*, const double*)>
__attribute__((always_inline)) inline void HorizontalPassOf(const CubicTaps* columns, const double* weights,
                                                            const double* wide, uint32_t* out, int32_t width) {
    int32_t x = 0;
    for (; x + 2 <= width; x += 2) {
        const __m128i first = Taps(columns[x], weights + 4 * ptrdiff_t(x), wide);
        const __m128i second = Taps(columns[x + 1], weights + 4 * ptrdiff_t(x + 1), wide);
        // Channels 0 ... 255 each: saturating packs only narrow them.
        const __m128i bytes = _mm_packus_epi16(_mm_packs_epi32(first, second), _mm_setzero_si128());
        _mm_storel_epi64(reinterpret_cast<__m128i*>(out + x), bytes);
    }
    if (x < width) {
        const __m128i last = Taps(columns[x], weights + 4 * ptrdiff_t(x), wide);
        const __m128i bytes = _mm_packus_epi16(_mm_packs_epi32(last, last), _mm_setzero_si128());
        out[x] = uint32_t(_mm_cvtsi128_si32(bytes));
    }
}

TARGET_AVX2 void VerticalPassAvx2(const CubicTaps& v, const uint8_t* const* tap, float* line, int32_t count);
TARGET_AVX void HorizontalPassAvx(const CubicTaps* columns, const double* weights, const double* wide, uint32_t* out,
                                  int32_t width);

}  // namespace scaling
