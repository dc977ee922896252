/*
 * Checks the arithmetic and the pixel kernels that mix, combine and tint pictures. The weight and
 * level functions are tested first against worked numbers, and the weighted kernel is then
 * compared pixel by pixel with that same level function. The kernels read small plain pictures and
 * write through the writer of a PlainResult, whose pixels are read back. The masked blend and the
 * tint use hand-computed colours, while channel combining is compared with bit masks over random
 * pictures.
 */
#include <gtest/gtest.h>

#include <climits>
#include <cmath>

#include "picture/access/arithmetic.h"
#include "picture/tone/blend.h"
#include "picture/tone/combine.h"
#include "picture/tone/tint.h"
#include "tests/support/plain_pictures.h"

namespace {

// Truncation goes toward zero, so -0.99999 gives -1023, not -1024. 2097151.999 scales to
// 2147483646.976, just inside the 32-bit range; larger magnitudes saturate at the limits, and NaN
// becomes 0.
TEST(BlendWeights, FractionsScaledBy1024AndTruncated) {
    const struct {
        double fraction;
        int32_t weight;
    } cases[] = {
        {1.0, 1024},        {0.5, 512},          {0.0, 0},
        {0.99999, 1023},    {-0.99999, -1023},   {0.0009, 0},
        {-1.0, -1024},      {100, 102400},       {2097151.999, 2147483646},
        {1e300, INT32_MAX}, {-1e300, INT32_MIN}, {INFINITY, INT32_MAX},
        {NAN, 0},
    };
    for (const auto& c : cases) EXPECT_EQ(FixedWeight(c.fraction), c.weight) << c.fraction;
}

// The level is (s * ws + d * wd) / 1024, so 255 and 0 at 512 each give 127.5, cut to 127. Results
// above 255 clamp, but negative ones keep their low byte: -10 becomes 246. The sum needs more than
// 32 bits when the weights are at their limits.
TEST(BlendWeights, ComponentClampedAbove255AndWrappedBelow0) {
    const struct {
        int s, d;
        int32_t ws, wd;
        int expected;
    } cases[] = {
        {255, 0, 512, 512, 127},  // the truncated average
        {255, 255, 768, 768, 255},  // a brightened mix clamps
        {200, 100, 1024, -1024, 100},  // the difference
        {10, 20, 1024, -1024, 246},  // -10 wraps
        {3, 0, 102400, 0, 255},  // a hundredfold weight
        {2, 0, 102400, 0, 200},
        {255, 255, INT32_MAX, INT32_MAX, 255},  // would overflow 32 bits
        {1, 1, INT32_MIN, 5120, 5},  // -2097147 keeps its low byte
        {7, 9, 0, 0, 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(BlendLevel(c.s, c.d, c.ws, c.wd), c.expected) << c.s << " " << c.d << " " << c.ws << " " << c.wd;
}

TEST(BlendKernels, WeightedBlendAppliesTheLevelToEveryChannel) {
    PlainPicture s(7, 5), d(7, 5);
    s.fillRandom(3);
    d.fillRandom(4);
    const PlainWords sw(s), dw(d);
    PlainResult result(7, 5);
    BlendWeighted(sw.words, 1300, dw.words, -700, result.writer);
    for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 7; ++x) {
            // The red shift has no mask, so it relies on color() leaving the top byte zero.
            const uint32_t a = s.color(x, y), b = d.color(x, y);
            ASSERT_EQ(result.pixel(x, y), PackColor(BlendLevel(a >> 16, b >> 16, 1300, -700),
                                                    BlendLevel((a >> 8) & 255, (b >> 8) & 255, 1300, -700),
                                                    BlendLevel(a & 255, b & 255, 1300, -700)));
        }
    // Weights 1024 and 0 must reproduce the source exactly, which also shows that the earlier
    // pixels are overwritten.
    BlendWeighted(sw.words, 1024, dw.words, 0, result.writer);
    for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 7; ++x) ASSERT_EQ(result.pixel(x, y), s.color(x, y));
    EXPECT_TRUE(result.fourthBytesZero());
}

// With m the truncated average of the mask's channels, each output channel is (s * (255 - m) + d *
// m) / 255. A mask of 0x020100 averages to 1 and a pure green one to 85, so all three mask
// channels count alike.
TEST(BlendKernels, MaskWeighsByItsComponentAverage) {
    const struct {
        uint32_t source, dest, mask, expected;
    } cases[] = {
        {0x123456, 0xABCDEF, 0x000000, 0x123456},  // black shows the source
        {0x123456, 0xABCDEF, 0xFFFFFF, 0xABCDEF},  // white the dest
        {0xFFFFFF, 0x000000, 0xFF0000, 0xAAAAAA},  // weight 85: 255 * 170 / 255
        {0x000000, 0xFFFFFF, 0x00FF00, 0x555555},
        {0xFF00FF, 0x00FF00, 0x808080, 0x7F807F},  // weight 128 truncates downward
        {0xFFFFFF, 0x000000, 0x020100, 0xFEFEFE},  // weight 1: 255 * 254 / 255
    };
    // Each case is one row of a picture one pixel wide, so a single kernel call covers the table
    // and a failure prints the row's index.
    PlainPicture s(1, std::size(cases)), d(1, std::size(cases)), m(1, std::size(cases));
    for (size_t i = 0; i < std::size(cases); ++i) {
        s.set(0, i, cases[i].source);
        d.set(0, i, cases[i].dest);
        m.set(0, i, cases[i].mask);
    }
    const PlainWords sw(s), dw(d), mw(m);
    PlainResult result(1, std::size(cases));
    BlendMasked(sw.words, dw.words, mw.words, result.writer);
    for (size_t i = 0; i < std::size(cases); ++i) EXPECT_EQ(result.pixel(0, i), cases[i].expected) << i;
}

// Red comes from the first picture, green from the second and blue from the third: 0x112233,
// 0x445566 and 0x778899 would give 0x115599. Different seeds make a swapped source visible.
TEST(BlendKernels, CombineTakesEachChannelFromItsPicture) {
    PlainPicture r(6, 4), g(6, 4), b(6, 4);
    r.fillRandom(11);
    g.fillRandom(12);
    b.fillRandom(13);
    const PlainWords rw(r), gw(g), bw(b);
    PlainResult result(6, 4);
    CombineChannels(rw.words, gw.words, bw.words, result.writer);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 6; ++x)
            ASSERT_EQ(result.pixel(x, y),
                      (r.color(x, y) & 0xFF0000) | (g.color(x, y) & 0x00FF00) | (b.color(x, y) & 0x0000FF));
    EXPECT_TRUE(result.fourthBytesZero());
}

// The grey level is the sum of each source channel times its grey weight over 255, clamped to 255;
// each output channel is that level times the sepia channel over 255. For 0x404000 with full red
// and green weights the level is 64 + 64 = 128, hence 0x808080.
TEST(BlendKernels, TintWeighsThenColoursTheGreyLevel) {
    const struct {
        const char* name;
        uint32_t grey, sepia, source, expected;
    } cases[] = {
        {"no grey weight gives black", 0x000000, 0xFFFFFF, 0xFFFFFF, 0x000000},
        {"red weight 1 copies red", 0xFF0000, 0xFFFFFF, 0x7B2AE1, 0x7B7B7B},
        {"weights summing past 1 clamp", 0xFFFFFF, 0xFFFFFF, 0x800080, 0xFFFFFF},
        {"a sum of exactly 255", 0xFFFFFF, 0xFFFFFF, 0x807F00, 0xFFFFFF},
        {"a sum of 254", 0xFFFFFF, 0xFFFFFF, 0x7F7F00, 0xFEFEFE},
        {"sepia colours the level", 0xFF0000, 0xFF8000, 0xC80000, 0xC86400},  // 200, 200 * 128/255 = 100.39
        {"the top bytes are ignored", 0xFF000000 | 0xFF0000, 0x01000000 | 0xFFFFFF, 0x7B0000, 0x7B7B7B},
        {"weights summing past 1 brighten", 0x00FF00 | 0xFF0000, 0xFFFFFF, 0x404000, 0x808080},
    };
    PlainPicture source(1, 1);
    PlainResult result(1, 1);
    for (const auto& c : cases) {
        source.set(0, 0, c.source);
        Tint(source.reader, c.grey, c.sepia, result.writer);
        EXPECT_EQ(result.pixel(0, 0), c.expected) << c.name;
    }
}

}  // namespace
