// Whole-number tap sums: the SSE2 lanes, the plain tails and the choice of
// paths (AVX2 in tap_sums_avx2.cpp).
#include "picture/filters/tap_sums.h"

#include <string.h>

#include <emmintrin.h>

#include "picture/access/processor.h"
#include "picture/filters/tap_sums_paths.h"

bool TapsFit32(const int64_t* weights, int count, int64_t extra) {
    int64_t total = extra < 0 ? -extra : extra;
    for (int t = 0; t < count; ++t) {
        const int64_t w = weights[t];
        if (w < -32768 || w > 32767) return false;
        total += 255 * (w < 0 ? -w : w);
        if (total > INT32_MAX) return false;
    }
    return true;
}

void SumTaps(const ByteTap* taps, int count, int32_t bytes, int32_t* acc) {
    int32_t j = 0;
    // Two taps per multiply-add: their bytes interleaved as 16-bit pairs.
    const __m128i zero = _mm_setzero_si128();
    for (; j + 16 <= bytes; j += 16) {
        __m128i s0 = zero, s1 = zero, s2 = zero, s3 = zero;
        for (int t = 0; t < count; t += 2) {
            const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(taps[t].line + j));
            const bool pair = t + 1 < count;
            const __m128i b = pair ? _mm_loadu_si128(reinterpret_cast<const __m128i*>(taps[t + 1].line + j)) : zero;
            const uint32_t wa = uint16_t(taps[t].weight), wb = pair ? uint16_t(taps[t + 1].weight) : 0;
            const __m128i w = _mm_set1_epi32(int32_t(wa | wb << 16));
            const __m128i aLo = _mm_unpacklo_epi8(a, zero), aHi = _mm_unpackhi_epi8(a, zero);
            const __m128i bLo = _mm_unpacklo_epi8(b, zero), bHi = _mm_unpackhi_epi8(b, zero);
            s0 = _mm_add_epi32(s0, _mm_madd_epi16(_mm_unpacklo_epi16(aLo, bLo), w));
            s1 = _mm_add_epi32(s1, _mm_madd_epi16(_mm_unpackhi_epi16(aLo, bLo), w));
            s2 = _mm_add_epi32(s2, _mm_madd_epi16(_mm_unpacklo_epi16(aHi, bHi), w));
            s3 = _mm_add_epi32(s3, _mm_madd_epi16(_mm_unpackhi_epi16(aHi, bHi), w));
        }
        _mm_storeu_si128(reinterpret_cast<__m128i*>(acc + j), s0);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(acc + j + 4), s1);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(acc + j + 8), s2);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(acc + j + 12), s3);
    }
    for (; j < bytes; ++j) {
        int32_t s = 0;
        for (int t = 0; t < count; ++t) s += taps[t].weight * taps[t].line[j];
        acc[j] = s;
    }
}

void ClampSums(const int32_t* acc, int32_t bytes, int32_t add, int shift, uint8_t* out) {
    int32_t j = 0;
    // Saturating packs clamp to 16 bits and then to 0..255: the same as one clamp.
    const __m128i d = _mm_set1_epi32(add), n = _mm_cvtsi32_si128(shift);
    auto at = [&](int32_t i) {
        return _mm_sra_epi32(_mm_add_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(acc + i)), d), n);
    };
    for (; j + 16 <= bytes; j += 16) {
        const __m128i lo = _mm_packs_epi32(at(j), at(j + 4)), hi = _mm_packs_epi32(at(j + 8), at(j + 12));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + j), _mm_packus_epi16(lo, hi));
    }
    for (; j < bytes; ++j) {
        const int32_t v = (acc[j] + add) >> shift;
        out[j] = uint8_t(v < 0 ? 0 : v > 255 ? 255 : v);
    }
}

bool TapsFit16(const int64_t* weights, int count, int64_t extra) {
    int64_t total = extra < 0 ? -extra : extra;
    for (int t = 0; t < count; ++t) total += 255 * (weights[t] < 0 ? -weights[t] : weights[t]);
    return total <= 32767;
}

namespace {

// The SSE2 entry of the paired sums does no bytes: the caller's loop does them.
int32_t SumClampPairsSse2(const ByteTap*, int, int32_t, int32_t, int, uint8_t*) { return 0; }

// Whether every weight fits the signed bytes of the paired multiply-add.
bool ByteWeights(const ByteTap* taps, int count) {
    if (count > kMaxTaps) return false;
    for (int t = 0; t < count; ++t)
        if (taps[t].weight < -128 || taps[t].weight > 127) return false;
    return true;
}

}  // namespace

void SumClampTaps16(const ByteTap* taps, int count, int32_t bytes, int32_t add, int shift, uint8_t* out) {
    int32_t j = 0;
    static const LevelPath<decltype(&SumClampPairsSse2)> kPaths[] = {{Level::Avx2, tap_sums::SumClampPairsAvx2},
                                                                     {Level::Sse2, SumClampPairsSse2}};
    if (bytes >= 32 && ByteWeights(taps, count)) j = ChoosePath(kPaths)(taps, count, bytes, add, shift, out);
    const __m128i zero = _mm_setzero_si128(), d = _mm_set1_epi16(int16_t(add)), n = _mm_cvtsi32_si128(shift);
    __m128i w[kMaxTaps];
    for (int t = 0; t < count; ++t) w[t] = _mm_set1_epi16(int16_t(taps[t].weight));
    for (; j + 16 <= bytes; j += 16) {
        __m128i lo = d, hi = d;
        for (int t = 0; t < count; ++t) {
            const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(taps[t].line + j));
            lo = _mm_add_epi16(lo, _mm_mullo_epi16(_mm_unpacklo_epi8(a, zero), w[t]));
            hi = _mm_add_epi16(hi, _mm_mullo_epi16(_mm_unpackhi_epi8(a, zero), w[t]));
        }
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + j),
                         _mm_packus_epi16(_mm_sra_epi16(lo, n), _mm_sra_epi16(hi, n)));
    }
    for (; j < bytes; ++j) {
        int32_t s = add;
        for (int t = 0; t < count; ++t) s += taps[t].weight * taps[t].line[j];
        s >>= shift;
        out[j] = uint8_t(s < 0 ? 0 : s > 255 ? 255 : s);
    }
}

void PackRgbWords(const uint8_t* rgb, int32_t n, uint32_t* words) {
    // A little-endian load gives blue << 16 | green << 8 | red in the low
    // bytes; swapped and shifted, the fourth byte falls away.
    for (int32_t i = 0; i < n; ++i, rgb += 3) {
        uint32_t v;
        memcpy(&v, rgb, 4);
        words[i] = __builtin_bswap32(v) >> 8;
    }
}
