// 3-D table, AVX path: each pixel's four sums in one register, the same
// products and sums per lane as the SSE2 pairs, so the same words.
#include <immintrin.h>

#include "picture/filters/lut3d_paths.h"

namespace lut3d {

TARGET_AVX inline __m128i PixelChannelsAvx(const uint8_t* in, const double* nodes, const PackedLookup& lookup) {
    const Cell& t = lookup.cell(in);
    const double* c = nodes + lookup.lower(in);
    __m256d s = _mm256_mul_pd(_mm256_broadcast_sd(&t.w0), _mm256_load_pd(c));
    s = _mm256_add_pd(s, _mm256_mul_pd(_mm256_broadcast_sd(&t.wa), _mm256_load_pd(c + t.a)));
    s = _mm256_add_pd(s, _mm256_mul_pd(_mm256_broadcast_sd(&t.wb), _mm256_load_pd(c + t.b)));
    s = _mm256_add_pd(s, _mm256_mul_pd(_mm256_broadcast_sd(&t.w1), _mm256_load_pd(c + t.c111)));
    const __m128i lanes = _mm256_cvttpd_epi32(_mm256_min_pd(_mm256_set1_pd(255.0), s));
    return _mm_shuffle_epi32(lanes, _MM_SHUFFLE(3, 0, 1, 2));
}

// Words of n pixels four at a time with the saturating packs; returns the
// pixels done.
TARGET_AVX int32_t MapGroupsAvx(const uint8_t* in, int32_t n, uint32_t* words, const double* nodes,
                                const PackedLookup& lookup) {
    int32_t i = 0;
    for (; i + 4 <= n; i += 4, in += 12) {
        const __m128i lo =
            _mm_packs_epi32(PixelChannelsAvx(in, nodes, lookup), PixelChannelsAvx(in + 3, nodes, lookup));
        const __m128i hi =
            _mm_packs_epi32(PixelChannelsAvx(in + 6, nodes, lookup), PixelChannelsAvx(in + 9, nodes, lookup));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(words + i), _mm_packus_epi16(lo, hi));
    }
    return i;
}

}  // namespace lut3d
