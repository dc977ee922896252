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
REALpicture Rotate90KRV(REALpicture picture);
REALpicture Rotate180KRV(REALpicture picture);
REALpicture Rotate270KRV(REALpicture picture);
REALpicture HMirrorKRV(REALpicture picture);
REALpicture VMirrorKRV(REALpicture picture);
