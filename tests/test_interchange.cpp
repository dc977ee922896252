#include <gtest/gtest.h>

#include <stdint.h>

#include <vector>

#include "picture/interchange/memory_blocks.h"
#include "tests/support/plain_pictures.h"

namespace {

const uint8_t kUntouched = 0xAB;

// A block filled with a marker byte, so every byte a kernel leaves shows.
std::vector<uint8_t> MarkedBlock(size_t size) { return std::vector<uint8_t>(size, kUntouched); }

struct LayoutCase {
    const char* name;
    ByteLayout layout;
    int redAt, greenAt, blueAt, alphaAt;   // byte of each channel in a pixel's slot; -1 none
};

const LayoutCase kLayouts[] = {
    {"RGB", RGBLayout(), 0, 1, 2, -1},
    {"ARGB little-endian", ARGBLayout(true), 2, 1, 0, 3},
    {"ARGB big-endian", ARGBLayout(false), 1, 2, 3, 0},
};

TEST(MemoryBlockKernels, ExportPutsEachChannelAtItsByteAndImportReadsItBack) {
    const int w = 5, h = 3, offset = 2;
    PlainPicture source(w, h);
    source.fillNumbered();   // row padding 0xEE: rows stepped by 3 * width would show
    for (const LayoutCase& c : kLayouts) {
        SCOPED_TRACE(c.name);
        const ByteLayout& l = c.layout;
        std::vector<uint8_t> block = MarkedBlock(offset + w * h * l.stride + 4);
        ExportPixels(source.reader, block.data() + offset, l, 0x5A);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                const uint8_t* slot = block.data() + offset + (y * w + x) * l.stride;
                const uint32_t col = source.color(x, y);
                EXPECT_EQ(slot[c.redAt], uint8_t(col >> 16));
                EXPECT_EQ(slot[c.greenAt], uint8_t(col >> 8));
                EXPECT_EQ(slot[c.blueAt], uint8_t(col));
                if (c.alphaAt >= 0) {
                    EXPECT_EQ(slot[c.alphaAt], 0x5A);
                }
            }
        for (int i = 0; i < offset; ++i) EXPECT_EQ(block[i], kUntouched);
        for (size_t i = offset + w * h * l.stride; i < block.size(); ++i) EXPECT_EQ(block[i], kUntouched);

        PlainResult back(w, h);
        ImportPixels(block.data() + offset, l, back.writer);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) ASSERT_EQ(back.pixel(x, y), source.color(x, y)) << x << "," << y;
        EXPECT_TRUE(back.fourthBytesZero());   // alpha is ignored on import
        EXPECT_TRUE(back.spareRowUntouched());
    }
}

TEST(MemoryBlockKernels, AlphaIsWrittenOnlyForZeroTo255TakenAsUnsigned) {
    PlainPicture source(2, 2);
    source.fillNumbered();
    const struct {
        int32_t alpha;
        int expected;   // -1: the byte stays as it was
    } kAlphas[] = {{0, 0}, {255, 255}, {256, -1}, {-1, -1}, {INT32_MIN, -1}};
    for (bool little : {true, false})
        for (auto a : kAlphas) {
            SCOPED_TRACE(testing::Message() << "little " << little << " alpha " << a.alpha);
            const ByteLayout l = ARGBLayout(little);
            std::vector<uint8_t> block = MarkedBlock(16);
            ExportPixels(source.reader, block.data(), l, a.alpha);
            for (int i = 0; i < 4; ++i)
                EXPECT_EQ(block[4 * i + l.alpha], a.expected < 0 ? kUntouched : a.expected);
        }
}

TEST(MemoryBlockKernels, ThreeChannelExportsInterleavedMakeTheRGBLayout) {
    PlainPicture source(3, 2);
    source.fillNumbered();
    std::vector<uint8_t> rgb = MarkedBlock(18), channels = MarkedBlock(18);
    ExportPixels(source.reader, rgb.data(), RGBLayout(), -1);
    const Channel order[] = {Channel::Red, Channel::Green, Channel::Blue};
    for (int offset = 0; offset < 3; ++offset)
        ExportPixels(source.reader, channels.data() + offset, ChannelLayout(order[offset], 3), -1);
    EXPECT_EQ(channels, rgb);
}

TEST(MemoryBlockKernels, OneChannelWithGapsLeavesTheOtherBytesAlone) {
    PlainPicture source(2, 2);
    source.fillNumbered();
    std::vector<uint8_t> block = MarkedBlock(16);
    ExportPixels(source.reader, block.data() + 1, ChannelLayout(Channel::Red, 4), -1);
    for (int i = 0; i < 16; ++i) {
        const int pixel = i / 4;
        const uint8_t expected = i % 4 == 1 ? uint8_t(source.color(pixel % 2, pixel / 2) >> 16) : kUntouched;
        EXPECT_EQ(block[i], expected) << i;
    }
}

TEST(MemoryBlockKernels, GreyImportWithoutGapGivesOneGreyLevel) {
    const uint8_t bytes[] = {0x11, 0x42, 0x99};
    PlainResult grey(3, 2);
    ImportPixels(bytes + 1, ChannelLayout(Channel::Grey, 0), grey.writer);
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 3; ++x) EXPECT_EQ(grey.pixel(x, y), 0x424242u);

    PlainResult spaced(2, 1);
    ImportPixels(bytes, ChannelLayout(Channel::Grey, 2), spaced.writer);
    EXPECT_EQ(spaced.pixel(0, 0), 0x111111u);
    EXPECT_EQ(spaced.pixel(1, 0), 0x999999u);
}

TEST(MemoryBlockKernels, LayoutFitsOnlyWhenTheLastTouchedByteIsInside) {
    const int32_t kMax = INT32_MAX;
    const struct {
        const char* name;
        ByteLayout layout;
        int64_t offset, width, height, size;
        bool fits;
    } kCases[] = {
        {"RGB exact", RGBLayout(), 0, 4, 3, 36, true},
        {"RGB one short", RGBLayout(), 0, 4, 3, 35, false},
        {"RGB offset exact", RGBLayout(), 5, 4, 3, 41, true},
        {"RGB offset one short", RGBLayout(), 5, 4, 3, 40, false},
        {"ARGB exact", ARGBLayout(true), 1, 2, 2, 17, true},
        {"ARGB one short", ARGBLayout(false), 1, 2, 2, 16, false},
        {"channel gap exact", ChannelLayout(Channel::Red, 4), 1, 3, 1, 1 + 2 * 4 + 1, true},
        {"channel gap one short", ChannelLayout(Channel::Red, 4), 1, 3, 1, 1 + 2 * 4, false},
        {"no gap needs one byte", ChannelLayout(Channel::Grey, 0), 7, 1000, 1000, 8, true},
        {"no gap, offset at the end", ChannelLayout(Channel::Grey, 0), 8, 1000, 1000, 8, false},
        {"offset beyond the block", RGBLayout(), 100, 1, 1, 10, false},
        {"negative offset", RGBLayout(), -1, 1, 1, 10, false},
        {"negative gap", ChannelLayout(Channel::Red, -1), 5, 2, 1, 10, false},
        {"empty block", RGBLayout(), 0, 1, 1, 0, false},
        {"no pixels", RGBLayout(), 0, 0, 5, 0, true},
        // products far beyond 64 bits if multiplied out
        {"huge picture", ChannelLayout(Channel::Red, kMax), 0, kMax, kMax, kMax, false},
        {"huge gap", ChannelLayout(Channel::Red, kMax), 0, 2, 1, kMax, false},
        {"huge gap just fits", ChannelLayout(Channel::Red, kMax - 1), 0, 2, 1, kMax, true},
    };
    for (const auto& c : kCases)
        EXPECT_EQ(LayoutFits(c.layout, c.offset, c.width, c.height, c.size), c.fits) << c.name;
}

}  // namespace
