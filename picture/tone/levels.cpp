#include "picture/tone/levels.h"

#include <stdlib.h>
#include <string.h>

#include "picture/tone/row_output.h"

namespace {

// Pictures from this many pixels on look red and green up together: filling
// the pair table costs about as much as mapping this many pixels one
// component at a time.
constexpr int64_t kPairTablePixels = 1 << 16;

inline uint32_t Load16(const uint8_t* p) {
    uint16_t v;
    memcpy(&v, p, 2);
    return v;
}

// Red and green through one table indexed by the pixel's first two bytes
// (red | green << 8), blue through its own: two lookups a pixel.
bool MapLevelsInPairs(const PictureReader& source, const PictureWriter& result, const LevelTables& t) {
    uint16_t* pairs = static_cast<uint16_t*>(malloc(65536 * sizeof(uint16_t)));
    if (!pairs) return false;
    for (int g = 0; g < 256; ++g)
        for (int r = 0; r < 256; ++r) pairs[r | g << 8] = uint16_t(t.red[r] << 8 | t.green[g]);
    StreamPixelRows(result, 0, 0, source.width, source.height, [&](int32_t y) {
        const uint8_t* in = ReaderRow(source, y);
        return [&pairs, &t, in](int32_t x) {
            const uint8_t* p = in + 3 * x;
            return uint32_t(pairs[Load16(p)]) << 8 | t.blue[p[2]];
        };
    });
    free(pairs);
    return true;
}

}  // namespace

void MapLevels(const PictureReader& source, const PictureWriter& result, const LevelTables& t) {
    if (int64_t(source.width) * source.height >= kPairTablePixels && MapLevelsInPairs(source, result, t)) return;
    // Each table entry already in its place in the result word.
    uint32_t red[256], green[256], blue[256];
    for (int i = 0; i < 256; ++i) {
        red[i] = uint32_t(t.red[i]) << 16;
        green[i] = uint32_t(t.green[i]) << 8;
        blue[i] = t.blue[i];
    }
    StreamPixelRows(result, 0, 0, source.width, source.height, [&](int32_t y) {
        const uint8_t* in = ReaderRow(source, y);
        return [&red, &green, &blue, in](int32_t x) {
            const uint8_t* p = in + 3 * x;
            return red[p[0]] | green[p[1]] | blue[p[2]];
        };
    });
}
