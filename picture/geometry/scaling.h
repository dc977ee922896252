// Scaling to any size: the box method (block means; point sampling where a
// dimension grows) and the cubic method (separable four-tap cubic convolution,
// used only with AntiAlias when the picture grows both ways).
#pragma once

#include <stdint.h>

#include "picture/access/access.h"

// Box method: destination (x, y) is the truncated mean of the block of
// ceil(srcW / newW) x ceil(srcH / newH) source pixels starting at
// (trunc(x * srcW / newW), trunc(y * srcH / newH)).
void ScaleBox(const PictureReader& source, const PictureWriter& result);

// The four source taps of one destination column or row: indices already
// replicated to the nearest source edge, weights as 32-bit floats.
struct CubicTaps {
    int32_t index[4];
    float weight[4];
};
// Destination position `at` of `newLength` samples source position
// at * sourceLength / newLength (the grids meet at the top-left corner).
CubicTaps CubicTapsAt(int32_t at, int32_t sourceLength, int32_t newLength);

// Cubic method; false when its tables or row buffer cannot be allocated.
bool ScaleCubic(const PictureReader& source, const PictureWriter& result);

// Registered as ScaleKRV: a new picture (one reference for the caller) or nil.
REALpicture ScaleKRV(REALpicture picture, int32_t width, int32_t height, bool antiAlias);
