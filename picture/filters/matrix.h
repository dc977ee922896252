// 5 x 5 integer kernel per colour channel, plus a displacement, times a scale.
#pragma once

#include "picture/filters/filter_frame.h"

enum { kKernelSide = 5, kTapOff = 255 };  // a weight of kTapOff or more contributes nothing

struct MatrixRecord {
    FilterPictures pictures;
    FilterRegion region;
    int32_t displacement;
    double scaleFactor;
    int32_t weights[kKernelSide * kKernelSide];  // weight (x, y) at y * 5 + x
};

// Channel bits: 1 red, 2 green, 4 blue.  Unselected channels come out 0.
// False when a working buffer cannot be had.
bool FilterMatrix(const PictureReader& source, const PictureWriter& result, const MatrixRecord& m, int32_t channels);
// Every tap and channel of every pixel in 64-bit sums, one at a time.
void FilterMatrixPlain(const PictureReader& source, const PictureWriter& result, const MatrixRecord& m,
                       int32_t channels);

void PictureMatrixConstructor(MatrixRecord& record);
int32_t GetPictureMatrixMatrix(MatrixRecord& record, int32_t x, int32_t y);
void SetPictureMatrixMatrix(MatrixRecord& record, int32_t x, int32_t y, int32_t value);
bool PictureMatrixRun(MatrixRecord& record);
bool PictureMatrixRunRGB(MatrixRecord& record, bool red, bool green, bool blue);
