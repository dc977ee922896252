// Blending two pictures by weights or through a mask.
#pragma once

#include <stdint.h>

#include "picture/access/access.h"

// Weights are fractions scaled by 1024 (FixedWeight, picture/access/arithmetic.h).
// One component of a weighted blend: 255 above 255, otherwise the low byte.
uint8_t BlendLevel(int s, int d, int32_t sourceWeight, int32_t destWeight);

// Kernels over the words the pictures' bands are read as, of the writer's
// size; the top bytes are left out.
struct PictureWords;
void BlendWeighted(const PictureWords& source, int32_t sourceWeight, const PictureWords& dest, int32_t destWeight,
                   const PictureWriter& result);
void BlendMasked(const PictureWords& source, const PictureWords& dest, const PictureWords& mask,
                 const PictureWriter& result);

REALpicture BlendPicturesKRV(REALpicture source, double sourcePercent, REALpicture dest, double destPercent);
REALpicture BlendPicturesWithMaskKRV(REALpicture source, REALpicture dest, REALpicture mask);
