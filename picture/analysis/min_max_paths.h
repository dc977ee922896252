// What the min/max row passes, over reader bytes and over words, share with
// their AVX2 variants (min_max_avx2.cpp).
#pragma once

#include <emmintrin.h>
#include <stdint.h>

#include "picture/access/targets.h"

namespace min_max {

// Whole blocks from the start of a row of `bytes` channel bytes, each block a
// whole number of pixels; each folds its extremes into the ones given and
// returns the bytes it covered, a multiple of 3.  The channel blocks keep red,
// green and blue in most[0..2] and least[0..2]; the sum blocks keep red +
// green + blue and read two bytes past each block, so they stop 2 bytes short.
using BlockFn = int32_t (*)(const uint8_t* px, int32_t bytes, int32_t* most, int32_t* least);

struct RowBlocks {
    BlockFn channels;
    BlockFn sums;
};

// The same over a row of `n` words 0xXXRRGGBB, whose top bytes no group
// takes; each returns the words it covered.
using WordBlockFn = int32_t (*)(const uint32_t* words, int32_t n, int32_t* most, int32_t* least);

struct WordBlocks {
    WordBlockFn channels;
    WordBlockFn sums;
};

// Which word of a block of `words` 16-bit lanes a chunk's even (odd) bytes
// give: word k of chunk c covers byte 2 * words * c + 2k (+1 for odd).  The
// first bytes of pixels keep their sums for the maximum (0xFFFF); the others
// are raised to 0x7FFF for the minimum, above every sum.
template <int Words>
struct StartMasks {
    alignas(32) uint16_t keep[6][Words];
    alignas(32) uint16_t raise[6][Words];
};
template <int Words>
constexpr StartMasks<Words> MakeStartMasks() {
    StartMasks<Words> m{};
    for (int v = 0; v < 6; ++v)
        for (int k = 0; k < Words; ++k) {
            const bool start = (2 * Words * (v / 2) + 2 * k + v % 2) % 3 == 0;
            m.keep[v][k] = start ? 0xFFFF : 0;
            m.raise[v][k] = start ? 0 : 0x7FFF;
        }
    return m;
}

// Folds the per-byte extremes of `bytes` bytes (byte j is channel j % 3)
// into the channels' ones.
inline void FoldChannels(const uint8_t* hi, const uint8_t* lo, int bytes, int32_t* most, int32_t* least) {
    for (int j = 0; j < bytes; ++j) {
        if (hi[j] > most[j % 3]) most[j % 3] = hi[j];
        if (lo[j] < least[j % 3]) least[j % 3] = lo[j];
    }
}

// The same for per-byte extremes of words: byte j is blue, green, red or
// the unused top byte as j % 4 is 0, 1, 2 or 3.
inline void FoldWordChannels(const uint8_t* hi, const uint8_t* lo, int bytes, int32_t* most, int32_t* least) {
    for (int j = 0; j < bytes; ++j) {
        const int ch = 2 - j % 4;
        if (ch < 0) continue;
        if (hi[j] > most[ch]) most[ch] = hi[j];
        if (lo[j] < least[ch]) least[ch] = lo[j];
    }
}

// The largest and smallest of eight 16-bit lanes.
inline int32_t WordsMax(__m128i v) {
    v = _mm_max_epi16(v, _mm_srli_si128(v, 8));
    v = _mm_max_epi16(v, _mm_srli_si128(v, 4));
    return _mm_extract_epi16(_mm_max_epi16(v, _mm_srli_si128(v, 2)), 0);
}
inline int32_t WordsMin(__m128i v) {
    v = _mm_min_epi16(v, _mm_srli_si128(v, 8));
    v = _mm_min_epi16(v, _mm_srli_si128(v, 4));
    return _mm_extract_epi16(_mm_min_epi16(v, _mm_srli_si128(v, 2)), 0);
}

TARGET_AVX2 int32_t ChannelBlocksAvx2(const uint8_t* px, int32_t bytes, int32_t* most, int32_t* least);
TARGET_AVX2 int32_t SumBlocksAvx2(const uint8_t* px, int32_t bytes, int32_t* most, int32_t* least);
TARGET_AVX2 int32_t ChannelWordsAvx2(const uint32_t* words, int32_t n, int32_t* most, int32_t* least);
TARGET_AVX2 int32_t SumWordsAvx2(const uint32_t* words, int32_t n, int32_t* most, int32_t* least);

}  // namespace min_max
