// Reading a drawable through shared-memory images, a band of rows at a
// time, where the display offers it and the visual is TrueColor of 8 bits a
// channel or 5-6-5: the server writes each band straight into memory both
// sides see (a tall picture's into two images by turns, each band sent
// ahead, see server_copies.h), and the rows are shuffled into reader
// pixels.  The reader falls back to GdkPixbuf whenever this declines.
#pragma once

#include <stdint.h>

#include "picture/access/access.h"

typedef struct _GdkDrawable GdkDrawable;
typedef struct _GdkColormap GdkColormap;
typedef struct _GdkImage GdkImage;

// The picture's rows as reader pixels (3 bytes, rows padded to a multiple of
// 4) in a fresh buffer from AllocatePixels, or null: declined (no shared
// memory, another visual, a step failed) or out of memory, told apart by
// *outOfMemory.  `colormap` stands in for a pixmap that has none.
uint8_t* ReadDrawableShared(GdkDrawable* drawable, GdkColormap* colormap, int32_t width, int32_t height,
                            int32_t* rowBytes, bool* outOfMemory);

// The same rows a band at a time into one band buffer, each given to sink
// (see ReadPictureBands) as soon as it is shuffled.
BandRead ReadDrawableBands(GdkDrawable* drawable, GdkColormap* colormap, int32_t width, int32_t height, BandSink sink,
                           void* context);

// A drawable open for reading a band of rows at a time through one shared
// image, for frames that take the bands of several pictures side by side.
struct ImageLayout;
struct ServerCopies;
struct DrawableBands {
    GdkDrawable* drawable = nullptr;
    GdkImage* image = nullptr;
    // Where the picture has several bands and the server can copy into
    // both images: the second, and the copies sent ahead into them by turns.
    GdkImage* second = nullptr;
    ServerCopies* copies = nullptr;
    const ImageLayout* layout = nullptr;
    int32_t width = 0, height = 0, bandRows = 0;
};

// The rows a band holds in a picture of this width: about two megabytes of
// 4-byte pixels, or what SetSharedBandRows set.
int32_t SharedBandRows(int32_t width);
// False, nothing held, where shared memory does not serve (see above);
// bandRows 0 takes about two megabytes of image.
bool OpenDrawableBands(DrawableBands* bands, GdkDrawable* drawable, GdkColormap* colormap, int32_t width,
                       int32_t height, int32_t bandRows);
// Rows y ... y + rows - 1 (no more than bandRows) as reader pixels at to,
// stride bytes apart; false when the server's step failed.
bool ReadDrawableBand(const DrawableBands& bands, int32_t y, int32_t rows, uint8_t* to, int32_t stride);
// Whether the image's rows are 0xXXRRGGBB words as they come (depths 24
// and 32), so that a word band needs no buffer of its own.
bool DrawableBandsAreWords(const DrawableBands& bands);
// Rows y ... y + rows - 1 as little-endian words 0xXXRRGGBB, the top byte
// whatever the server keeps there: the shared image's own rows where they
// are words already, else converted into `to` (rows of width words, left
// null where DrawableBandsAreWords); valid until the next band is read.
struct DrawableWords {
    const uint8_t* base;
    int32_t rowBytes;
};
bool ReadDrawableWordBand(const DrawableBands& bands, int32_t y, int32_t rows, uint32_t* to, DrawableWords* words);
// The image goes back to be kept for the next read.
void CloseDrawableBands(DrawableBands* bands);

// For tests: ForcePixbufReads(true) sends every read down the GdkPixbuf path;
// SetSharedBandRows(n) makes each band n rows (0: the usual size).
void ForcePixbufReads(bool force);
void SetSharedBandRows(int32_t rows);
// FailSharedBandAfter(n): the n-th band read from now on fails as a server
// step would (0: none fails).
void FailSharedBandAfter(int32_t bands);
// UseServerCopies(false): every band through GDK's copy into one image.
void UseServerCopies(bool use);
// Lets the kept images go, so that the next read makes its own.
void ReleaseSharedImage();
// How many shared images were made so far, and whether one is kept now.
int32_t SharedImagesMade();
bool SharedImageKept();
