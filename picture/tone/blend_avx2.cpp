// Blends, AVX2 path: the SSE2 loops' arithmetic on 32-byte blocks.  The
// unpacks and packs work within each 16-byte half, so the bytes come back in
// their order.
#include <immintrin.h>

#include "picture/tone/blend_paths.h"

namespace blend {

namespace {

// A quarter block's sums of products, divided by 1024 toward zero (negative
// sums move up first).
template <bool NonNegative>
TARGET_AVX2 inline __m256i Quarter(__m256i pairs, __m256i weights, __m256i round) {
    // Each 32-bit sum is s ws + d wd; with bytes up to 255 and signed 16-bit weights it stays
    // within 2 * 255 * 32768, so it cannot overflow.
    const __m256i v = _mm256_madd_epi16(pairs, weights);
    if (NonNegative) return _mm256_srli_epi32(v, 10);
    // For v = -1 the sign mask lets 1023 through and 1022 >> 10 gives 0, where a bare shift would
    // give -1.
    return _mm256_srai_epi32(_mm256_add_epi32(v, _mm256_and_si256(_mm256_srai_epi32(v, 31), round)), 10);
}

}  // namespace

template <bool NonNegative>
TARGET_AVX2 int32_t BlendBytesAvx2(const uint8_t* s, const uint8_t* d, int32_t count, int32_t ws, int32_t wd,
                                   uint8_t* out) {
    // The source weight sits in the low half to meet s, which the unpacks put first in each pair;
    // the uint16_t casts keep a negative ws from spilling its sign into wd.
    const __m256i weights = _mm256_set1_epi32(int32_t(uint32_t(uint16_t(ws)) | (uint32_t(uint16_t(wd)) << 16)));
    const __m256i zero = _mm256_setzero_si256(), round = _mm256_set1_epi32(1023), top = _mm256_set1_epi16(255),
                  low = _mm256_set1_epi16(0xFF);
    const auto quarter = [&](__m256i pairs) TARGET_AVX2 { return Quarter<NonNegative>(pairs, weights, round); };
    int32_t i = 0;
    for (; i + 32 <= count; i += 32) {
        const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(s + i));
        const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(d + i));
        const __m256i lo = _mm256_unpacklo_epi8(a, zero), hi = _mm256_unpackhi_epi8(a, zero);
        const __m256i dlo = _mm256_unpacklo_epi8(b, zero), dhi = _mm256_unpackhi_epi8(b, zero);
        __m256i r0 =
            _mm256_packs_epi32(quarter(_mm256_unpacklo_epi16(lo, dlo)), quarter(_mm256_unpackhi_epi16(lo, dlo)));
        __m256i r1 =
            _mm256_packs_epi32(quarter(_mm256_unpacklo_epi16(hi, dhi)), quarter(_mm256_unpackhi_epi16(hi, dhi)));
        if (!NonNegative) {
            // A level of 300 becomes 255 and -1 becomes 0xFF, as in BlendLevel; without the mask
            // the unsigned pack would turn negative levels into 0.
            r0 = _mm256_and_si256(_mm256_min_epi16(r0, top), low);
            r1 = _mm256_and_si256(_mm256_min_epi16(r1, top), low);
        }
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + i), _mm256_packus_epi16(r0, r1));
    }
    return i;
}
// The template's body is visible only here, so callers in other files link against these two
// instantiations.
template int32_t BlendBytesAvx2<false>(const uint8_t*, const uint8_t*, int32_t, int32_t, int32_t, uint8_t*);
template int32_t BlendBytesAvx2<true>(const uint8_t*, const uint8_t*, int32_t, int32_t, int32_t, uint8_t*);

TARGET_AVX2 int32_t BlendBytesThroughWeightsAvx2(const uint8_t* s, const uint8_t* d, const uint8_t* w, int32_t n,
                                                 uint8_t* out) {
    // -0x7F7F has the bit pattern 0x8081, which the multiply must read as unsigned.
    const __m256i zero = _mm256_setzero_si256(), full = _mm256_set1_epi16(255), reciprocal = _mm256_set1_epi16(-0x7F7F);
    const auto half = [&](__m256i s16, __m256i d16, __m256i w16) TARGET_AVX2 {
        // The weights sum to 255, so the sum is at most 65025 and fits an unsigned lane. With s =
        // 200, d = 100, w = 51 it is 45900; the high half of the product is 23040, and 23040 >> 7
        // is 180.
        const __m256i sum =
            _mm256_add_epi16(_mm256_mullo_epi16(s16, _mm256_sub_epi16(full, w16)), _mm256_mullo_epi16(d16, w16));
        return _mm256_srli_epi16(_mm256_mulhi_epu16(sum, reciprocal), 7);
    };
    int32_t i = 0;
    for (; i + 32 <= n; i += 32) {
        const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(s + i));
        const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(d + i));
        const __m256i c = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(w + i));
        const __m256i lo =
            half(_mm256_unpacklo_epi8(a, zero), _mm256_unpacklo_epi8(b, zero), _mm256_unpacklo_epi8(c, zero));
        const __m256i hi =
            half(_mm256_unpackhi_epi8(a, zero), _mm256_unpackhi_epi8(b, zero), _mm256_unpackhi_epi8(c, zero));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + i), _mm256_packus_epi16(lo, hi));
    }
    // A multiple of 32, or 0 for a shorter run; the bytes from here on are untouched.
    return i;
}

}  // namespace blend
