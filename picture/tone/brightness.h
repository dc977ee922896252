// Brightness, contrast and a custom linear map: each result component is
// computed from the same component of the source pixel alone.
#pragma once

#include "picture/tone/levels.h"

enum class ToneAdjustment {
    Absolute,  // s + a, clamped
    Linear,  // s * a + b with a = factor, b = offset (LinearTone), kept by its low byte
    Contrast,  // (s - 127) * (1 + a) + 127, clamped
    Custom,  // s * a + b, clamped
};

// The parameters of one component.
struct ChannelTone {
    double a, b;
};

// Factor and offset of linear brightness p: the factor held as a double.
ChannelTone LinearTone(double p);

// The plain expression for one source level s (0..255).
uint8_t ToneLevel(ToneAdjustment adjustment, int s, ChannelTone tone);

// The expression evaluated once per level, per channel.
LevelTables ToneTables(ToneAdjustment adjustment, ChannelTone red, ChannelTone green, ChannelTone blue);

// Picture level: a new picture (one reference for the caller) or nil.
REALpicture ChangeBrightnessAbsoluteKRV3(REALpicture picture, double r, double g, double b);
REALpicture ChangeBrightnessAbsoluteKRV1(REALpicture picture, double x);
REALpicture ChangeBrightnessLinearKRV3(REALpicture picture, double r, double g, double b);
REALpicture ChangeBrightnessLinearKRV1(REALpicture picture, double x);
REALpicture ChangeContrastKRV3(REALpicture picture, double r, double g, double b);
REALpicture ChangeContrastKRV1(REALpicture picture, double x);
REALpicture ChangeCustomKRV(REALpicture picture, double a, double b);
