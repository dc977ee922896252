// The frame of every picture-in, picture-out operation: readers opened on
// the pictures, a writer of their size, the kernel, the rendered result, and
// every record closed whatever fails.
#pragma once

#include <stddef.h>

#include "picture/access/access.h"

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
