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

TEST(ColourCountKernels, HistogramsCountEachChannelOnItsOwn) {
    PlainPicture source(7, 3);
    source.fillNumbered();  // padding bytes 0xEE must not be counted
    uint32_t red[256] = {}, green[256] = {}, blue[256] = {};
    red[5] = 100;  // counters are added to, not cleared
    CountLevels(PlainWords(source).words, red, green, blue);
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

TEST(ColourCountKernels, FillPictureWritesEveryPixel) {
    PlainResult result(5, 3);
    FillPicture(result.writer, 0xFFFFFF);
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 5; ++x) EXPECT_EQ(result.pixel(x, y), 0xFFFFFFu);
    EXPECT_TRUE(result.spareRowUntouched());
}

}  // namespace
