// Whole-number tap sums: the SSE2 lanes, the plain tails and the choice of
// paths (AVX2 in tap_sums_avx2.cpp).
#include "picture/filters/tap_sums.h"

#include <emmintrin.h>

#include "picture/access/processor.h"
#include "picture/filters/tap_sums_paths.h"

// Works on magnitudes, so the answer holds for whatever bytes the lines carry and for taps added
// in any order. At weight 32767 a tap can reach 255 * 32767 = 8355585, so 257 such taps fit with
// extra 0 and 258 do not.
bool TapsFit32(const int64_t* weights, int count, int64_t extra) {
    int64_t total = extra < 0 ? -extra : extra;
    for (int t = 0; t < count; ++t) {
        const int64_t w = weights[t];
        // The multiply-add in SumTaps takes signed 16-bit weights. Testing the range first also
        // keeps the product below from overflowing.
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
    // Four sums from acc + i, with add applied before the arithmetic shift: 1000 with add 8 and
    // shift 4 gives 1008 >> 4 = 63.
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

// The bound also limits each weight to a magnitude of 128, since 255 * 128 = 32640 and 255 * 129 =
// 32895. With magnitudes totalling 128, extra may be at most 127.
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
    // SumClampPairs32 keeps its lines and weights in arrays sized by kMaxTaps.
    if (count > kMaxTaps) return false;
    for (int t = 0; t < count; ++t)
        if (taps[t].weight < -128 || taps[t].weight > 127) return false;
    return true;
}

// How a tap's widened bytes join a short kernel's sum.  The multiply is the
// slow step of the SSE2 sums, so weights of 1 and -1 are added or subtracted
// as they are and other powers of two shifted.  Everything wraps in 16 bits,
// as the multiply does, and the whole sum plus add lies inside them
// (TapsFit16), so the result is that of the plain sums.
struct TapForm {
    enum Kind : int32_t { Add, Subtract, ShiftAdd, ShiftSubtract, Multiply } kind;
    __m128i factor;  // the weight in every lane, or the shift count
};

TapForm FormOf(int32_t weight) {
    const int32_t size = weight < 0 ? -weight : weight;
    if (size & (size - 1)) return {TapForm::Multiply, _mm_set1_epi16(int16_t(weight))};
    const int k = __builtin_ctz(uint32_t(size));
    if (k == 0) return {weight < 0 ? TapForm::Subtract : TapForm::Add, _mm_setzero_si128()};
    return {weight < 0 ? TapForm::ShiftSubtract : TapForm::ShiftAdd, _mm_cvtsi32_si128(k)};
}

inline void Accumulate(const TapForm& form, __m128i v, __m128i& sum) {
    switch (form.kind) {
        case TapForm::Add: sum = _mm_add_epi16(sum, v); break;
        case TapForm::Subtract: sum = _mm_sub_epi16(sum, v); break;
        case TapForm::ShiftAdd: sum = _mm_add_epi16(sum, _mm_sll_epi16(v, form.factor)); break;
        case TapForm::ShiftSubtract: sum = _mm_sub_epi16(sum, _mm_sll_epi16(v, form.factor)); break;
        case TapForm::Multiply: sum = _mm_add_epi16(sum, _mm_mullo_epi16(v, form.factor)); break;
    }
}

// Sixteen bytes a step from j on for `Count` taps of nonzero weight, the
// step unrolled; returns the bytes done.
template <int Count>
int32_t SumClampShort(const uint8_t* const* lines, const TapForm* forms, int32_t j, int32_t bytes, int32_t add,
                      int shift, uint8_t* out) {
    const __m128i zero = _mm_setzero_si128(), d = _mm_set1_epi16(int16_t(add)), n = _mm_cvtsi32_si128(shift);
    for (; j + 16 <= bytes; j += 16) {
        __m128i lo = d, hi = d;
#pragma GCC unroll 5
        for (int t = 0; t < Count; ++t) {
            const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(lines[t] + j));
            Accumulate(forms[t], _mm_unpacklo_epi8(a, zero), lo);
            Accumulate(forms[t], _mm_unpackhi_epi8(a, zero), hi);
        }
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + j),
                         _mm_packus_epi16(_mm_sra_epi16(lo, n), _mm_sra_epi16(hi, n)));
    }
    return j;
}

// A kernel of 2 Pairs + 1 taps that reads the same both ways: each pair's
// bytes summed before their one weight, then the centre's.  Term p is
// multiplied if bit p of `Multiplied` is set, else shifted by its count (a
// weight of 1 or another positive power of two), so that the kinds are
// fixed in the loop.
template <int Pairs, unsigned Multiplied>
int32_t SumClampMirrored(const uint8_t* const* lines, const __m128i* factors, int32_t j, int32_t bytes, int32_t add,
                         int shift, uint8_t* out) {
    constexpr int kCount = 2 * Pairs + 1;
    const __m128i zero = _mm_setzero_si128(), d = _mm_set1_epi16(int16_t(add)), n = _mm_cvtsi32_si128(shift);
    __m128i f[Pairs + 1];
    for (int p = 0; p <= Pairs; ++p) f[p] = factors[p];
    auto weigh = [&](int p, __m128i v) {
        return Multiplied >> p & 1 ? _mm_mullo_epi16(v, f[p]) : _mm_sll_epi16(v, f[p]);
    };
    for (; j + 16 <= bytes; j += 16) {
        const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(lines[Pairs] + j));
        __m128i lo = _mm_add_epi16(d, weigh(Pairs, _mm_unpacklo_epi8(c, zero)));
        __m128i hi = _mm_add_epi16(d, weigh(Pairs, _mm_unpackhi_epi8(c, zero)));
#pragma GCC unroll 2
        for (int p = 0; p < Pairs; ++p) {
            const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(lines[p] + j));
            const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(lines[kCount - 1 - p] + j));
            lo = _mm_add_epi16(lo, weigh(p, _mm_add_epi16(_mm_unpacklo_epi8(a, zero), _mm_unpacklo_epi8(b, zero))));
            hi = _mm_add_epi16(hi, weigh(p, _mm_add_epi16(_mm_unpackhi_epi8(a, zero), _mm_unpackhi_epi8(b, zero))));
        }
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + j),
                         _mm_packus_epi16(_mm_sra_epi16(lo, n), _mm_sra_epi16(hi, n)));
    }
    return j;
}

using MirroredSums = int32_t (*)(const uint8_t* const*, const __m128i*, int32_t, int32_t, int32_t, int, uint8_t*);

// By the pairs (1 or 2), then by the terms multiplied.
const MirroredSums kMirrored3[] = {SumClampMirrored<1, 0>, SumClampMirrored<1, 1>, SumClampMirrored<1, 2>,
                                   SumClampMirrored<1, 3>};
const MirroredSums kMirrored5[] = {SumClampMirrored<2, 0>, SumClampMirrored<2, 1>, SumClampMirrored<2, 2>,
                                   SumClampMirrored<2, 3>, SumClampMirrored<2, 4>, SumClampMirrored<2, 5>,
                                   SumClampMirrored<2, 6>, SumClampMirrored<2, 7>};

// Whether three or five weights read the same both ways.
bool Mirrored(const int32_t* weights, int used) {
    if (used != 3 && used != 5) return false;
    for (int p = 0; p < used / 2; ++p)
        if (weights[p] != weights[used - 1 - p]) return false;
    return true;
}

// The sums of a Mirrored kernel; returns the bytes done.
int32_t SumClampMirroredSse2(const uint8_t* const* lines, const int32_t* weights, int used, int32_t j, int32_t bytes,
                             int32_t add, int shift, uint8_t* out) {
    const int pairs = used / 2;
    __m128i factors[3];
    unsigned multiplied = 0;
    for (int p = 0; p <= pairs; ++p) {
        const int32_t w = weights[p];
        if (w > 0 && !(w & (w - 1))) factors[p] = _mm_cvtsi32_si128(__builtin_ctz(uint32_t(w)));
        else {
            factors[p] = _mm_set1_epi16(int16_t(w));
            multiplied |= 1u << p;
        }
    }
    return (pairs == 1 ? kMirrored3 : kMirrored5)[multiplied](lines, factors, j, bytes, add, shift, out);
}

// The short kernels' SSE2 sums: up to five taps of nonzero weight; returns
// the bytes done (none for longer kernels).
int32_t SumClampShortSse2(const ByteTap* taps, int count, int32_t j, int32_t bytes, int32_t add, int shift,
                          uint8_t* out) {
    const uint8_t* lines[5];
    int32_t weights[5];
    int used = 0;
    for (int t = 0; t < count; ++t) {
        if (taps[t].weight == 0) continue;
        if (used == 5) return j;
        lines[used] = taps[t].line;
        weights[used++] = taps[t].weight;
    }
    if (Mirrored(weights, used)) return SumClampMirroredSse2(lines, weights, used, j, bytes, add, shift, out);
    TapForm forms[5];
    for (int t = 0; t < used; ++t) forms[t] = FormOf(weights[t]);
    switch (used) {
        case 1: return SumClampShort<1>(lines, forms, j, bytes, add, shift, out);
        case 2: return SumClampShort<2>(lines, forms, j, bytes, add, shift, out);
        case 3: return SumClampShort<3>(lines, forms, j, bytes, add, shift, out);
        case 4: return SumClampShort<4>(lines, forms, j, bytes, add, shift, out);
        case 5: return SumClampShort<5>(lines, forms, j, bytes, add, shift, out);
        default: return j;
    }
}

// Any number of taps, each multiplied, in a loop over the taps; returns the
// bytes done.
int32_t SumClampLongSse2(const ByteTap* taps, int count, int32_t j, int32_t bytes, int32_t add, int shift,
                         uint8_t* out) {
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
    return j;
}

}  // namespace

void SumClampTaps16(const ByteTap* taps, int count, int32_t bytes, int32_t add, int shift, uint8_t* out) {
    int32_t j = 0;
    static const LevelPath<decltype(&SumClampPairsSse2)> kPaths[] = {{Level::Avx2, tap_sums::SumClampPairsAvx2},
                                                                     {Level::Sse2, SumClampPairsSse2}};
    if (bytes >= 32 && ByteWeights(taps, count)) j = ChoosePath(kPaths)(taps, count, bytes, add, shift, out);
    if (bytes - j >= 16) j = SumClampShortSse2(taps, count, j, bytes, add, shift, out);
    j = SumClampLongSse2(taps, count, j, bytes, add, shift, out);
    for (; j < bytes; ++j) {
        int32_t s = add;
        for (int t = 0; t < count; ++t) s += taps[t].weight * taps[t].line[j];
        s >>= shift;
        out[j] = uint8_t(s < 0 ? 0 : s > 255 ? 255 : s);
    }
}
