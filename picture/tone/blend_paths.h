// What the blends' byte runs share between their paths: the AVX2 variants
// (blend_avx2.cpp), which do the 32-byte blocks of a run and leave the rest
// to the SSE2 loops in blend.cpp.
#pragma once

#include <stdint.h>

#include "picture/access/targets.h"

namespace blend {

// (s ws + d wd) / 1024 of 16-bit weights, toward zero, held to 255 above
// and wrapped below: the leading 32-byte blocks of count bytes.  Returns the
// bytes done.  NonNegative: neither weight is negative.
template <bool NonNegative>
TARGET_AVX2 int32_t BlendBytesAvx2(const uint8_t* s, const uint8_t* d, int32_t count, int32_t ws, int32_t wd,
                                   uint8_t* out);

// (s (255 - w) + d w) / 255 for the leading 32-byte blocks of n bytes.
TARGET_AVX2 int32_t BlendBytesThroughWeightsAvx2(const uint8_t* s, const uint8_t* d, const uint8_t* w, int32_t n,
                                                 uint8_t* out);

}  // namespace blend
