// What the 3-D table's paths share: the lookups of the packed nodes, and
// the AVX variant (lut3d_avx.cpp).
#pragma once

#include <stdint.h>

#include "picture/access/targets.h"

namespace lut3d {

// The remainders 0 ... 16 of a channel value over 17, and the top value,
// whose remainder is 0 but which has no upper node.
enum { kClasses = 18, kTopClass = 17 };

// Per channel value: lower node as an offset and the class of the value
// scaled to its place in the index of Cell.
struct AxisTable {
    int32_t lower[256], cls[256];
    void fill(int32_t stride, int32_t classScale);
};

// The tetrahedron of every combination of the three classes, at (red * 18 +
// green) * 18 + blue: the fractions, the order of the axes and the steps to
// the upper nodes depend on the classes only.
struct Cell {
    double w0, wa, wb, w1;
    int32_t a, b, c111;  // inner corners and C111 as offsets from C000
};

enum { kCells = kClasses * kClasses * kClasses };

// Axis tables and tetrahedra for the packed nodes, filled on first use.
struct PackedLookup {
    AxisTable axes[3];
    Cell cells[kCells];
    PackedLookup();
    const Cell& cell(const uint8_t* in) const {
        return cells[axes[0].cls[in[0]] + axes[1].cls[in[1]] + axes[2].cls[in[2]]];
    }
    int32_t lower(const uint8_t* in) const {
        return axes[0].lower[in[0]] + axes[1].lower[in[1]] + axes[2].lower[in[2]];
    }
};

// Words of n pixels four at a time with the saturating packs, from nodes
// packed four doubles a node; returns the pixels done.
TARGET_AVX int32_t MapGroupsAvx(const uint8_t* in, int32_t n, uint32_t* words, const double* nodes,
                                const PackedLookup& lookup);

}  // namespace lut3d
