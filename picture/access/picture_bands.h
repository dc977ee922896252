// A picture read a band of rows at a time for kernels whose result rows
// depend on the same rows of their pictures only: through shared memory
// where it serves, so that no copy of the whole picture is held; over a
// whole reader where it does not (another storage or visual, no shared
// memory), or from the band where a shared read failed part way on.  Either
// way the rows are the reader's bytes.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "picture/access/access.h"
#include "picture/access/shared_read.h"

struct PictureBands {
    REALpicture picture;  // its description held locked while shared bands are open
    DrawableBands shared;
    uint8_t* band;  // one band of reader rows, stride apart
    int32_t stride;
    PictureReader whole;  // open instead of the shared bands
    bool wholeOpen;
    int32_t width, height;
};

// False, nothing left open, when the picture can be read neither way.
bool OpenPictureBands(PictureBands* bands, REALpicture picture);
// Rows y ... y + rows - 1 as a reader of that many rows: shared while they
// are no more than SharedBandRows(width), from a whole reader from the
// first band that is more on; false when they cannot be had (the bands
// then stay closable).
bool PictureBandAt(PictureBands* bands, int32_t y, int32_t rows, PictureReader* view);
void ClosePictureBands(PictureBands* bands);

// The band loop over pictures open as bands, all width x height:
// band(views, y, rows) for each band in turn; false at the first band that
// cannot be had or that band() refuses.
template <size_t N, class Band>
bool ForEachBandOf(PictureBands (&bands)[N], int32_t width, int32_t height, Band band) {
    const int32_t step = SharedBandRows(width);
    for (int32_t y = 0; y < height; y += step) {
        const int32_t rows = height - y < step ? height - y : step;
        PictureReader views[N];
        for (size_t i = 0; i < N; ++i)
            if (!PictureBandAt(&bands[i], y, rows, &views[i])) return false;
        const PictureReader* const given = views;
        if (!band(given, y, rows)) return false;
    }
    return true;
}

// A picture's rows given to band(rows, y) a band at a time; false, nothing
// left open, when the picture cannot be read.
template <class Band>
bool ReadEachBand(REALpicture picture, Band band) {
    PictureBands bands[1];
    if (!OpenPictureBands(&bands[0], picture)) return false;
    const bool done =
        ForEachBandOf(bands, bands[0].width, bands[0].height, [&](const PictureReader* v, int32_t y, int32_t) {
            band(v[0], y);
            return true;
        });
    ClosePictureBands(&bands[0]);
    return done;
}
