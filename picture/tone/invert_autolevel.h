// Inverting a rectangle, and stretching the levels between the darkest and
// brightest luminance after cutting half a per cent off either end.
#pragma once

#include "picture/tone/levels.h"

// Kernel: the clipped rectangle's pixels inverted; the rest of the result is
// left as the writer holds it (black).
void InvertRect(const PictureReader& source, const PictureWriter& result, int32_t left, int32_t top, int32_t width,
                int32_t height);
void InvertRect(const PictureWords& source, const PictureWriter& result, int32_t left, int32_t top, int32_t width,
                int32_t height);

// Luminance as auto level counts it: trunc((0.177 R + 0.813 G) + 0.01 B).
int Luminance(int r, int g, int b);
// The same through whole numbers, falling back on Luminance where they cannot tell.
int FastLuminance(int r, int g, int b);
// FastLuminance of n words 0xXXRRGGBB (top bytes ignored), several at a time.
void WordLuminances(const uint32_t* words, int32_t n, uint8_t* levels);
// FastLuminance of n <= kRowWords pixels in reader order, several at a time.
void RowLuminances(const uint8_t* rgb, int32_t n, uint8_t* levels);

struct LevelSpan {
    int lo, hi;
};
// The luminance count auto level takes, added up a band of rows at a time.
class LevelCount {
public:
    void Add(const PictureReader& rows);
    void Add(const PictureWords& rows);
    // The span that auto level stretches to 0..255.
    LevelSpan Span() const;
    int64_t Pixels() const { return pixels_; }

private:
    // luminances(y, x, n, levels): the levels of n pixels of row y from x on.
    template <class Luminances>
    void AddRows(int32_t width, int32_t height, Luminances luminances);
    // Four sets of counters, so that runs of equal levels do not wait on
    // each other's increments.
    uint32_t counts_[4][256] = {};
    int64_t pixels_ = 0;
};
// The span of a whole picture.
LevelSpan FindLevelSpan(const PictureReader& source);
LevelSpan FindLevelSpan(const PictureWords& source);
// The plain expression for one component level s.
uint8_t StretchLevel(int s, LevelSpan span);
// Kernel: finds the span and stretches every component by it.
void AutoLevel(const PictureReader& source, const PictureWriter& result);
void AutoLevel(const PictureWords& source, const PictureWriter& result);

REALpicture InvertKRV(REALpicture picture, int32_t left, int32_t top, int32_t width, int32_t height);
REALpicture AutoLevelKRV(REALpicture picture);
