// What the tone operations share: per-channel level tables and the lines
// that compute them eight components at once.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "picture/access/access.h"
#include "picture/access/arithmetic.h"
#include "picture/access/compose.h"

// A result component that depends on one source component only, looked up
// per pixel.  Each table holds exactly the value of its level's expression.
struct LevelTables {
    uint8_t red[256];
    uint8_t green[256];
    uint8_t blue[256];
};

// A table that rises along a line through whole numbers, in the form eight
// components are computed at once:
//   min(255, floor(clamp(floor(s * slope / 256) + offset, 0, 65535) / 2^shift)).
// Brightness, contrast and custom maps give such tables; MapLevels takes the
// line only where it gives every entry of the table.
struct LevelLine {
    uint16_t slope;
    int32_t offset;  // -65535 ... 65535
    int shift;  // 1 ... 8
};

// Kernel: every result pixel is its source pixel's components looked up.
void MapLevels(const PictureReader& source, const PictureWriter& result, const LevelTables& tables);
// The same over the words a picture's bands are read as (top bytes ignored).
void MapLevels(const PictureWords& source, const PictureWriter& result, const LevelTables& tables);

// The same made ready once for a picture of this many pixels (the way
// chosen, its tables filled), then mapped over the picture's bands.
class LevelMapping {
public:
    // For words (PictureWords) or reader pixels: the pair table's order.
    LevelMapping(const LevelTables& tables, int64_t pixels, bool words = false) { Prepare(tables, pixels, words); }
    // Made ready later, by Prepare, once the tables are known.
    LevelMapping() = default;
    ~LevelMapping();
    void Prepare(const LevelTables& tables, int64_t pixels, bool words = false);
    LevelMapping(const LevelMapping&) = delete;
    LevelMapping& operator=(const LevelMapping&) = delete;
    void Map(const PictureReader& source, const PictureWriter& result) const;
    void Map(const PictureWords& source, const PictureWriter& result) const;

private:
    enum class Way { OneByOne, Pairs, Lines };
    LevelTables tables_ = {};
    Way way_ = Way::OneByOne;
    LevelLine lines_[3] = {};
    bool wordPairs_ = false;
    uint16_t* pairs_ = nullptr;  // red | green << 8 (words: green | red << 8) to both levels
};

// The frame and kernel together: a new picture of the picture's levels
// looked up, read band by band; nil on any failure.
REALpicture MapPictureLevels(REALpicture picture, const LevelTables& tables);

int LineLevel(const LevelLine& line, int s);
// A line that gives every entry of the table; false if there is none.
bool FitLevelLine(const uint8_t* table, LevelLine& line);
