// Fast row conversions between reader pixels (R, G, B bytes) and writer words
// (0x00RRGGBB), shared by every kernel that moves pixels unchanged.
#pragma once

#include <stdint.h>

// out[i] = PackColor(rgb + 3 * i) for i in 0 ... count - 1.  Reads exactly
// 3 * count bytes and writes exactly count words; the ranges must not overlap.
void RgbRowToWords(const uint8_t* rgb, uint32_t* out, int32_t count);

// The same, stored in reverse: out[count - 1 - i] = PackColor(rgb + 3 * i).
void RgbRowToWordsReversed(const uint8_t* rgb, uint32_t* out, int32_t count);

// The same results, stored past the cache where `out` allows it: for whole
// result pictures that are not read again while they are being made.
void RgbRowToWordsStreamed(const uint8_t* rgb, uint32_t* out, int32_t count);
void RgbRowToWordsReversedStreamed(const uint8_t* rgb, uint32_t* out, int32_t count);
