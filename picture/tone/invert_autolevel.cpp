#include "picture/tone/invert_autolevel.h"

#include <string.h>

#include <algorithm>

#include "picture/tone/row_output.h"

void InvertRect(const PictureReader& source, const PictureWriter& result, int32_t left, int32_t top,
                int32_t width, int32_t height) {
    // Clip in 64 bits: left + width may not fit 32.
    const int64_t x0 = std::max<int64_t>(left, 0), y0 = std::max<int64_t>(top, 0);
    const int64_t x1 = std::min<int64_t>(int64_t(left) + width, source.width);
    const int64_t y1 = std::min<int64_t>(int64_t(top) + height, source.height);
    if (x0 >= x1 || y0 >= y1) return;
    ForEachRowRun(result, int32_t(x0), int32_t(y0), int32_t(x1), int32_t(y1),
                  [&](int32_t y, int32_t first, int32_t n, uint32_t* out) {
                      const uint8_t* in = ReaderRow(source, y) + 3 * first;
                      int32_t x = 0;
                      if (first == 0) out[x++] = PackColor(255 - in[0], 255 - in[1], 255 - in[2]);
                      // A 4-byte load ending at the pixel's last byte, turned round.
                      for (; x < n; ++x) {
                          uint32_t v;
                          memcpy(&v, in + 3 * x - 1, 4);
                          out[x] = ~__builtin_bswap32(v) & 0xFFFFFF;
                      }
                  });
}

int Luminance(int r, int g, int b) {
    // Double weights, summed in extended precision in this order; they add up
    // to slightly less than 1, so white counts at 254.
    const long double y = (static_cast<long double>(0.177) * r + static_cast<long double>(0.813) * g) +
                          static_cast<long double>(0.01) * b;
    return static_cast<int>(y);
}

int FastLuminance(int r, int g, int b) {
    // The weights are the doubles nearest 177, 813 and 10 thousandths, so
    // the extended sum lies within 1e-13 of m / 1000, m = 177 R + 813 G + 10 B
    // (every term at least 0).  Unless m is a multiple of 1000 it lies at
    // least 0.001 from a whole number and truncates to m / 1000; a multiple
    // other than 0 may fall either side and takes the expression.
    const uint32_t m = 177u * r + 813u * g + 10u * b, y = m / 1000;
    return m != y * 1000 || m == 0 ? int(y) : Luminance(r, g, b);
}

LevelSpan FindLevelSpan(const PictureReader& source) {
    // Four sets of counters, so that runs of equal levels do not wait on
    // each other's increments.
    uint32_t counts[4][256] = {};
    for (int32_t y = 0; y < source.height; ++y) {
        const uint8_t* in = ReaderRow(source, y);
        for (int32_t x = 0; x < source.width; ++x, in += 3) ++counts[x & 3][FastLuminance(in[0], in[1], in[2])];
    }
    uint32_t count[256];
    for (int i = 0; i < 256; ++i) count[i] = counts[0][i] + counts[1][i] + counts[2][i] + counts[3][i];
    int32_t cum[256];
    int32_t sum = 0;
    for (int i = 0; i < 256; ++i) cum[i] = sum += int32_t(count[i]);
    // The cut-offs are single-precision constants; the product is exact in extended.
    const long double total = cum[255];
    const int32_t lowLimit = static_cast<int32_t>(total * static_cast<long double>(0.005f));
    const int32_t highLimit = static_cast<int32_t>(total * static_cast<long double>(0.995f));
    LevelSpan span = {0, 0};
    for (int i = 0; i < 256; ++i) {
        if (cum[i] <= lowLimit) span.lo = i;
        if (cum[i] <= highLimit) span.hi = i;
    }
    return span;
}

uint8_t StretchLevel(int s, LevelSpan span) {
    if (s <= span.lo) return 0;
    if (s > span.hi) return 255;
    const long double scale = 255.0L / (span.hi - span.lo);   // hi > lo here
    return static_cast<uint8_t>((s - span.lo) * scale);
}

void AutoLevel(const PictureReader& source, const PictureWriter& result) {
    const LevelSpan span = FindLevelSpan(source);
    LevelTables tables;
    for (int s = 0; s < 256; ++s) tables.red[s] = tables.green[s] = tables.blue[s] = StretchLevel(s, span);
    MapLevels(source, result, tables);
}

REALpicture InvertPicture(REALpicture picture, int32_t left, int32_t top, int32_t width, int32_t height) {
    return ComposePicture(picture, [&](const PictureReader& source, const PictureWriter& result) {
        InvertRect(source, result, left, top, width, height);
    });
}

REALpicture AutoLevelPicture(REALpicture picture) { return ComposePicture(picture, AutoLevel); }
