// What the tone operations share: per-channel level tables, clamped
// truncation, and the frame that opens readers, a writer, and renders.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "picture/access/access.h"

// A result component that depends on one source component only, looked up
// per pixel.  Each table holds exactly the value of its level's expression.
struct LevelTables {
    uint8_t red[256];
    uint8_t green[256];
    uint8_t blue[256];
};

// Kernel: every result pixel is its source pixel's components looked up.
void MapLevels(const PictureReader& source, const PictureWriter& result, const LevelTables& tables);

// A table that rises along a line through whole numbers, in the form eight
// components are computed at once:
//   min(255, floor(clamp(floor(s * slope / 256) + offset, 0, 65535) / 2^shift)).
// Brightness, contrast and custom maps give such tables; MapLevels takes the
// line only where it gives every entry of the table.
struct LevelLine {
    uint16_t slope;
    int32_t offset;   // -65535 ... 65535
    int shift;        // 1 ... 8
};
int LineLevel(const LevelLine& line, int s);
// A line that gives every entry of the table; false if there is none.
bool FitLevelLine(const uint8_t* table, LevelLine& line);

// 255 above 255, 0 below 0 (and for NaN), otherwise truncated toward zero.
inline uint8_t ClampedTrunc(long double v) {
    if (v > 255) return 255;
    return v >= 0 ? static_cast<uint8_t>(v) : 0;
}

// Opens a reader on each picture in turn; if all open and share the first
// one's size, opens a writer of that size, runs the kernel over them and
// renders it.  Every reader opened is closed; nil on any failure.
template <size_t N, class Kernel>
REALpicture ComposePictures(REALpicture const (&pictures)[N], Kernel kernel) {
    PictureReader readers[N];
    size_t open = 0;
    while (open < N && GetPictureReader(&readers[open], pictures[open])) ++open;
    bool sameSize = open == N;
    for (size_t i = 1; sameSize && i < N; ++i)
        sameSize = readers[i].width == readers[0].width && readers[i].height == readers[0].height;
    REALpicture result = nullptr;
    PictureWriter writer;
    if (sameSize && NewPictureWriter(&writer, readers[0].width, readers[0].height)) {
        kernel(readers, writer);
        result = RenderPictureWriter(&writer);
    }
    while (open > 0) ClosePictureReader(&readers[--open]);
    return result;
}

// The one-picture frame.
template <class Kernel>
REALpicture ComposePicture(REALpicture picture, Kernel kernel) {
    REALpicture const pictures[1] = {picture};
    return ComposePictures(pictures, [&](const PictureReader* r, const PictureWriter& w) { kernel(r[0], w); });
}
