// Row kernels for MemoryBlock and binary string pixels: SSSE3 byte shuffles
// sixteen pixels a step, SSE2 unpacks, shifts and masks below.  Each does the
// leading pixels of a row; the callers finish every row with per-byte loops,
// which give the same bytes.
#pragma once

#include <stdint.h>

// For each 4-pixel group, byte j of pixel i's output comes from byte
// control[4 * i + j] of the group's source bytes; 0x80 gives zero.
struct ShufflePlan {
    uint8_t control[4][16];  // one per group of the sixteen pixels
};

// A plan that gathers four 3-byte reader pixels into 4-byte slots: slot byte
// offsets[c] gets channel c (0 red, 1 green, 2 blue); one outside 0 ... 3
// puts it nowhere.
ShufflePlan RgbToSlotsPlan(const int8_t offsets[3]);
// A plan that makes writer words 0x00RRGGBB from pixels `stride` bytes apart
// (1, 3 or 4) whose channels lie at red, green, blue, each below the stride.
ShufflePlan BytesToWordsPlan(int32_t stride, int32_t red, int32_t green, int32_t blue);

// Each does the leading pixels of a row, all but fewer than sixteen, and
// gives how many; 0 for a shape its SSE2 path leaves to the caller.
// Rows stored past the cache are left unfenced (a fence a row measured
// 0.2 ms a picture): after its last row the caller calls FenceStreamedRows.
// Slots: out = (slot & keep) | fixed | shuffled pixel, one 4-byte slot a pixel;
// with `stream` and nothing kept, stored past the cache by the shuffles (the
// SSE2 path stores plainly, which measured faster at its pace).
void FenceStreamedRows();
int32_t RgbToSlots(const uint8_t* rgb, uint8_t* slots, int32_t count, const ShufflePlan& plan, uint32_t keep,
                   uint32_t fixed, bool stream);
// Words from pixels `stride` bytes apart, as the plan says, stored past the
// cache: for fresh result pictures.  Grey (stride 1) goes by unpacks at
// every level.
int32_t BytesToWords(const uint8_t* bytes, int32_t stride, uint32_t* out, int32_t count, const ShufflePlan& plan);
// One channel of reader pixels, one byte each.
int32_t RgbToChannel(const uint8_t* rgb, uint8_t* out, int32_t count, int channel);
// Reader pixels from little-endian words 0xXXRRGGBB (the fourth byte
// dropped): exactly 3 bytes written for each pixel done.  `rgb` may lie at or
// below `words` in the same buffer (a row compacted in place).
int32_t WordsToRgb(const uint8_t* words, uint8_t* rgb, int32_t count);
