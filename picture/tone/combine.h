// Assembling one picture from the red, green and blue of three pictures.
#pragma once

#include "picture/access/access.h"

// Kernel over the words the pictures' bands are read as, of the writer's
// size: each channel by its mask, the top bytes left out.
struct PictureWords;
void CombineChannels(const PictureWords& red, const PictureWords& green, const PictureWords& blue,
                     const PictureWriter& result);

// Note the order: red, blue, green.
REALpicture CombinePicturesKRV(REALpicture red, REALpicture blue, REALpicture green);
