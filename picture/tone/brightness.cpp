// Brightness, contrast and the custom map as level tables (extended
// precision), mapped through the level kernels of levels.cpp.
#include "picture/tone/brightness.h"

namespace {

// Linear brightness leaves 0..255 for parameters beyond +-255; the truncated
// value is kept as a 16-bit signed integer's low byte, and 0 beyond that range.
uint8_t LowByteOf16(long double v) {
    if (!(v > -32769.0L && v < 32768.0L)) return 0;  // also NaN
    return static_cast<uint8_t>(static_cast<int16_t>(static_cast<int32_t>(v)));
}

REALpicture AdjustPicture(REALpicture picture, ToneAdjustment adjustment, ChannelTone r, ChannelTone g, ChannelTone b) {
    return MapPictureLevels(picture, ToneTables(adjustment, r, g, b));
}

ChannelTone Only(double a) { return {a, 0}; }

}  // namespace

ChannelTone LinearTone(double p) {
    // p >= 0 stretches towards white (0 maps to p), p < 0 towards black.
    if (p >= 0) return {(255.0 - p) / 255.0, p};
    return {(255.0 + p) / 255.0, 0};
}

uint8_t ToneLevel(ToneAdjustment adjustment, int s, ChannelTone t) {
    // Extended precision from the double parameters; truncation, never rounding.
    const long double v = s;
    switch (adjustment) {
        case ToneAdjustment::Absolute: return ClampTruncate(v + t.a);
        case ToneAdjustment::Linear: return LowByteOf16(v * t.a + t.b);
        case ToneAdjustment::Contrast: return ClampTruncate((v - 127) * (1.0L + t.a) + 127);
        case ToneAdjustment::Custom: return ClampTruncate(v * t.a + t.b);
    }
    return 0;
}

LevelTables ToneTables(ToneAdjustment adjustment, ChannelTone red, ChannelTone green, ChannelTone blue) {
    LevelTables t;
    for (int s = 0; s < 256; ++s) {
        t.red[s] = ToneLevel(adjustment, s, red);
        t.green[s] = ToneLevel(adjustment, s, green);
        t.blue[s] = ToneLevel(adjustment, s, blue);
    }
    return t;
}

REALpicture ChangeBrightnessAbsoluteKRV3(REALpicture picture, double r, double g, double b) {
    return AdjustPicture(picture, ToneAdjustment::Absolute, Only(r), Only(g), Only(b));
}
REALpicture ChangeBrightnessAbsoluteKRV1(REALpicture picture, double x) {
    return ChangeBrightnessAbsoluteKRV3(picture, x, x, x);
}

REALpicture ChangeBrightnessLinearKRV3(REALpicture picture, double r, double g, double b) {
    return AdjustPicture(picture, ToneAdjustment::Linear, LinearTone(r), LinearTone(g), LinearTone(b));
}
REALpicture ChangeBrightnessLinearKRV1(REALpicture picture, double x) {
    return ChangeBrightnessLinearKRV3(picture, x, x, x);
}

REALpicture ChangeContrastKRV3(REALpicture picture, double r, double g, double b) {
    return AdjustPicture(picture, ToneAdjustment::Contrast, Only(r), Only(g), Only(b));
}
REALpicture ChangeContrastKRV1(REALpicture picture, double x) { return ChangeContrastKRV3(picture, x, x, x); }

REALpicture ChangeCustomKRV(REALpicture picture, double a, double b) {
    const ChannelTone t = {a, b};
    return AdjustPicture(picture, ToneAdjustment::Custom, t, t, t);
}
