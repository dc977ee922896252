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
// Rows y ... y + rows - 1, no more than SharedBandRows(width), as a reader
// of that many rows; false when they cannot be had (the bands then stay
// closable).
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

// A band of a picture as little-endian words 0xXXRRGGBB, rows rowBytes
// apart: a writer's layout, but with the top byte whatever the server keeps
// there (an ARGB pixmap's alpha), which no colour may take.
struct PictureWords {
    const uint8_t* base;
    int32_t rowBytes;
    int32_t width, height;
};

inline const uint32_t* WordsRow(const PictureWords& w, int32_t y) {
    return reinterpret_cast<const uint32_t*>(w.base + ptrdiff_t(y) * w.rowBytes);
}

// The same bands as words: at depths 24 and 32 the shared image's own rows,
// with nothing converted; at depth 16 and over a whole reader converted a
// band at a time into one buffer of words.
struct PictureWordBands {
    PictureBands bands;  // with no band of reader pixels
    uint32_t* words;  // a band of converted words, width apart
};

bool OpenPictureWordBands(PictureWordBands* bands, REALpicture picture);
// As PictureBandAt: no more than SharedBandRows(width) rows.
bool PictureWordBandAt(PictureWordBands* bands, int32_t y, int32_t rows, PictureWords* view);
void ClosePictureWordBands(PictureWordBands* bands);

// A picture's rows given to band(words, y) a band at a time; false, nothing
// left open, when the picture cannot be read.
template <class Band>
bool ReadEachWordBand(REALpicture picture, Band band) {
    PictureWordBands bands;
    if (!OpenPictureWordBands(&bands, picture)) return false;
    const int32_t width = bands.bands.width, height = bands.bands.height, step = SharedBandRows(width);
    bool done = true;
    for (int32_t y = 0; done && y < height; y += step) {
        PictureWords view;
        done = PictureWordBandAt(&bands, y, height - y < step ? height - y : step, &view);
        if (done) band(static_cast<const PictureWords&>(view), y);
    }
    ClosePictureWordBands(&bands);
    return done;
}
