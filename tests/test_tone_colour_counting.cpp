#include <gtest/gtest.h>

#include "picture/tone/colour_counting.h"
#include "tests/support/plain_pictures.h"

namespace {

TEST(ColourCountKernels, CountColorMatchesAllThreeComponents) {
    PlainPicture source(10, 10);  // all black
    source.set(3, 4, 0x102030);
    source.set(9, 9, 0x102030);
    source.set(0, 0, 0x302010);  // the same components in another order
    source.set(1, 0, 0x102031);
    EXPECT_EQ(CountColor(PlainWords(source).words, 0x000000), 96);
    EXPECT_EQ(CountColor(PlainWords(source).words, 0x102030), 2);
    EXPECT_EQ(CountColor(PlainWords(source).words, 0x01000000), 0);  // black with a top byte
    EXPECT_EQ(CountColor(PlainWords(source).words, 0x01102030), 0);
}

// Widths around the sixteen words a step and the four a lane set takes,
// and a row longer than a band's: the count is the plain one, whatever
// the top bytes hold.
TEST(ColourCountKernels, CountColorOverEveryStepAndTail) {
    const uint32_t colour = 0x5A3C7E;
    for (int32_t w : {1, 3, 4, 5, 15, 16, 17, 31, 33, 64, 1031})
        for (int32_t h : {1, 3}) {
            SCOPED_TRACE(testing::Message() << w << "x" << h);
            PlainPicture source(w, h);
            source.fillRandom(uint32_t(w * 3 + h));
            int64_t expected = 0;
            for (int32_t y = 0; y < h; ++y)
                for (int32_t x = 0; x < w; ++x) {
                    if ((x * 7 + y) % 3 == 0) source.set(x, y, colour);
                    expected += source.color(x, y) == colour;
                }
            EXPECT_EQ(expected, CountColor(PlainWords(source).words, colour));
        }
}

TEST(ColourCountKernels, HistogramsCountEachChannelOnItsOwn) {
    PlainPicture source(7, 3);
    source.fillNumbered();  // padding bytes 0xEE must not be counted
    uint32_t red[256] = {}, green[256] = {}, blue[256] = {};
    red[5] = 100;  // counters are added to, not cleared
    ASSERT_TRUE(CountLevels(PlainWords(source).words, red, green, blue));
    uint32_t expected[3][256] = {};
    expected[0][5] = 100;
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 7; ++x) {
            const uint32_t c = source.color(x, y);
            ++expected[0][c >> 16];
            ++expected[1][(c >> 8) & 255];
            ++expected[2][c & 255];
        }
    for (int i = 0; i < 256; ++i) {
        ASSERT_EQ(red[i], expected[0][i]) << i;
        ASSERT_EQ(green[i], expected[1][i]) << i;
        ASSERT_EQ(blue[i], expected[2][i]) << i;
    }
}

// Random, mixed and one-level pictures of widths around the four pixels a
// step takes, counted band after band as a call reads them: each channel's
// counts are the plain ones, added to what the counters held.  One level
// throughout is the worst case for any one counter; 257 x 300 of it takes
// one counter past 2^16.
TEST(ColourCountKernels, LevelCountsAgreeWithAPlainCountBandAfterBand) {
    enum Fill { Random, Mixed, OneLevel };
    const struct Case {
        int32_t w, h;
        Fill fill;
        int32_t bandRows;
    } cases[] = {{1, 1, Random, 1},   {2, 3, Random, 1},   {3, 5, Mixed, 2},        {4, 4, Random, 3},
                 {5, 7, Mixed, 7},    {7, 2, Random, 1},   {9, 9, OneLevel, 4},     {1031, 3, Mixed, 2},
                 {64, 64, Random, 9}, {6, 1, OneLevel, 1}, {257, 300, OneLevel, 64}};
    uint32_t seed = 5;
    for (const Case& k : cases) {
        SCOPED_TRACE(testing::Message() << k.w << "x" << k.h << ", fill " << k.fill);
        PlainPicture source(k.w, k.h);
        if (k.fill == Random) source.fillRandom(seed++);
        if (k.fill == Mixed) source.fillMixed(seed++);
        for (int32_t y = 0; k.fill == OneLevel && y < k.h; ++y)
            for (int32_t x = 0; x < k.w; ++x) source.set(x, y, 0xC1407F);
        uint32_t counted[3][256], expected[3][256];
        for (int i = 0; i < 256; ++i)
            for (int c = 0; c < 3; ++c) counted[c][i] = expected[c][i] = uint32_t(i * 3 + c);
        for (int32_t y = 0; y < k.h; ++y)
            for (int32_t x = 0; x < k.w; ++x) {
                const uint32_t v = source.color(x, y);
                ++expected[0][v >> 16];
                ++expected[1][v >> 8 & 255];
                ++expected[2][v & 255];
            }
        const PlainWords words(source);
        LevelCounts counts;
        ASSERT_TRUE(counts.ready());
        for (int32_t y = 0; y < k.h; y += k.bandRows) {
            PictureWords band = words.words;
            band.base += ptrdiff_t(y) * band.rowBytes;
            band.height = k.h - y < k.bandRows ? k.h - y : k.bandRows;
            counts.count(band);
        }
        counts.addTo(counted[0], counted[1], counted[2]);
        for (int c = 0; c < 3; ++c)
            for (int i = 0; i < 256; ++i)
                ASSERT_EQ(expected[c][i], counted[c][i]) << "channel " << c << ", level " << i;
    }
}

TEST(ColourCountKernels, FillPictureWritesEveryPixel) {
    PlainResult result(5, 3);
    FillPicture(result.writer, 0xFFFFFF);
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 5; ++x) EXPECT_EQ(result.pixel(x, y), 0xFFFFFFu);
    EXPECT_TRUE(result.spareRowUntouched());
}

}  // namespace
