// What the shears' paths share: the wider steps of a run of shares
// (free_rotation_avx2.cpp).
#pragma once

#include <stdint.h>

#include "picture/access/targets.h"

namespace free_rotation {

// A run's leading bytes 32 at a time, each value less its share c * M >> 22
// plus the share of the value three bytes before, M given as its 16-bit
// halves; before holds the three shares ahead of the run, the first in its
// low byte.  The bytes done, a multiple of 32: the rest are the caller's.
using ShareStepsFn = int32_t (*)(const uint8_t* in, uint8_t* out, int32_t n, uint16_t high, uint16_t low,
                                 uint32_t before);
int32_t ShareStepsAvx2(const uint8_t* in, uint8_t* out, int32_t n, uint16_t high, uint16_t low, uint32_t before);

}  // namespace free_rotation
