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

// count components in reader order through the lines (the tables for the
// last few); out holds count bytes.  Block::Map(in, k, v, out) maps the
// Block::kBytes components at in through unpacked vectors v and v + 1.
// Inlined into each path, so that it takes the path's instruction set.
template <class Block>
__attribute__((always_inline)) inline void MapLineBytesOf(const uint8_t* in, int32_t count, const LineLanes& k,
                                                          const LevelTables& t, uint8_t* out) {
    constexpr int32_t kStep = 3 * Block::kBytes;
    int32_t i = 0;
    for (; i + kStep <= count; i += kStep)
        for (int q = 0; q < 3; ++q) Block::Map(in + i + Block::kBytes * q, k, 2 * q, out + i + Block::kBytes * q);
    const uint8_t* tables[3] = {t.red, t.green, t.blue};
    for (; i < count; ++i) out[i] = tables[i % 3][in[i]];
}

// A word's result word through the tables, its top byte 0.
inline uint32_t LineWordByTables(uint32_t w, const LevelTables& t) {
    return PackColor(t.red[w >> 16 & 255], t.green[w >> 8 & 255], t.blue[w & 255]);
}

// n pixels of reader row `in` through the lines into words at out, with
// `levels` (3 kRowWords + 32 bytes) between.
TARGET_AVX2 void LineRunAvx2(const uint8_t* in, int32_t n, const LineLanes& k, const LevelTables& t, uint8_t* levels,
                             uint32_t* out);

// A row of n words (blue, green, red, top byte in memory order) through the
// lines of a LineLanes whose lanes repeat every four bytes, the fourth line
// giving 0, straight into the writer's row at out, past the cache.
TARGET_AVX2 void LineWordsRowAvx2(const uint32_t* in, int32_t n, const LineLanes& k, const LevelTables& t,
                                  uint32_t* out);

}  // namespace levels
