// Row-at-a-time and SIMD paths against plain per-pixel references, bit for
// bit, on seeded random pictures of awkward sizes.
#include <gtest/gtest.h>

#include <vector>

#include "picture/access/byte_shuffles.h"
#include "picture/access/processor.h"
#include "picture/access/rows.h"
#include "picture/interchange/binary_string.h"
#include "picture/interchange/memory_blocks.h"
#include "tests/support/levels.h"
#include "tests/support/plain_pictures.h"
#include "tests/support/random.h"

namespace {

// Each byte is bits 7 to 14 of one draw. The tests use these bytes both as pixels to convert and
// as the old contents of a destination, so that a byte written or skipped by mistake stands out.
std::vector<uint8_t> RandomBytes(size_t n, uint32_t stream) {
    Random random(stream);
    std::vector<uint8_t> v(n);
    for (uint8_t& b : v) b = uint8_t(random.next() >> 7);
    return v;
}

// A pin holds while it lives, never above what the processor has, and gives
// back the level before it when its scope ends.
TEST(ProcessorLevels, PinsNestAndRestore) {
    const Level best = ProcessorLevel();
    ASSERT_EQ(best, LevelInUse()) << "a pin was left behind by an earlier test";
    {
        PinLevel outer(Level::Sse2);
        EXPECT_EQ(Level::Sse2, LevelInUse());
        {
            // The inner pin replaces the outer one instead of being held down by it: with Sse2
            // pinned outside, asking for Avx512 gives the processor's own best level. That is why
            // best is read before any pin is made.
            PinLevel inner(Level::Avx512);
            EXPECT_EQ(best, LevelInUse());
        }
        EXPECT_EQ(Level::Sse2, LevelInUse());
    }
    EXPECT_EQ(best, LevelInUse());
}

// Each conversion at every level: SSSE3 shuffles where the processor has
// them, SSE2 alone below.
TEST(RowConversion, MatchesPackColorForEveryCountAndAlignment) {
    // The longest row takes 3 * 70 = 210 bytes and an odd start one more, which leaves 15 bytes of
    // the 226 behind the last pixel.
    const std::vector<uint8_t> rgb = RandomBytes(3 * 70 + 16, 7);
    AtEveryLevel({Level::Ssse3}, [&](Level) {
        for (int32_t count = 0; count <= 70; ++count)
            for (int shift = 0; shift < 4; ++shift)
                for (int variant = 0; variant < 5; ++variant) {
                    // The row starts shift words in and has at least five spare words behind it,
                    // all holding the marker. Each shift moves the destination by 4 bytes, so the
                    // four of them cover every word position within 16 bytes, while the source
                    // alternates between an even and an odd start.
                    std::vector<uint32_t> out(count + 8, 0xDEADBEEF);
                    uint32_t* at = out.data() + shift;
                    const uint8_t* in = rgb.data() + (shift & 1);
                    uint32_t flip = 0;
                    switch (variant) {
                        case 0: RgbRowToWords(in, at, count); break;
                        case 1: RgbRowToWordsReversed(in, at, count); break;
                        case 2: RgbRowToWordsStreamed(in, at, count); break;
                        case 3: RgbRowToWordsReversedStreamed(in, at, count); break;
                        // Inversion is checked by flipping the low 24 bits of the expected word;
                        // its top byte must stay as PackColor gives it.
                        default: RgbRowToInvertedWordsStreamed(in, at, count), flip = 0xFFFFFF; break;
                    }
                    for (int32_t i = 0; i < count; ++i) {
                        // The reversed variants put source pixel i at count - 1 - i: in a row of
                        // 5, pixel 0 lands in word 4.
                        const int32_t j = variant == 1 || variant == 3 ? count - 1 - i : i;
                        ASSERT_EQ(PackColor(in + 3 * i) ^ flip, at[j]) << "count " << count << " variant " << variant;
                    }
                    // The words around the row must still hold the marker. With count 5 and shift
                    // 3 these are words 0 to 2 and 8 to 12 of 13, so a path that rounds its last
                    // step up to a whole vector fails here. With count 0 every word is checked.
                    for (int i = 0; i < shift; ++i) ASSERT_EQ(0xDEADBEEFu, out[i]);
                    for (size_t i = shift + count; i < out.size(); ++i) ASSERT_EQ(0xDEADBEEFu, out[i]);
                }
    });
}

// The plain per-pixel export and import every layout is defined by.
void ExportPlain(const PictureReader& source, uint8_t* d, const ByteLayout& l, int32_t alpha) {
    // The unsigned comparison rejects both sides of the range at once: -1 turns into 4294967295,
    // so it leaves the alpha bytes as they were, just as 256 does.
    const bool writeAlpha = l.alpha >= 0 && uint32_t(alpha) <= 255;
    ptrdiff_t at = 0;
    for (int32_t y = 0; y < source.height; ++y)
        for (int32_t x = 0; x < source.width; ++x, at += l.stride) {
            // Source rows are found through rowBytes, which may be more than 3 * width, while the
            // destination offset runs on from row to row without a gap.
            const uint8_t* rgb = source.base + y * source.rowBytes + 3 * x;
            // A negative offset means the layout has no place for that channel, and nothing is
            // written for it.
            if (l.red >= 0) d[at + l.red] = rgb[0];
            if (l.green >= 0) d[at + l.green] = rgb[1];
            if (l.blue >= 0) d[at + l.blue] = rgb[2];
            if (writeAlpha) d[at + l.alpha] = uint8_t(alpha);
        }
}

// Needs red, green and blue offsets that are not negative, since unlike the export it does not
// test them; they may name the same byte. The vector must already hold w * h words, because they
// are assigned by index. Alpha is not read.
void ImportPlain(const uint8_t* s, const ByteLayout& l, std::vector<uint32_t>* out, int32_t w, int32_t h) {
    ptrdiff_t at = 0;
    for (int32_t i = 0; i < w * h; ++i, at += l.stride)
        (*out)[i] = PackColor(s[at + l.red], s[at + l.green], s[at + l.blue]);
}

// Widths either side of each path's step: the four pixels of an SSE2 slot
// step (a middle one reads a byte either side), the sixteen of the shuffles
// and of grey.
const int32_t kInterchangeSizes[][2] = {{1, 1},   {3, 5},    {4, 4},    {5, 17},   {15, 2},  {16, 3},
                                        {17, 33}, {31, 2},   {32, 1},   {33, 3},   {47, 2},  {48, 2},
                                        {49, 1},  {67, 130}, {300, 19}, {257, 35}, {16, 256}};

// One layout to try. The name serves only the failure messages, and alpha matters only to exports:
// a value outside 0 to 255 asks for the alpha bytes to be kept.
struct LayoutCase {
    const char* name;
    ByteLayout layout;
    int32_t alpha;
};

std::vector<LayoutCase> ExportLayouts() {
    std::vector<LayoutCase> cases = {
        {"RGB", RGBLayout(), -1},
        {"ARGB little-endian, alpha 255", ARGBLayout(true), 255},
        {"ARGB little-endian, alpha kept", ARGBLayout(true), 256},
        {"ARGB big-endian, alpha 7", ARGBLayout(false), 7},
        {"ARGB big-endian, alpha kept", ARGBLayout(false), -1},
    };
    const Channel channels[] = {Channel::Red, Channel::Green, Channel::Blue};
    // Adds 18 cases to the five above. They share one name, so a failure is told apart by the
    // stride in its message.
    for (Channel c : channels)
        for (int32_t size : {0, 1, 2, 3, 4, 5}) cases.push_back({"one channel", ChannelLayout(c, size), -1});
    return cases;
}

// Both exports start from the same random bytes and the whole buffers are compared. This checks
// the converted pixels and also that skipped channels, kept alpha and the bytes around the block
// are left alone.
TEST(InterchangePaths, ExportMatchesThePlainLoop) {
    Random seeds(5);
    AtEveryLevel({Level::Ssse3}, [&](Level level) {
        for (const auto& size : kInterchangeSizes) {
            const int32_t w = size[0], h = size[1];
            PlainPicture source(w, h);
            source.fillRandom(seeds.next());
            for (const LayoutCase& c : ExportLayouts())
                for (int32_t offset = 0; offset < 4; ++offset) {
                    // A stride of 0 or less is counted as one byte per pixel. The 8 extra bytes
                    // cover the largest offset and leave at least five behind the block: 3x5
                    // pixels at stride 4 take 60 of 68 bytes, and at offset 3 bytes 63 to 67 must
                    // not change.
                    const size_t bytes = size_t(w) * h * (c.layout.stride > 0 ? c.layout.stride : 1) + 8;
                    std::vector<uint8_t> fast = RandomBytes(bytes, seeds.next()), plain = fast;
                    ExportPixels(source.reader, fast.data() + offset, c.layout, c.alpha);
                    ExportPlain(source.reader, plain.data() + offset, c.layout, c.alpha);
                    ASSERT_EQ(plain, fast) << LevelName(level) << " " << c.name << " stride " << c.layout.stride
                                           << " offset " << offset << " " << w << "x" << h;
                }
        }
    });
}

// Blocks big enough to be written past the cache, at an offset that lets
// the slots reach 16-byte boundaries (the row length steps them through
// every phase) and at one that never does.  RGB rows are copied one by one
// from padded reader rows (width 1031) and as one run from unpadded ones.
TEST(InterchangePaths, LargeExportMatchesThePlainLoop) {
    const LayoutCase cases[] = {{"RGB", RGBLayout(), -1},
                                {"ARGB little-endian, alpha 255", ARGBLayout(true), 255},
                                {"ARGB big-endian, alpha 7", ARGBLayout(false), 7},
                                {"ARGB little-endian, alpha kept", ARGBLayout(true), -1}};
    Random seeds(41);
    for (const int32_t w : {1031, 1032}) {
        // At 1031 pixels a row this makes 4,330,200 bytes of RGB, or 5,773,600 at four bytes a
        // pixel.
        const int32_t h = 1400;
        PlainPicture source(w, h);
        source.fillRandom(77);
        AtEveryLevel({Level::Ssse3}, [&](Level level) {
            for (const LayoutCase& c : cases)
                for (int32_t offset : {0, 1}) {
                    // Sized for four bytes a pixel whatever the layout, so for RGB more than a
                    // quarter of the buffer lies behind the block and must keep its random bytes.
                    std::vector<uint8_t> fast = RandomBytes(size_t(4) * w * h + 8, seeds.next()), plain = fast;
                    ExportPixels(source.reader, fast.data() + offset, c.layout, c.alpha);
                    ExportPlain(source.reader, plain.data() + offset, c.layout, c.alpha);
                    ASSERT_TRUE(plain == fast)
                        << LevelName(level) << " " << c.name << " offset " << offset << " " << w << "x" << h;
                }
        });
    }
}

// Each block is imported by both routines and compared pixel by pixel. A failed ASSERT leaves only
// the lambda, not the whole test.
TEST(InterchangePaths, ImportMatchesThePlainLoop) {
    Random seeds(11);
    std::vector<LayoutCase> cases = {{"RGB", RGBLayout(), 0},
                                     {"ARGB little-endian", ARGBLayout(true), 0},
                                     {"ARGB big-endian", ARGBLayout(false), 0}};
    for (int32_t size : {0, 1, 2, 3, 4, 5}) cases.push_back({"grey", ChannelLayout(Channel::Grey, size), 0});
    AtEveryLevel({Level::Ssse3}, [&](Level level) {
        for (const auto& size : kInterchangeSizes) {
            const int32_t w = size[0], h = size[1];
            for (const LayoutCase& c : cases)
                for (int32_t offset = 0; offset < 4; ++offset) {
                    const std::vector<uint8_t> block =
                        RandomBytes(size_t(w) * h * (c.layout.stride > 0 ? c.layout.stride : 1) + 8, seeds.next());
                    PlainResult result(w, h);
                    ImportPixels(block.data() + offset, c.layout, result.writer);
                    std::vector<uint32_t> plain(size_t(w) * h);
                    ImportPlain(block.data() + offset, c.layout, &plain, w, h);
                    for (int32_t y = 0; y < h; ++y)
                        for (int32_t x = 0; x < w; ++x)
                            ASSERT_EQ(plain[size_t(y) * w + x], result.pixel(x, y))
                                << LevelName(level) << " " << c.name << " stride " << c.layout.stride << " offset "
                                << offset << " " << w << "x" << h;
                    // The loops above look only at the w by h pixels, so they cannot notice a
                    // write beyond the last row.
                    EXPECT_TRUE(result.spareRowUntouched());
                }
        }
    });
}

TEST(InterchangePaths, BinaryPixelsMatchThePlainLoop) {
    Random seeds(23);
    AtEveryLevel({Level::Ssse3}, [&](Level level) {
        for (const auto& size : kInterchangeSizes) {
            const int32_t w = size[0], h = size[1];
            for (int32_t offset = 0; offset < 4; ++offset) {
                // Unlike the import blocks this one has no spare bytes at the end: the last pixel
                // ends where the vector does, so reading further would leave the allocation's
                // contents. A 1x1 picture at offset 0 has just three bytes.
                const std::vector<uint8_t> bytes = RandomBytes(size_t(3) * w * h + offset, seeds.next());
                const uint8_t* pixels = bytes.data() + offset;
                PlainResult result(w, h);
                ReadBinaryPixels(pixels, result.writer);
                for (int32_t y = 0; y < h; ++y)
                    for (int32_t x = 0; x < w; ++x)
                        ASSERT_EQ(PackColor(&pixels[3 * (size_t(y) * w + x)]), result.pixel(x, y))
                            << LevelName(level) << " offset " << offset << " " << w << "x" << h;
                EXPECT_TRUE(result.spareRowUntouched());
            }
        }
    });
}

}  // namespace
