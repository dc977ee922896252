// What the level lines' paths share: their constants in lanes, and the
// AVX2 variant of a run (levels_avx2.cpp).
#pragma once

#include <stdint.h>

#include "picture/access/targets.h"

#include "picture/tone/levels.h"

namespace levels {

// The lines' constants as 16-bit lanes of the six unpacked vectors of a block
// of components in reader order: 48 bytes (16 pixels) for 8-lane vectors, 96
// (32 pixels) for 16-lane ones, whose unpacks and packs work within each
// 16-byte half.
struct LineLanes {
    alignas(32) uint16_t slope[6][16], add[6][16], subtract[6][16], scale[6][16];
};

// n pixels of reader row `in` through the lines into words at out, with
// `levels` (3 kRowWords + 32 bytes) between.
TARGET_AVX2 void LineRunAvx2(const uint8_t* in, int32_t n, const LineLanes& k, const LevelTables& t, uint8_t* levels,
                 uint32_t* out);

}  // namespace levels
