#include <gtest/gtest.h>

#include <cmath>

#include "picture/tone/brightness.h"
#include "tests/support/plain_pictures.h"

namespace {

using A = ToneAdjustment;

struct LevelCase {
    A adjustment;
    double p;  // the parameter, or a of the custom map
    double b;  // b of the custom map
    int source;
    int expected;
};

ChannelTone ToneFor(const LevelCase& c) {
    if (c.adjustment == A::Linear) return LinearTone(c.p);
    return {c.p, c.b};
}

// The cases where truncation, the pivot and the linear factor show.
const LevelCase kLevels[] = {
    {A::Absolute, 300, 0, 0, 255},    {A::Absolute, -300, 0, 255, 0},     {A::Absolute, 0.9, 0, 0, 0},
    {A::Absolute, 0.9, 0, 254, 254},  {A::Absolute, -0.5, 0, 0, 0},       {A::Absolute, -0.5, 0, 1, 0},
    {A::Absolute, -0.5, 0, 255, 254}, {A::Absolute, 0.9999, 0, 255, 255}, {A::Linear, 255, 0, 0, 255},
    {A::Linear, 255, 0, 128, 255},    {A::Linear, -255, 0, 255, 0},       {A::Linear, 0, 0, 77, 77},
    {A::Linear, 4, 0, 255, 254},  // 251/255 as a double is just below its value
    {A::Linear, 4, 0, 0, 4},          {A::Linear, -4, 0, 255, 250},  // the same factor
    {A::Linear, 300, 0, 0, 44},  // 300 kept by its low byte
    {A::Linear, -300, 0, 255, 211},  // -45 kept by its low byte
    {A::Linear, 40000, 0, 0, 0},  // beyond the 16-bit range
    {A::Contrast, -1, 0, 0, 127},     {A::Contrast, -1, 0, 255, 127},     {A::Contrast, -2, 0, 255, 0},
    {A::Contrast, -2, 0, 0, 254},     {A::Contrast, -2, 0, 100, 154},     {A::Contrast, 0, 0, 200, 200},
    {A::Contrast, 1, 0, 128, 129},    {A::Contrast, 1, 0, 126, 125},  // pivot 127
    {A::Contrast, 0.5, 0, 200, 236},  // 73 * 1.5 + 127 = 236.5
    {A::Custom, -1, 255, 0, 255},     {A::Custom, -1, 255, 200, 55},      {A::Custom, 1, 0, 93, 93},
    {A::Custom, 0, 300, 12, 255},     {A::Custom, 0.5, 0, 255, 127},      {A::Custom, 2, -10.5, 3, 0},
    {A::Absolute, NAN, 0, 100, 0},    {A::Linear, NAN, 0, 100, 0},  // NaN gives a defined 0
};

TEST(ToneLevels, EdgeCasesOfEachAdjustment) {
    for (const LevelCase& c : kLevels) {
        SCOPED_TRACE(testing::Message() << "adjustment " << int(c.adjustment) << " p " << c.p << " b " << c.b << " s "
                                        << c.source);
        EXPECT_EQ(ToneLevel(c.adjustment, c.source, ToneFor(c)), c.expected);
    }
}

// A picture holding every level in every channel, each channel in a different order.
void FillAllLevels(PlainPicture& p) {
    for (int i = 0; i < 256; ++i) p.set(i % 16, i / 16, PackColor(i, 255 - i, (i * 7) & 255));
}

TEST(ToneLevels, TablesThroughTheKernelEqualTheExpressionForEveryLevel) {
    const double spread[] = {-1e6, -300, -255, -128.5, -4, -1.5, -1,  -0.5,  -0.001, 0,  0.001,
                             0.5,  0.9,  1,    2.25,   4,  127,  255, 255.5, 300,    1e6};
    PlainPicture source(16, 16);
    FillAllLevels(source);
    PlainResult result(16, 16);
    for (A adjustment : {A::Absolute, A::Linear, A::Contrast, A::Custom})
        for (size_t k = 0; k + 2 < std::size(spread); ++k) {
            // Different parameters per channel, so a swapped channel shows.
            auto tone = [&](double p, double b) { return adjustment == A::Linear ? LinearTone(p) : ChannelTone{p, b}; };
            const ChannelTone r = tone(spread[k], spread[k + 1]), g = tone(spread[k + 1], spread[k + 2]),
                              b = tone(spread[k + 2], spread[k]);
            MapLevels(source.reader, result.writer, ToneTables(adjustment, r, g, b));
            for (int i = 0; i < 256; ++i) {
                const uint32_t in = source.color(i % 16, i / 16);
                const uint32_t expected =
                    PackColor(ToneLevel(adjustment, in >> 16, r), ToneLevel(adjustment, (in >> 8) & 255, g),
                              ToneLevel(adjustment, in & 255, b));
                ASSERT_EQ(result.pixel(i % 16, i / 16), expected)
                    << "adjustment " << int(adjustment) << " k " << k << " level " << i;
            }
        }
    EXPECT_TRUE(result.fourthBytesZero());
    EXPECT_TRUE(result.spareRowUntouched());
}

TEST(ToneLevels, MapLevelsStepsReaderRowsByRowBytes) {
    PlainPicture source(5, 3);  // rows padded, the padding marked
    source.fillNumbered();
    PlainResult result(5, 3);
    MapLevels(source.reader, result.writer, ToneTables(A::Custom, {1, 0}, {1, 0}, {1, 0}));
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 5; ++x) EXPECT_EQ(result.pixel(x, y), source.color(x, y)) << x << "," << y;
}

}  // namespace
