// Scrolling a picture's own pixels in place by whole rows or columns.  With
// wrap, what leaves one edge comes back at the other; without, the uncovered
// rows or columns become white (every byte 0xFF).
#pragma once

#include <stdint.h>

#include "picture/access/access.h"

// Kernels over an open editor: rows rowBytes apart, pixels 4 bytes.  Positive
// deltas move down / right.  False only when a wrapped scroll cannot have its
// temporary buffer (or the record holds no pixels); the pixels are then unchanged.
bool ScrollRows(const PictureEditor& pixels, int32_t delta, bool wrap);
bool ScrollColumns(const PictureEditor& pixels, int32_t delta, bool wrap);

// Registered methods.  No editor opens on this platform, so each returns true
// when every delta is 0 and false otherwise, and changes no pixel.
bool ScrollVerticalKRV(REALpicture picture, int32_t delta, bool wrap, bool scrollMask);
bool ScrollHorizontalKRV(REALpicture picture, int32_t delta, bool wrap, bool scrollMask);
bool ScrollKRV(REALpicture picture, int32_t deltaX, int32_t deltaY, bool wrap, bool scrollMask);
