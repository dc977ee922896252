// Quarter turns and mirrors: every result pixel is one source pixel moved.
#pragma once

#include "picture/access/access.h"

enum class Turn { Rotate90, Rotate180, Rotate270, HMirror, VMirror };

// Whether the result is the source's height wide (the quarter turns).
bool SwapsAxes(Turn turn);

// Kernel: fills a writer of the result size from an open reader.
void TurnPixels(Turn turn, const PictureReader& source, const PictureWriter& result);

// Picture level: a new picture (one reference for the caller) or nil.
REALpicture TurnPicture(Turn turn, REALpicture picture);
REALpicture Rotate90(REALpicture picture);
REALpicture Rotate180(REALpicture picture);
REALpicture Rotate270(REALpicture picture);
REALpicture HMirror(REALpicture picture);
REALpicture VMirror(REALpicture picture);
