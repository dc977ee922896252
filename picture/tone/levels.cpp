#include "picture/tone/levels.h"

void MapLevels(const PictureReader& source, const PictureWriter& result, const LevelTables& t) {
    for (int32_t y = 0; y < source.height; ++y) {
        const uint8_t* in = ReaderRow(source, y);
        uint32_t* out = WriterRow(result, y);
        for (int32_t x = 0; x < source.width; ++x, in += 3)
            out[x] = PackColor(t.red[in[0]], t.green[in[1]], t.blue[in[2]]);
    }
}
