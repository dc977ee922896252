// What auto level's luminance paths share: the AVX2 variant
// (invert_autolevel_avx2.cpp).
#pragma once

#include <stdint.h>

#include "picture/access/targets.h"

namespace invert_autolevel {

// FastLuminance of pixels in reader order, eight at a time straight from
// the bytes; returns the pixels done, leaving at least the last nine, whose
// loads would pass the end of the row.
TARGET_AVX2 int32_t RgbLuminancesAvx2(const uint8_t* rgb, int32_t n, uint8_t* levels);
// The same of words 0xXXRRGGBB, eight at a time; returns the words done, a
// multiple of eight.
TARGET_AVX2 int32_t WordLuminancesAvx2(const uint32_t* words, int32_t n, uint8_t* levels);

}  // namespace invert_autolevel
