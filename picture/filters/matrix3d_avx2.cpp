// Colour matrix, AVX2 paths: near sums of eight pixels in float lanes, and
// the exact sums of one pixel in one register.  Built for AVX2 without FMA.
#include <immintrin.h>

#include "picture/filters/matrix3d_paths.h"

namespace matrix3d {

template <bool Offsets, bool Top>
TARGET_AVX2 inline __m128i ChannelsAvx2(const Terms* term, const uint8_t* p, __m256d out, __m256d top) {
    __m256d s = _mm256_add_pd(_mm256_add_pd(_mm256_load_pd(term[p[0]].k), _mm256_load_pd(term[256 + p[1]].k)),
                              _mm256_load_pd(term[512 + p[2]].k));
    if (Offsets) s = _mm256_add_pd(s, out);
    if (Top) s = _mm256_min_pd(top, s);
    return _mm256_cvttpd_epi32(s);
}

template <bool Offsets, bool Top>
TARGET_AVX2 int32_t SumGroupsAvx2(const TermTables& t, const uint8_t* in, int32_t n, uint32_t* out) {
    const Terms* term = t.term;
    const __m256d offset = _mm256_loadu_pd(t.outOffset), top = _mm256_set1_pd(255.0);
    int32_t i = 0;
    for (; i + 4 <= n; i += 4, in += 12) {
        const __m128i lo = _mm_packs_epi32(ChannelsAvx2<Offsets, Top>(term, in, offset, top),
                                           ChannelsAvx2<Offsets, Top>(term, in + 3, offset, top));
        const __m128i hi = _mm_packs_epi32(ChannelsAvx2<Offsets, Top>(term, in + 6, offset, top),
                                           ChannelsAvx2<Offsets, Top>(term, in + 9, offset, top));
        _mm_stream_si128(reinterpret_cast<__m128i*>(out + i), _mm_packus_epi16(lo, hi));
    }
    return i;
}
// One output channel of eight pixels' near sums, its truncation held to
// 0 ... 255.5; lanes in doubt join `doubt`.
template <bool Offsets>
TARGET_AVX2 inline __m256i NearChannelAvx2(const NearSums& t, int k, __m256 a0, __m256 a1, __m256 a2, __m256& doubt) {
    const float* w = t.weight[k];
    __m256 s = _mm256_add_ps(_mm256_add_ps(_mm256_mul_ps(_mm256_set1_ps(w[0]), a0), _mm256_mul_ps(_mm256_set1_ps(w[1]), a1)),
                             _mm256_mul_ps(_mm256_set1_ps(w[2]), a2));
    if (Offsets) s = _mm256_add_ps(s, _mm256_set1_ps(t.outOffset[k]));
    const __m256 y = _mm256_min_ps(_mm256_max_ps(_mm256_sub_ps(s, _mm256_set1_ps(t.below)), _mm256_setzero_ps()),
                                   _mm256_set1_ps(255.5f));
    const __m256i level = _mm256_cvttps_epi32(y);
    doubt = _mm256_or_ps(doubt, _mm256_cmp_ps(_mm256_sub_ps(y, _mm256_cvtepi32_ps(level)), _mm256_set1_ps(t.doubtful),
                                              _CMP_GT_OQ));
    return level;
}

template <bool Offsets>
TARGET_AVX2 int32_t NearGroupsAvx2(const NearSums& t, const uint8_t* in, int32_t n, uint32_t* out) {
    // Four pixels in each 128-bit half; a channel's bytes spread to 32-bit lanes.
    const __m256i red = _mm256_setr_epi8(0, -1, -1, -1, 3, -1, -1, -1, 6, -1, -1, -1, 9, -1, -1, -1,   //
                                         0, -1, -1, -1, 3, -1, -1, -1, 6, -1, -1, -1, 9, -1, -1, -1);
    const __m256i green = _mm256_add_epi32(red, _mm256_set1_epi32(1));
    const __m256i blue = _mm256_add_epi32(red, _mm256_set1_epi32(2));
    const __m256i words = _mm256_setr_epi8(0, 4, 8, 12, 1, 5, 9, 12, 2, 6, 10, 12, 3, 7, 11, 12,   //
                                           0, 4, 8, 12, 1, 5, 9, 12, 2, 6, 10, 12, 3, 7, 11, 12);
    int32_t i = 0;
    // Each step reads 28 bytes: the pixels after it cover the last four.
    for (; i + 10 <= n; i += 8, in += 24) {
        const __m256i bytes =
            _mm256_loadu2_m128i(reinterpret_cast<const __m128i*>(in + 12), reinterpret_cast<const __m128i*>(in));
        __m256 a0 = _mm256_cvtepi32_ps(_mm256_shuffle_epi8(bytes, red));
        __m256 a1 = _mm256_cvtepi32_ps(_mm256_shuffle_epi8(bytes, green));
        __m256 a2 = _mm256_cvtepi32_ps(_mm256_shuffle_epi8(bytes, blue));
        if (Offsets) {
            a0 = _mm256_add_ps(a0, _mm256_set1_ps(t.inOffset[0]));
            a1 = _mm256_add_ps(a1, _mm256_set1_ps(t.inOffset[1]));
            a2 = _mm256_add_ps(a2, _mm256_set1_ps(t.inOffset[2]));
        }
        __m256 doubt = _mm256_setzero_ps();
        const __m256i r = NearChannelAvx2<Offsets>(t, 0, a0, a1, a2, doubt);
        const __m256i g = NearChannelAvx2<Offsets>(t, 1, a0, a1, a2, doubt);
        const __m256i b = NearChannelAvx2<Offsets>(t, 2, a0, a1, a2, doubt);
        const __m256i packed =
            _mm256_packus_epi16(_mm256_packs_epi32(b, g), _mm256_packs_epi32(r, _mm256_setzero_si256()));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + i), _mm256_shuffle_epi8(packed, words));
        for (int marks = _mm256_movemask_ps(doubt); marks; marks &= marks - 1) {
            const int j = __builtin_ctz(unsigned(marks));
            out[i + j] = ExactWord(t, in + 3 * j);
        }
    }
    return i;
}
template int32_t NearGroupsAvx2<false>(const NearSums&, const uint8_t*, int32_t, uint32_t*);
template int32_t NearGroupsAvx2<true>(const NearSums&, const uint8_t*, int32_t, uint32_t*);

template int32_t SumGroupsAvx2<false, false>(const TermTables&, const uint8_t*, int32_t, uint32_t*);
template int32_t SumGroupsAvx2<false, true>(const TermTables&, const uint8_t*, int32_t, uint32_t*);
template int32_t SumGroupsAvx2<true, false>(const TermTables&, const uint8_t*, int32_t, uint32_t*);
template int32_t SumGroupsAvx2<true, true>(const TermTables&, const uint8_t*, int32_t, uint32_t*);

}  // namespace matrix3d
