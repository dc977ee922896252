// Quarter turns and mirrors: every result pixel is one source pixel moved.
#pragma once

#include "picture/access/access.h"

// Kernels: fill a writer of the result size from an open reader.
void Rotate90(const PictureReader& source, const PictureWriter& result);
void Rotate180(const PictureReader& source, const PictureWriter& result);
void Rotate270(const PictureReader& source, const PictureWriter& result);
void HMirror(const PictureReader& source, const PictureWriter& result);
void VMirror(const PictureReader& source, const PictureWriter& result);

// Picture level: a new picture (one reference for the caller) or nil.
REALpicture Rotate90(REALpicture picture);
REALpicture Rotate180(REALpicture picture);
REALpicture Rotate270(REALpicture picture);
REALpicture HMirror(REALpicture picture);
REALpicture VMirror(REALpicture picture);
