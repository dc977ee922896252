// The mask's weights, SSSE3 path: sixteen mask pixels a step, split into
// their channels, averaged in 16-bit lanes and spread back over the
// components they weigh.
#include <tmmintrin.h>

#include "picture/access/channel_split.h"
#include "picture/access/targets.h"
#include "picture/tone/blend_paths.h"

namespace blend {

TARGET_SSSE3 int32_t MaskWeightsSsse3(const uint8_t* mask, int32_t n, uint8_t* weights) {
    const ChannelPicks picks[3] = {PicksOfChannel(0), PicksOfChannel(1), PicksOfChannel(2)};
    // Byte i of the 16 at 16 q takes the weight of pixel (16 q + i) / 3.
    alignas(16) uint8_t spread[3][16];
    for (int i = 0; i < 48; ++i) spread[i / 16][i % 16] = uint8_t(i / 3);
    const __m128i zero = _mm_setzero_si128();
    // floor(sum / 3) is (sum * 0xAAAB) >> 17 for every sum up to 765.
    const __m128i third = _mm_set1_epi16(int16_t(0xAAAB));
    int32_t i = 0;
    for (; i + 16 <= n; i += 16, mask += 48, weights += 48) {
        const __m128i* in = reinterpret_cast<const __m128i*>(mask);
        const __m128i loads[3] = {_mm_loadu_si128(in), _mm_loadu_si128(in + 1), _mm_loadu_si128(in + 2)};
        const __m128i r = SixteenOfChannel(loads, picks[0]), g = SixteenOfChannel(loads, picks[1]),
                      b = SixteenOfChannel(loads, picks[2]);
        auto average = [&](__m128i r16, __m128i g16, __m128i b16) {
            return _mm_srli_epi16(_mm_mulhi_epu16(_mm_add_epi16(_mm_add_epi16(r16, g16), b16), third), 1);
        };
        const __m128i lo = average(_mm_unpacklo_epi8(r, zero), _mm_unpacklo_epi8(g, zero), _mm_unpacklo_epi8(b, zero));
        const __m128i hi = average(_mm_unpackhi_epi8(r, zero), _mm_unpackhi_epi8(g, zero), _mm_unpackhi_epi8(b, zero));
        const __m128i w = _mm_packus_epi16(lo, hi);
        for (int q = 0; q < 3; ++q)
            _mm_storeu_si128(reinterpret_cast<__m128i*>(weights + 16 * q),
                             _mm_shuffle_epi8(w, _mm_load_si128(reinterpret_cast<const __m128i*>(spread[q]))));
    }
    return i;
}

}  // namespace blend
