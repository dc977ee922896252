// What the sepia lanes' paths share: the weights and toning in lanes, and
// the AVX2 variant (sepia_avx2.cpp).
#pragma once

#include <emmintrin.h>
#include <stdint.h>

#include "picture/access/targets.h"

namespace sepia {

// Grey levels and toned channels in 16-bit lanes.  Toning amounts are held to
// +-16384: with grey levels within +-8192 a channel beyond that is 0 or 255
// either way, and no lane saturates before the final clamp.
struct SepiaLanes {
    int16_t weight[3];  // red, green, blue
    // Of the even and the odd bytes of two pixels at bytes 1 to 6 of 8: 0,
    // green, red, blue and red, blue, green, 0, twice.
    __m128i evenWeights, oddWeights;
    __m128i toning;  // blue, green, red, and a low end for the unused byte, twice
    __m128i raise, lower;  // the toning amounts above and below 0 as bytes, held to 255
    bool negative;  // a weight below 0: sums below 0 round toward 0
};

// Pixels from `in`, stored past the cache at words (on a 16-byte boundary);
// returns the pixels done.
TARGET_AVX2 int32_t ToneLanesAvx2(const SepiaLanes& l, const uint8_t* in, int32_t n, uint32_t* words);

}  // namespace sepia
