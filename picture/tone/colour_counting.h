// Counting colours, per-channel histograms and lookup tables held in
// MemoryBlocks, the uniform embedded mask, and the host mask test.
#pragma once

#include "picture/access/picture_bands.h"
#include "picture/tone/levels.h"

// Kernels, over the words the picture is read as (their top bytes ignored).
int64_t CountColor(const PictureWords& source, uint32_t color);

// The three channels' level counts, gathered band after band: red in 256
// counters, green and blue in one counter for each pair of their levels, so
// that a pixel takes two increments, not three.
class LevelCounts {
public:
    LevelCounts() : pairs_(256 * 256) {}
    // False when the pair counters could not be had.
    bool ready() const { return bool(pairs_); }
    void count(const PictureWords& source);
    // Adds what was counted to each channel's 256 counters.
    void addTo(uint32_t red[256], uint32_t green[256], uint32_t blue[256]) const;

private:
    uint32_t red_[256] = {};
    WorkBuffer<uint32_t> pairs_;  // green << 8 | blue
};

// Adds each pixel's components to the three channels' 256 counters; false,
// nothing added, when the counters cannot be had.
bool CountLevels(const PictureWords& source, uint32_t red[256], uint32_t green[256], uint32_t blue[256]);
void FillPicture(const PictureWriter& result, uint32_t color);

// A histogram block: 256 unsigned 32-bit counters; a lookup block: at least 256 bytes.
enum { kHistogramBytes = 1024, kLookupBytes = 256 };

int32_t CountColorKRV(REALpicture picture, uint32_t color);
// Gives up the caller's blocks, then stores three new histogram blocks and
// the pixel count (-1 on failure).
void CountColorsKRV(REALpicture picture, REALmemoryBlock* red, REALmemoryBlock* blue, REALmemoryBlock* green,
                    int32_t* count);
REALpicture TransformColorsKRV(REALpicture picture, REALmemoryBlock red, REALmemoryBlock blue, REALmemoryBlock green);
REALpicture GetEmbeddedMaskKRV(REALpicture picture, bool swap);
void SetEmbeddedMaskKRV(REALpicture picture, bool swap, REALpicture mask);
bool HasMaskKRV(REALpicture picture);
