// Colour matrix, AVX2 path: a pixel's four sums in one register.  Built for
// AVX2 without FMA, and the loop only adds.
#include <immintrin.h>

#include "picture/filters/matrix3d_paths.h"

namespace matrix3d {

// Adds red and green first and blue last, the order SumWord uses, so rounding agrees between the
// paths. The aligned loads rely on Terms being on 32-byte boundaries.
template <bool Offsets, bool Top>
TARGET_AVX2 inline __m128i ChannelsAvx2(const Terms* term, const uint8_t* p, __m256d out, __m256d top) {
    __m256d s = _mm256_add_pd(_mm256_add_pd(_mm256_load_pd(term[p[0]].k), _mm256_load_pd(term[256 + p[1]].k)),
                              _mm256_load_pd(term[512 + p[2]].k));
    if (Offsets) s = _mm256_add_pd(s, out);
    // A sum of 3e9 becomes 255 here; unheld, it would convert to the lowest 32-bit value and pack
    // to 0.
    if (Top) s = _mm256_min_pd(top, s);
    return _mm256_cvttpd_epi32(s);
}

template <bool Offsets, bool Top>
TARGET_AVX2 int32_t SumGroupsAvx2(const TermTables& t, const uint8_t* in, int32_t n, uint32_t* out) {
    const Terms* term = t.term;
    const __m256d offset = _mm256_loadu_pd(t.outOffset), top = _mm256_set1_pd(255.0);
    int32_t i = 0;
    // Exactly 12 bytes are read per group, so no spare pixels are needed: n = 10 gives 8 done, the
    // last two left to the caller.
    for (; i + 4 <= n; i += 4, in += 12) {
        const __m128i lo = _mm_packs_epi32(ChannelsAvx2<Offsets, Top>(term, in, offset, top),
                                           ChannelsAvx2<Offsets, Top>(term, in + 3, offset, top));
        const __m128i hi = _mm_packs_epi32(ChannelsAvx2<Offsets, Top>(term, in + 6, offset, top),
                                           ChannelsAvx2<Offsets, Top>(term, in + 9, offset, top));
        // The two packs saturate in turn: 300 ends as 255, -7 as 0.
        _mm_stream_si128(reinterpret_cast<__m128i*>(out + i), _mm_packus_epi16(lo, hi));
    }
    return i;
}
// The bodies are visible only here, so each combination SumRows names must be instantiated or
// linking fails.
template int32_t SumGroupsAvx2<false, false>(const TermTables&, const uint8_t*, int32_t, uint32_t*);
template int32_t SumGroupsAvx2<false, true>(const TermTables&, const uint8_t*, int32_t, uint32_t*);
template int32_t SumGroupsAvx2<true, false>(const TermTables&, const uint8_t*, int32_t, uint32_t*);
template int32_t SumGroupsAvx2<true, true>(const TermTables&, const uint8_t*, int32_t, uint32_t*);

}  // namespace matrix3d
