/*
 * Checks inversion and auto level directly on plain pictures, with no host in between. Auto level
 * is tested in the order its data flows: colour to luminance, luminance counts to a span, span and
 * level to a stretched level, then the whole picture. The whole-picture test takes its expected
 * values from FindLevelSpan and StretchLevel, so it proves how AutoLevel combines them, while
 * their own correctness rests on the tests before it.
 */
#include <gtest/gtest.h>

#include <climits>

#include "picture/tone/invert_autolevel.h"
#include "tests/support/plain_pictures.h"

namespace {

// The mask clears the fourth byte, which ~ would set: 0x123456 gives 0xEDCBA9 and not 0xFFEDCBA9.
uint32_t Negative(uint32_t c) { return ~c & 0xFFFFFF; }

struct RectCase {
    const char* name;
    int32_t left, top, width, height;
    // x1 and y1 are exclusive, so equal bounds such as 0, 0, 0, 0 mean that no pixel is inverted.
    int x0, y0, x1, y1;  // the pixels expected inverted
};

TEST(InvertKernel, InvertsTheClippedRectangleAndLeavesTheRestBlack) {
    const int W = 13, H = 11;
    // A right edge is left + width: -10 + 20 = 10. For 3 + INT32_MAX the sum does not fit in 32
    // bits and must still clip to W, while INT32_MIN + INT32_MAX = -1 ends left of the picture and
    // leaves nothing.
    const RectCase cases[] = {
        {"whole", 0, 0, W, H, 0, 0, W, H},
        {"top-left clipped", -10, -10, 20, 20, 0, 0, 10, 10},
        {"inside", 3, 2, 4, 5, 3, 2, 7, 7},
        {"beyond the right and bottom", 10, 9, 100, 100, 10, 9, W, H},
        {"wholly outside", W, 0, 5, 5, 0, 0, 0, 0},
        {"above", 0, -20, W, 20, 0, 0, 0, 0},
        {"width 0", 0, 0, 0, H, 0, 0, 0, 0},
        {"negative height", 0, 5, W, -3, 0, 0, 0, 0},
        {"left + width past 32 bits", 3, 4, INT32_MAX, INT32_MAX, 3, 4, W, H},
        {"far left, huge width", INT32_MIN, 0, INT32_MAX, H, 0, 0, 0, 0},
    };
    PlainPicture source(W, H);
    source.fillNumbered();
    for (const RectCase& c : cases) {
        SCOPED_TRACE(c.name);
        PlainResult result(W, H);
        InvertRect(source.reader, result.writer, c.left, c.top, c.width, c.height);
        for (int y = 0; y < H; ++y)
            for (int x = 0; x < W; ++x) {
                const bool inside = x >= c.x0 && x < c.x1 && y >= c.y0 && y < c.y1;
                ASSERT_EQ(result.pixel(x, y), inside ? Negative(source.color(x, y)) : 0u) << x << "," << y;
            }
        EXPECT_TRUE(result.spareRowUntouched());
    }
}

TEST(AutoLevelLuminance, WeightsAndTruncation) {
    EXPECT_EQ(Luminance(255, 0, 0), 45);
    EXPECT_EQ(Luminance(0, 255, 0), 207);
    EXPECT_EQ(Luminance(0, 0, 255), 2);
    EXPECT_EQ(Luminance(0, 0, 0), 0);
    // The weights add up to just under 1: grey v counts at v - 1.
    for (int v = 1; v < 256; ++v) EXPECT_EQ(Luminance(v, v, v), v - 1) << v;
}

// A picture of n pixels: the given count of each grey level, the rest grey `fill`.
struct GreyRun {
    int level, count;
};
// The runs overwrite the fill from the top left, row by row, each going on where the last stopped,
// so their counts must not add up to more than the picture's pixels.
void FillGreys(PlainPicture& p, std::initializer_list<GreyRun> runs, int fill) {
    int i = 0;
    for (int y = 0; y < p.reader.height; ++y)
        for (int x = 0; x < p.reader.width; ++x) p.set(x, y, 0x010101u * fill);
    for (const GreyRun& run : runs)
        for (int k = 0; k < run.count; ++k, ++i) p.set(i % p.reader.width, i / p.reader.width, 0x010101u * run.level);
}

TEST(AutoLevelSpan, CutsHalfAPerCentAtEitherEnd) {
    struct Case {
        const char* name;
        int w, h;
        std::initializer_list<GreyRun> runs;
        int fill, lo, hi;
    };
    // Grey 128 counts at 127, so in a uniform picture 126 is the last level before either limit is
    // passed. With 1000 pixels the count is 1 up to level 48 and 6 at 49, past the low limit of 5,
    // so lo is 48; it is 994 up to 199 and 999 at 200, past 995, so hi is 199.
    const Case cases[] = {
        {"all black", 10, 10, {}, 0, 0, 0},
        {"uniform mid grey counts at 127", 10, 10, {}, 128, 126, 126},
        {"1 % at black and 1 % at white", 20, 10, {{0, 2}, {255, 2}}, 128, 0, 253},
        // 200 pixels: the single-precision 0.005 puts the low limit at 0, not 1,
        // so the one black pixel is not cut off.
        {"low limit below one pixel", 20, 10, {{0, 1}}, 101, 0, 99},
        // lo and hi are the last levels before the cumulative count passes each limit
        {"one pixel of 1000 at each end is cut", 40, 25, {{0, 1}, {255, 1}, {50, 5}, {201, 5}}, 128, 48, 199},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PlainPicture source(c.w, c.h);
        FillGreys(source, c.runs, c.fill);
        const LevelSpan span = FindLevelSpan(source.reader);
        EXPECT_EQ(span.lo, c.lo);
        EXPECT_EQ(span.hi, c.hi);
    }
}

TEST(AutoLevelStretch, LevelsOfKnownSpans) {
    struct Case {
        LevelSpan span;
        int s, expected;
    };
    // Inside a span the level is (s - lo) * 255 / (hi - lo), truncated: (15 - 10) * 255 / 10 =
    // 127.5 gives 127. In a span of no width, lo itself gives 0 and anything above it 255.
    const Case cases[] = {
        {{0, 253}, 100, 100},
        {{0, 253}, 200, 201},
        {{0, 253}, 253, 255},
        {{0, 253}, 254, 255},
        {{0, 253}, 255, 255},
        {{0, 253}, 0, 0},
        {{126, 126}, 126, 0},
        {{126, 126}, 127, 255},
        {{0, 0}, 0, 0},
        {{0, 0}, 1, 255},
        {{10, 20}, 9, 0},
        {{10, 20}, 15, 127},
        // spans whose top falls just short of 255
        {{0, 27}, 27, 254},
        {{100, 141}, 141, 254},
        {{0, 53}, 53, 254},
        {{3, 57}, 57, 254},
    };
    for (const Case& c : cases)
        EXPECT_EQ(StretchLevel(c.s, c.span), c.expected) << c.span.lo << ".." << c.span.hi << " s " << c.s;
}

TEST(AutoLevelKernel, EveryComponentStretchedByTheLuminanceSpan) {
    for (uint32_t seed : {1u, 7u, 99u}) {
        PlainPicture source(37, 23);
        // The darkening below shifts each channel down by two bits; 0x3F3F3F then clears the bits
        // that slid in from the channel above.
        source.fillRandom(seed);
        // Darken most pixels so the span is narrow and every branch shows.
        for (int y = 0; y < 23; ++y)
            for (int x = 0; x < 37; ++x)
                if ((x + y) % 5) source.set(x, y, (source.color(x, y) >> 2) & 0x3F3F3F);
        // One span serves all three channels, so the expected pixels would differ if each channel
        // were levelled by itself.
        const LevelSpan span = FindLevelSpan(source.reader);
        PlainResult result(37, 23);
        AutoLevel(source.reader, result.writer);
        for (int y = 0; y < 23; ++y)
            for (int x = 0; x < 37; ++x) {
                const uint32_t c = source.color(x, y);
                ASSERT_EQ(result.pixel(x, y), PackColor(StretchLevel(c >> 16, span), StretchLevel((c >> 8) & 255, span),
                                                        StretchLevel(c & 255, span)))
                    << "seed " << seed << " at " << x << "," << y;
            }
    }
}

// The span is 126 to 126 because it comes from the luminance 127, but the components stretched are
// 128, above hi, so they go to 255.
TEST(AutoLevelKernel, MidGreyBecomesWhite) {
    PlainPicture source(3, 2);
    FillGreys(source, {}, 128);
    PlainResult result(3, 2);
    AutoLevel(source.reader, result.writer);
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 3; ++x) EXPECT_EQ(result.pixel(x, y), 0xFFFFFFu);
}

}  // namespace
