#include "picture/tone/invert_autolevel.h"

#include <algorithm>

void InvertRect(const PictureReader& source, const PictureWriter& result, int32_t left, int32_t top,
                int32_t width, int32_t height) {
    // Clip in 64 bits: left + width may not fit 32.
    const int64_t x0 = std::max<int64_t>(left, 0), y0 = std::max<int64_t>(top, 0);
    const int64_t x1 = std::min<int64_t>(int64_t(left) + width, source.width);
    const int64_t y1 = std::min<int64_t>(int64_t(top) + height, source.height);
    for (int64_t y = y0; y < y1; ++y) {
        const uint8_t* in = ReaderRow(source, int32_t(y)) + 3 * x0;
        uint32_t* out = WriterRow(result, int32_t(y));
        for (int64_t x = x0; x < x1; ++x, in += 3) out[x] = PackColor(255 - in[0], 255 - in[1], 255 - in[2]);
    }
}

int Luminance(int r, int g, int b) {
    // Double weights, summed in extended precision in this order; they add up
    // to slightly less than 1, so white counts at 254.
    const long double y = (static_cast<long double>(0.177) * r + static_cast<long double>(0.813) * g) +
                          static_cast<long double>(0.01) * b;
    return static_cast<int>(y);
}

LevelSpan FindLevelSpan(const PictureReader& source) {
    uint32_t count[256] = {};
    for (int32_t y = 0; y < source.height; ++y) {
        const uint8_t* in = ReaderRow(source, y);
        for (int32_t x = 0; x < source.width; ++x, in += 3) ++count[Luminance(in[0], in[1], in[2])];
    }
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
