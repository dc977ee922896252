#include "picture/tone/levels.h"

#include <string.h>

#include "picture/tone/row_output.h"

void MapLevels(const PictureReader& source, const PictureWriter& result, const LevelTables& t) {
    // Each table entry already in its place in the result word.
    uint32_t red[256], green[256], blue[256];
    for (int i = 0; i < 256; ++i) {
        red[i] = uint32_t(t.red[i]) << 16;
        green[i] = uint32_t(t.green[i]) << 8;
        blue[i] = t.blue[i];
    }
    ForEachRowRun(result, 0, 0, source.width, source.height, [&](int32_t y, int32_t x0, int32_t n, uint32_t* out) {
        const uint8_t* in = ReaderRow(source, y) + 3 * x0;
        int32_t x = 0;
        // Four pixels from three word loads.
        for (; x + 4 <= n; x += 4, in += 12) {
            uint32_t w[3];
            memcpy(w, in, 12);
            out[x] = red[w[0] & 255] | green[(w[0] >> 8) & 255] | blue[(w[0] >> 16) & 255];
            out[x + 1] = red[w[0] >> 24] | green[w[1] & 255] | blue[(w[1] >> 8) & 255];
            out[x + 2] = red[(w[1] >> 16) & 255] | green[w[1] >> 24] | blue[w[2] & 255];
            out[x + 3] = red[(w[2] >> 8) & 255] | green[(w[2] >> 16) & 255] | blue[w[2] >> 24];
        }
        for (; x < n; ++x, in += 3) out[x] = red[in[0]] | green[in[1]] | blue[in[2]];
    });
}
