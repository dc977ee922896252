// The tap sums' AVX2 variant (tap_sums_avx2.cpp).
#pragma once

#include <stdint.h>

#include "picture/access/targets.h"
#include "picture/filters/tap_sums.h"

namespace tap_sums {

// The leading bytes of SumClampTaps16, a multiple of 32, for weights that fit
// signed bytes and at most kMaxTaps taps; returns the bytes done.
TARGET_AVX2 int32_t SumClampPairsAvx2(const ByteTap* taps, int count, int32_t bytes, int32_t add, int shift,
                                      uint8_t* out);

}  // namespace tap_sums
