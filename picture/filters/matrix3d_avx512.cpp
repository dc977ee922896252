// Colour matrix, 512-bit path: the products of eight pixels formed in double
// lanes, each weight times each channel, summed in the written order; no
// table loads.  The products are the tables' own (a multiply of the same two
// doubles), and nothing here fuses a multiply with an add.
// The compiler's own 512-bit conversions start from a register left
// undefined on purpose, which its flow check takes for a fault.
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#include <immintrin.h>

#include "picture/filters/matrix3d_paths.h"

namespace matrix3d {

namespace {

// One output channel of eight pixels: ((w0 a0 + w1 a1) + w2 a2) + offset.
template <bool Offsets, bool Top>
TARGET_AVX512 inline __m256i ChannelAvx512(const double* w, double offset, __m512d a0, __m512d a1, __m512d a2) {
    __m512d s =
        _mm512_add_pd(_mm512_add_pd(_mm512_mul_pd(_mm512_set1_pd(w[0]), a0), _mm512_mul_pd(_mm512_set1_pd(w[1]), a1)),
                      _mm512_mul_pd(_mm512_set1_pd(w[2]), a2));
    if (Offsets) s = _mm512_add_pd(s, _mm512_set1_pd(offset));
    if (Top) s = _mm512_min_pd(_mm512_set1_pd(255.0), s);  // NaN stays, and truncates below 0
    return _mm512_cvttpd_epi32(s);
}

}  // namespace

template <bool Offsets, bool Top>
TARGET_AVX512 int32_t SumGroupsAvx512(const TermTables& t, const uint8_t* in, int32_t n, uint32_t* out) {
    // Four pixels in each 128-bit half; a channel's bytes spread to 32-bit lanes.
    const __m256i red = _mm256_setr_epi8(0, -1, -1, -1, 3, -1, -1, -1, 6, -1, -1, -1, 9, -1, -1, -1,  //
                                         0, -1, -1, -1, 3, -1, -1, -1, 6, -1, -1, -1, 9, -1, -1, -1);
    const __m256i green = _mm256_add_epi32(red, _mm256_set1_epi32(1));
    const __m256i blue = _mm256_add_epi32(red, _mm256_set1_epi32(2));
    // Blue, green, red of pixel j at bytes j, 4 + j, 8 + j of a half; byte 12 is 0.
    const __m256i words = _mm256_setr_epi8(0, 4, 8, 12, 1, 5, 9, 12, 2, 6, 10, 12, 3, 7, 11, 12,  //
                                           0, 4, 8, 12, 1, 5, 9, 12, 2, 6, 10, 12, 3, 7, 11, 12);
    const ColorMatrix& c = *t.entries;
    int32_t i = 0;
    // Each group reads 28 bytes: the pixels after it cover the last four.
    for (; i + 10 <= n; i += 8, in += 24) {
        const __m256i bytes =
            _mm256_inserti128_si256(_mm256_castsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(in))),
                                    _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + 12)), 1);
        __m512d a0 = _mm512_cvtepi32_pd(_mm256_shuffle_epi8(bytes, red));
        __m512d a1 = _mm512_cvtepi32_pd(_mm256_shuffle_epi8(bytes, green));
        __m512d a2 = _mm512_cvtepi32_pd(_mm256_shuffle_epi8(bytes, blue));
        if (Offsets) {
            a0 = _mm512_add_pd(a0, _mm512_set1_pd(c.inOffset[0]));
            a1 = _mm512_add_pd(a1, _mm512_set1_pd(c.inOffset[1]));
            a2 = _mm512_add_pd(a2, _mm512_set1_pd(c.inOffset[2]));
        }
        const __m256i r = ChannelAvx512<Offsets, Top>(c.weight[0], c.outOffset[0], a0, a1, a2);
        const __m256i g = ChannelAvx512<Offsets, Top>(c.weight[1], c.outOffset[1], a0, a1, a2);
        const __m256i b = ChannelAvx512<Offsets, Top>(c.weight[2], c.outOffset[2], a0, a1, a2);
        // Saturating packs hold every truncated sum to 0 ... 255.
        const __m256i packed =
            _mm256_packus_epi16(_mm256_packs_epi32(b, g), _mm256_packs_epi32(r, _mm256_setzero_si256()));
        const __m256i pixels = _mm256_shuffle_epi8(packed, words);
        // Stored through the cache: streamed in halves, the stores stalled the loop.
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + i), pixels);
    }
    return i;
}
template int32_t SumGroupsAvx512<false, false>(const TermTables&, const uint8_t*, int32_t, uint32_t*);
template int32_t SumGroupsAvx512<false, true>(const TermTables&, const uint8_t*, int32_t, uint32_t*);
template int32_t SumGroupsAvx512<true, false>(const TermTables&, const uint8_t*, int32_t, uint32_t*);
template int32_t SumGroupsAvx512<true, true>(const TermTables&, const uint8_t*, int32_t, uint32_t*);

}  // namespace matrix3d
