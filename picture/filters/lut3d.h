// 3-D colour lookup table: 18 nodes per axis, node i standing for channel
// value 17 * i, mapped by tetrahedral interpolation.
#pragma once

#include "picture/filters/filter_frame.h"

enum { kLutNodes = 18, kLutComponents = 3 };

struct Lut3DRecord {
    FilterPictures pictures;
    FilterRegion region;
    // entry (r, g, b, k) at ((r * 18 + g) * 18 + b) * 3 + k
    double table[kLutNodes * kLutNodes * kLutNodes * kLutComponents];
};

void MapLut3D(const PictureReader& source, const PictureWriter& result, const Lut3DRecord& lut);
// The per-pixel formulas with a division and branches per pixel, no tables.
void MapLut3DPlain(const PictureReader& source, const PictureWriter& result, const Lut3DRecord& lut);

double GetPictureLut3DTable(Lut3DRecord& record, int32_t r, int32_t g, int32_t b, int32_t k);
void SetPictureLut3DTable(Lut3DRecord& record, int32_t r, int32_t g, int32_t b, int32_t k, double value);
bool PictureLut3DRun(Lut3DRecord& record);
