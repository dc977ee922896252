// What the channel assembly's paths share: the SSSE3 variant
// (combine_ssse3.cpp).
#pragma once

#include <stdint.h>

#include "picture/access/targets.h"

namespace combine {

// Sixteen-pixel groups of result words from the red of r, the green of g and
// the blue of b, the three rows' pixels from 0 on; reads no byte past pixel
// n - 1 and returns the pixels done.
TARGET_SSSE3 int32_t GroupsSsse3(const uint8_t* r, const uint8_t* g, const uint8_t* b, int32_t n, uint32_t* out);

}  // namespace combine
