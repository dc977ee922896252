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
    double inOffset[3];    // M(3, k)
    double outOffset[3];   // M(k, 3)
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
    double outOffset[4];   // blue, green, red, 0
    const ColorMatrix* entries;   // for the paths that form the products themselves
};

// Near sums: a cheaper sum x of each pixel with every plain sum s within
// a known slack of it, so that x gives the truncation of s except where s
// may lie by a whole number; those pixels take their words from the plain
// sums (ExactWord).  A sum's truncation, held to 0 ... 255, is its floor so
// held: the whole number 0 and those past 255 are never in doubt.
struct NearSums {
    const ColorMatrix* entries;
    // Whole numbers: term[in * 256 + v] is weight x (v + input offset) for
    // blue, green, red and 0 in units of 2^-shift, rounded; red's hold the
    // output offset and a bias of -3 units as well.  Four roundings leave
    // the 32-bit sum X within 3 units of s (the doubles' own error is far
    // below a unit), so s lies in (X, X + 6) units: its floor is X >> shift
    // unless the units below it pass 2^shift - 7.
    const int32_t* term;
    int32_t shift;
    // Floats, where `floats`: products formed in float lanes, within `slack`
    // of s; `below` is taken off before truncating and a remainder above
    // `doubtful` leaves the pixel in doubt.  out and in red, green, blue.
    bool floats;
    float weight[3][3], inOffset[3], outOffset[3];
    float below, doubtful;
};

uint32_t ExactWord(const NearSums& t, const uint8_t* p);

// Groups of near sums from out + i, out 16-byte aligned: eight or sixteen
// pixels a step; return where they stopped.
template <bool Offsets>
TARGET_AVX2 int32_t NearGroupsAvx2(const NearSums& t, const uint8_t* in, int32_t n, uint32_t* out);
template <bool Offsets>
TARGET_AVX512 int32_t NearGroupsAvx512(const NearSums& t, const uint8_t* in, int32_t n, uint32_t* out);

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
