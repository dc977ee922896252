// What the colour matrix's paths share: the tables of looked-up products,
// the entries themselves, and the AVX2 and 512-bit variants
// (matrix3d_avx2.cpp, matrix3d_avx512.cpp).
#pragma once

#include <stdint.h>

#include "picture/access/targets.h"

namespace matrix3d {

// The entries Run uses, read once per run: weight[out][in] is M(in, out),
// out and in red, green, blue.
struct ColorMatrix {
    double weight[3][3];
    double inOffset[3];  // M(3, k)
    double outOffset[3];  // M(k, 3)
    bool hasOffsets;
};

// The products of one input channel value with the weights of blue, green
// and red (the order of a result word's bytes), and 0.
struct alignas(32) Terms {
    double k[4];
};

// term[in * 256 + v]: weight x (v + input offset) for input channel in.
struct TermTables {
    const Terms* term;
    double outOffset[4];  // blue, green, red, 0
    const ColorMatrix* entries;  // for the paths that form the products themselves
};

// Groups of four result words, stored past the cache at out, which is on a
// 16-byte boundary; return the pixels done.  Offsets: the output offsets are
// added.  Top: some sum may reach 2^31 (or be infinite), which truncates to
// the lowest 32-bit value like a sum below 0 or NaN, so the sums are first
// held to 255; without it the saturating packs alone give 255 for every sum
// above it.
template <bool Offsets, bool Top>
TARGET_AVX2 int32_t SumGroupsAvx2(const TermTables& t, const uint8_t* in, int32_t n, uint32_t* out);
// The same results, eight pixels at a time.
template <bool Offsets, bool Top>
TARGET_AVX512 int32_t SumGroupsAvx512(const TermTables& t, const uint8_t* in, int32_t n, uint32_t* out);

}  // namespace matrix3d
