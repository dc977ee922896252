// Blending two pictures by weights or through a mask, assembling one picture
// from three pictures' channels, and tinting.
#pragma once

#include "picture/tone/levels.h"

// A blend fraction as an integer weight scaled by 1024, truncated toward
// zero; fractions beyond the 32-bit range saturate, NaN weighs 0.
int32_t BlendWeight(double fraction);
// One component of a weighted blend: 255 above 255, otherwise the low byte.
uint8_t BlendLevel(int s, int d, int32_t sourceWeight, int32_t destWeight);

// Kernels over readers of the writer's size.
void BlendWeighted(const PictureReader& source, int32_t sourceWeight, const PictureReader& dest,
                   int32_t destWeight, const PictureWriter& result);
void BlendMasked(const PictureReader& source, const PictureReader& dest, const PictureReader& mask,
                 const PictureWriter& result);
// The mask blend pixel by pixel, for tests of the fast path.
void BlendMaskedReference(const PictureReader& source, const PictureReader& dest, const PictureReader& mask,
                          const PictureWriter& result);
void CombineChannels(const PictureReader& red, const PictureReader& green, const PictureReader& blue,
                     const PictureWriter& result);
void Tint(const PictureReader& source, uint32_t greyBase, uint32_t sepiaBase, const PictureWriter& result);

// The tint of one reader pixel by the extended-precision expression.
uint32_t TintPixel(const uint8_t* rgb, uint32_t greyBase, uint32_t sepiaBase);
// The plain per-pixel loops the fast kernels must agree with.
void TintReference(const PictureReader& source, uint32_t greyBase, uint32_t sepiaBase, const PictureWriter& result);
void BlendWeightedReference(const PictureReader& source, int32_t sourceWeight, const PictureReader& dest,
                            int32_t destWeight, const PictureWriter& result);

REALpicture BlendPicture(REALpicture source, double sourcePercent, REALpicture dest, double destPercent);
REALpicture BlendPictureMask(REALpicture source, REALpicture dest, REALpicture mask);
// Note the order: red, blue, green.
REALpicture CombinePictures(REALpicture red, REALpicture blue, REALpicture green);
REALpicture TintPicture(REALpicture source, uint32_t greyBase, uint32_t sepiaBase);
