// The smallest and largest value of each channel and of their sum, with the
// position of the first pixel in scan order that has it.
#pragma once

#include <stdint.h>

#include "picture/access/access.h"
#include "picture/access/picture_bands.h"

// One group's six properties, in the order the host stores them.
struct ExtremeGroup {
    int32_t maxX, maxY, max;
    int32_t minX, minY, min;
};

// The instance record of PictureMinMaxKRV: 24 integers, red, green, blue, sum.
struct MinMaxRecord {
    ExtremeGroup red, green, blue, sum;
};
static_assert(sizeof(MinMaxRecord) == 24 * sizeof(int32_t), "24 packed integers");

// Which groups a search names, and whether it also finds their maxima.
enum ExtremeGroups : unsigned {
    kRedGroup = 1,
    kGreenGroup = 2,
    kBlueGroup = 4,
    kSumGroup = 8,
    kAllGroups = kRedGroup | kGreenGroup | kBlueGroup | kSumGroup,
};
struct ExtremeSearch {
    unsigned groups;
    bool maxima;  // false: only the minima are found and stored
};

// Stores the nothing-found state into the properties the search sets.
void StoreNothingFound(MinMaxRecord* record, ExtremeSearch search);

// Kernel: one pass over an open reader; stores into the search's properties only.
void ScanExtremes(const PictureReader& picture, ExtremeSearch search, MinMaxRecord* record);
// The same over words as a picture's bands are read (top bytes ignored).
void ScanExtremes(const PictureWords& picture, ExtremeSearch search, MinMaxRecord* record);

// Picture level: false (and nothing found) when the picture cannot be read.
bool FindExtremes(MinMaxRecord* record, REALpicture picture, ExtremeSearch search);
