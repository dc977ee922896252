// 3 x 3 colour matrix with offsets before (column 3) and after (row 3).
#pragma once

#include "picture/filters/filter_frame.h"

enum { kMatrixSide = 5 };

struct Matrix3DRecord {
    FilterPictures pictures;
    FilterRegion region;
    double matrix[kMatrixSide * kMatrixSide];  // M(x, y) at y * 5 + x
};

void TransformColors3D(const PictureReader& source, const PictureWriter& result, const Matrix3DRecord& m);
// The per-pixel expression without tables.
void TransformColors3DPlain(const PictureReader& source, const PictureWriter& result, const Matrix3DRecord& m);

double GetPictureMatrix3DMatrix(Matrix3DRecord& record, int32_t x, int32_t y);
void SetPictureMatrix3DMatrix(Matrix3DRecord& record, int32_t x, int32_t y, double value);
bool PictureMatrix3DRun(Matrix3DRecord& record);
