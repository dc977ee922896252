// Tap sums, AVX2 path: thirty-two bytes a step, two taps per byte
// multiply-add.
#include <immintrin.h>

#include "picture/filters/tap_sums_paths.h"

namespace tap_sums {

namespace {

// The sums of `Pairs` pairs (0: any number, read from the tables each step),
// so the common short kernels keep their lines and weights in registers.
template <int Pairs>
TARGET_AVX2 int32_t SumPairs(const uint8_t* const* lines, const __m256i* w, int pairs, int32_t bytes, int32_t add,
                             int shift, uint8_t* out) {
    const int count = Pairs ? Pairs : pairs;
    const __m256i d = _mm256_set1_epi16(int16_t(add));
    const __m128i n = _mm_cvtsi32_si128(shift);
    int32_t j = 0;
    for (; j + 32 <= bytes; j += 32) {
        __m256i lo = d, hi = d;
        for (int p = 0; p < count; ++p) {
            const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(lines[2 * p] + j));
            const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(lines[2 * p + 1] + j));
            lo = _mm256_add_epi16(lo, _mm256_maddubs_epi16(_mm256_unpacklo_epi8(a, b), w[p]));
            hi = _mm256_add_epi16(hi, _mm256_maddubs_epi16(_mm256_unpackhi_epi8(a, b), w[p]));
        }
        // Unpacking and packing both work within 16-byte halves, so the
        // bytes come back in their order.
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + j),
                            _mm256_packus_epi16(_mm256_sra_epi16(lo, n), _mm256_sra_epi16(hi, n)));
    }
    return j;
}

}  // namespace

// Thirty-two bytes at a time, two taps per multiply-add of the line bytes by
// signed byte weights.  Each pair's sum, like every partial sum, lies inside
// 16 bits (TapsFit16), so the adds never saturate and the result is that of
// the plain sums.  An odd tap is paired with itself at weight 0.  Returns the
// bytes done, a multiple of 32.
TARGET_AVX2 int32_t SumClampPairsAvx2(const ByteTap* taps, int count, int32_t bytes, int32_t add, int shift,
                                      uint8_t* out) {
    __m256i w[kMaxTaps / 2];
    const uint8_t* lines[kMaxTaps];
    const int pairs = (count + 1) / 2;
    for (int p = 0; p < pairs; ++p) {
        const ByteTap& a = taps[2 * p];
        const ByteTap& b = 2 * p + 1 < count ? taps[2 * p + 1] : ByteTap{a.line, 0};
        lines[2 * p] = a.line;
        lines[2 * p + 1] = b.line;
        w[p] = _mm256_set1_epi16(int16_t(uint8_t(a.weight) | uint8_t(b.weight) << 8));
    }
    switch (pairs) {
        case 1: return SumPairs<1>(lines, w, pairs, bytes, add, shift, out);
        case 2: return SumPairs<2>(lines, w, pairs, bytes, add, shift, out);
        case 3: return SumPairs<3>(lines, w, pairs, bytes, add, shift, out);
        default: return SumPairs<0>(lines, w, pairs, bytes, add, shift, out);
    }
}
}  // namespace tap_sums
