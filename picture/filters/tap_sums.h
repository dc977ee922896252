// Whole-number weighted sums along lines of bytes, for kernels whose weights
// are (or scale exactly to) small integers.  Channel bytes are summed as they
// lie, three to a pixel, since every channel uses the same weights.
#pragma once

#include <stdint.h>

// At most this many taps in one call.
enum { kMaxTaps = 32 };

// One line of bytes and its weight.
struct ByteTap {
    const uint8_t* line;
    int32_t weight;
};

// True when weights of these magnitudes keep every partial sum of 0..255
// values, plus |extra|, inside 32 bits, with each weight inside 16 bits.
bool TapsFit32(const int64_t* weights, int count, int64_t extra);

// acc[j] = sum over t of taps[t].weight * taps[t].line[j], j < bytes, in
// 32-bit integers; TapsFit32 must hold for the weights.
void SumTaps(const ByteTap* taps, int count, int32_t bytes, int32_t* acc);

// out[j] = (acc[j] + add) >> shift, clamped to 0..255.  No sum may wrap.
void ClampSums(const int32_t* acc, int32_t bytes, int32_t add, int shift, uint8_t* out);

// True when every partial sum, plus |extra|, stays inside 16 bits.
bool TapsFit16(const int64_t* weights, int count, int64_t extra);

// ClampSums of SumTaps in one step, in 16-bit lanes; TapsFit16 must hold
// for the weights and add.
void SumClampTaps16(const ByteTap* taps, int count, int32_t bytes, int32_t add, int shift, uint8_t* out);

// SumClampTaps16 takes 32 bytes at a time with AVX2 where it is in use
// (picture/access/processor.h) and the weights fit signed bytes, 16 with
// SSE2 otherwise (kernels of up to five nonzero taps there without the
// multiply where a weight is a signed power of two, and three or five that
// read the same both ways with one weight for each pair's summed bytes).
