// A picture read a band of rows at a time for kernels whose result rows
// depend on the same rows of their pictures only: through shared memory
// where it serves, so that no copy of the whole picture is held; over a
// whole reader where it does not (another storage or visual, no shared
// memory), or from the band where a shared read failed part way on.  Either
// way the rows are the reader's bytes.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <type_traits>

#include "picture/access/access.h"
#include "picture/access/shared_read.h"

struct PictureBands {
    REALpicture picture;  // its description held locked while shared bands are open
    DrawableBands shared;
    uint8_t* band;  // one band of reader rows, stride apart
    size_t bandMapped;  // of the band's own mapping; 0: from the allocator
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
bool ForEachBandOf(PictureBands (&bands)[N], int32_t width, int32_t height, Band band);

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


// Either kind of bands, for the frames and loops that take both.
inline bool OpenBands(PictureBands* bands, REALpicture picture) { return OpenPictureBands(bands, picture); }
inline bool OpenBands(PictureWordBands* bands, REALpicture picture) { return OpenPictureWordBands(bands, picture); }
inline bool BandAt(PictureBands* bands, int32_t y, int32_t rows, PictureReader* view) {
    return PictureBandAt(bands, y, rows, view);
}
inline bool BandAt(PictureWordBands* bands, int32_t y, int32_t rows, PictureWords* view) {
    return PictureWordBandAt(bands, y, rows, view);
}
inline void CloseBands(PictureBands* bands) { ClosePictureBands(bands); }
inline void CloseBands(PictureWordBands* bands) { ClosePictureWordBands(bands); }
inline const PictureBands& BandsOf(const PictureBands& bands) { return bands; }
inline const PictureBands& BandsOf(const PictureWordBands& bands) { return bands.bands; }
template <class Bands>
using BandView = std::conditional_t<std::is_same_v<Bands, PictureWordBands>, PictureWords, PictureReader>;

template <class Bands, size_t N, class Band>
bool ForEachBandIn(Bands (&bands)[N], int32_t width, int32_t height, Band band) {
    const int32_t step = SharedBandRows(width);
    for (int32_t y = 0; y < height; y += step) {
        const int32_t rows = height - y < step ? height - y : step;
        BandView<Bands> views[N];
        for (size_t i = 0; i < N; ++i)
            if (!BandAt(&bands[i], y, rows, &views[i])) return false;
        const BandView<Bands>* const given = views;
        if (!band(given, y, rows)) return false;
    }
    return true;
}

template <size_t N, class Band>
bool ForEachBandOf(PictureBands (&bands)[N], int32_t width, int32_t height, Band band) {
    return ForEachBandIn(bands, width, height, band);
}

// A picture's rows given to band(rows, y) a band at a time, as reader rows
// (PictureBands) or words (PictureWordBands); false, nothing left open,
// when the picture cannot be read.
template <class Bands, class Band>
bool ReadEachBandAs(REALpicture picture, Band band) {
    Bands bands[1];
    if (!OpenBands(&bands[0], picture)) return false;
    const PictureBands& b = BandsOf(bands[0]);
    const bool done = ForEachBandIn(bands, b.width, b.height, [&](const BandView<Bands>* v, int32_t y, int32_t) {
        band(v[0], y);
        return true;
    });
    CloseBands(&bands[0]);
    return done;
}

template <class Band>
bool ReadEachBand(REALpicture picture, Band band) {
    return ReadEachBandAs<PictureBands>(picture, band);
}
template <class Band>
bool ReadEachWordBand(REALpicture picture, Band band) {
    return ReadEachBandAs<PictureWordBands>(picture, band);
}
