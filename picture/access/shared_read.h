// Reading a drawable through one shared-memory image, a band of rows at a
// time, where the display offers it and the visual is TrueColor of 8 bits a
// channel or 5-6-5: the server writes each band straight into memory both
// sides see, and the rows are shuffled into reader pixels.  The reader falls back to GdkPixbuf
// whenever this declines.
#pragma once

#include <stdint.h>

#include "picture/access/access.h"

typedef struct _GdkDrawable GdkDrawable;
typedef struct _GdkColormap GdkColormap;

// The picture's rows as reader pixels (3 bytes, rows padded to a multiple of
// 4) in a fresh buffer from AllocatePixels, or null: declined (no shared
// memory, another visual, a step failed) or out of memory, told apart by
// *outOfMemory.  `colormap` stands in for a pixmap that has none.
uint8_t* ReadDrawableShared(GdkDrawable* drawable, GdkColormap* colormap, int32_t width, int32_t height,
                            int32_t* rowBytes, bool* outOfMemory);

// The same rows a band at a time into one band buffer, each given to sink
// (see ReadPictureBands) as soon as it is shuffled.
BandRead ReadDrawableBands(GdkDrawable* drawable, GdkColormap* colormap, int32_t width, int32_t height,
                           BandSink sink, void* context);

// For tests: ForcePixbufReads(true) sends every read down the GdkPixbuf path;
// SetSharedBandRows(n) makes each band n rows (0: the usual size).
void ForcePixbufReads(bool force);
void SetSharedBandRows(int32_t rows);
