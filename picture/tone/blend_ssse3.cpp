// The mask's weights, SSSE3 path: sixteen mask pixels a step, split into
// their channels, averaged in 16-bit lanes and spread back over the
// components they weigh.
#include <tmmintrin.h>

#include "picture/access/targets.h"
#include "picture/tone/blend_paths.h"

namespace {

// Controls picking byte 3 j + k of 48 (channel k of pixel j) from the 16 at
// 16 q into lane j, or nothing when it lies in another 16.
struct SplitControls {
    alignas(16) uint8_t pick[3][3][16];     // [channel][q][lane]
    alignas(16) uint8_t spread[3][16];      // lane i of 16 q: weight (16 q + i) / 3
    SplitControls() {
        for (int k = 0; k < 3; ++k)
            for (int q = 0; q < 3; ++q)
                for (int j = 0; j < 16; ++j) {
                    const int at = 3 * j + k;
                    pick[k][q][j] = at / 16 == q ? uint8_t(at % 16) : 0x80;
                }
        for (int q = 0; q < 3; ++q)
            for (int i = 0; i < 16; ++i) spread[q][i] = uint8_t((16 * q + i) / 3);
    }
};

TARGET_SSSE3 inline __m128i Load(const void* p) { return _mm_loadu_si128(static_cast<const __m128i*>(p)); }

TARGET_SSSE3 inline __m128i Channel(const __m128i (&v)[3], const uint8_t (&pick)[3][16]) {
    return _mm_or_si128(_mm_or_si128(_mm_shuffle_epi8(v[0], Load(pick[0])), _mm_shuffle_epi8(v[1], Load(pick[1]))),
                        _mm_shuffle_epi8(v[2], Load(pick[2])));
}

}  // namespace

namespace blend {

TARGET_SSSE3 int32_t MaskWeightsSsse3(const uint8_t* mask, int32_t n, uint8_t* weights) {
    static const SplitControls c;
    const __m128i zero = _mm_setzero_si128();
    // floor(sum / 3) is (sum * 0xAAAB) >> 17 for every sum up to 765.
    const __m128i third = _mm_set1_epi16(int16_t(0xAAAB));
    int32_t i = 0;
    for (; i + 16 <= n; i += 16, mask += 48, weights += 48) {
        const __m128i v[3] = {Load(mask), Load(mask + 16), Load(mask + 32)};
        const __m128i r = Channel(v, c.pick[0]), g = Channel(v, c.pick[1]), b = Channel(v, c.pick[2]);
        auto average = [&](__m128i r16, __m128i g16, __m128i b16) {
            return _mm_srli_epi16(_mm_mulhi_epu16(_mm_add_epi16(_mm_add_epi16(r16, g16), b16), third), 1);
        };
        const __m128i lo = average(_mm_unpacklo_epi8(r, zero), _mm_unpacklo_epi8(g, zero), _mm_unpacklo_epi8(b, zero));
        const __m128i hi = average(_mm_unpackhi_epi8(r, zero), _mm_unpackhi_epi8(g, zero), _mm_unpackhi_epi8(b, zero));
        const __m128i w = _mm_packus_epi16(lo, hi);
        for (int q = 0; q < 3; ++q)
            _mm_storeu_si128(reinterpret_cast<__m128i*>(weights + 16 * q), _mm_shuffle_epi8(w, Load(c.spread[q])));
    }
    return i;
}

}  // namespace blend
