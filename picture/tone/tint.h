// Tinting: a grey level weighted by GreyBase, coloured by SepiaBase.
#pragma once

#include <stdint.h>

#include "picture/access/access.h"

// Kernel over a reader of the writer's size.
void Tint(const PictureReader& source, uint32_t greyBase, uint32_t sepiaBase, const PictureWriter& result);

// The tint of one reader pixel by the extended-precision expression.
uint32_t TintPixel(const uint8_t* rgb, uint32_t greyBase, uint32_t sepiaBase);

REALpicture TintPictureKRV(REALpicture source, uint32_t greyBase, uint32_t sepiaBase);
