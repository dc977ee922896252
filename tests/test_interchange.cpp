/*
 * Checks the copying of pixels between pictures and raw memory blocks at two levels. The first
 * group of tests calls the kernels ExportPixels, ImportPixels and LayoutFits directly on plain
 * pictures. The second loads the plugin into an emulated host and reaches the same work by method
 * and function name, with arguments wrapped in Value. The copying kernels are given no block size,
 * so the fit has to be settled before they run; at the host level a refusal shows as false from an
 * export and nil from an import. Objects obtained from the host have to be released before a test
 * ends.
 */
#include <gtest/gtest.h>

#include <stdint.h>

#include <vector>

#include "picture/interchange/memory_blocks.h"
#include "tests/support/plain_pictures.h"

namespace {

// A written byte that happened to equal this marker would pass as untouched, so alpha values and
// expected samples should differ from it.
const uint8_t kUntouched = 0xAB;

// A block filled with a marker byte, so every byte a kernel leaves shows.
std::vector<uint8_t> MarkedBlock(size_t size) { return std::vector<uint8_t>(size, kUntouched); }

// The channel positions are spelled out by hand beside the layout, so the expected bytes do not
// come from the ByteLayout being tested.
struct LayoutCase {
    const char* name;
    ByteLayout layout;
    int redAt, greenAt, blueAt, alphaAt;  // byte of each channel in a pixel's slot; -1 none
};

// Little-endian ARGB is the number 0xAARRGGBB stored lowest byte first, hence blue at 0 and alpha
// at 3. Big-endian stores the same number from the top, hence alpha at 0 and blue at 3.
const LayoutCase kLayouts[] = {
    {"RGB", RGBLayout(), 0, 1, 2, -1},
    {"ARGB little-endian", ARGBLayout(true), 2, 1, 0, 3},
    {"ARGB big-endian", ARGBLayout(false), 1, 2, 3, 0},
};

TEST(MemoryBlockKernels, ExportPutsEachChannelAtItsByteAndImportReadsItBack) {
    // Unequal sides make swapped axes show, and the offset leaves two bytes in front of the pixels
    // to watch.
    const int w = 5, h = 3, offset = 2;
    PlainPicture source(w, h);
    source.fillNumbered();  // row padding 0xEE: rows stepped by 3 * width would show
    for (const LayoutCase& c : kLayouts) {
        SCOPED_TRACE(c.name);
        const ByteLayout& l = c.layout;
        // Four spare bytes behind the last pixel catch an overrun. For RGB the block is 2 + 15 * 3
        // + 4 = 51 bytes, for ARGB 2 + 15 * 4 + 4 = 66.
        std::vector<uint8_t> block = MarkedBlock(offset + w * h * l.stride + 4);
        ExportPixels(source.reader, block.data() + offset, l, 0x5A);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                // Pixels lie in the block row after row with no padding, unlike in the source
                // picture. Pixel (2, 1) is number 1 * 5 + 2 = 7, so in RGB its slot starts at byte
                // 2 + 7 * 3 = 23.
                const uint8_t* slot = block.data() + offset + (y * w + x) * l.stride;
                const uint32_t col = source.color(x, y);
                EXPECT_EQ(slot[c.redAt], uint8_t(col >> 16));
                EXPECT_EQ(slot[c.greenAt], uint8_t(col >> 8));
                EXPECT_EQ(slot[c.blueAt], uint8_t(col));
                // Without this guard the -1 of RGB would index the byte before the slot.
                if (c.alphaAt >= 0) {
                    EXPECT_EQ(slot[c.alphaAt], 0x5A);
                }
            }
        for (int i = 0; i < offset; ++i) EXPECT_EQ(block[i], kUntouched);
        for (size_t i = offset + w * h * l.stride; i < block.size(); ++i) EXPECT_EQ(block[i], kUntouched);

        PlainResult back(w, h);
        ImportPixels(block.data() + offset, l, back.writer);
        // ASSERT leaves the test at the first wrong pixel, since one wrong channel would otherwise
        // be reported for the whole picture.
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) ASSERT_EQ(back.pixel(x, y), source.color(x, y)) << x << "," << y;
        // For the ARGB layouts the block holds 0x5A as alpha here, so a copied alpha would show as
        // a non-zero fourth byte.
        EXPECT_TRUE(back.fourthBytesZero());  // alpha is ignored on import
        EXPECT_TRUE(back.spareRowUntouched());
    }
}

TEST(MemoryBlockKernels, AlphaIsWrittenOnlyForZeroTo255TakenAsUnsigned) {
    PlainPicture source(2, 2);
    source.fillNumbered();
    // Cut down to a byte, 256 would be written as 0 and -1 as 255. Taken as unsigned, -1 and
    // INT32_MIN become 4294967295 and 2147483648, so a single comparison with 255 turns away
    // negative and oversized values alike.
    const struct {
        int32_t alpha;
        int expected;  // -1: the byte stays as it was
    } kAlphas[] = {{0, 0}, {255, 255}, {256, -1}, {-1, -1}, {INT32_MIN, -1}};
    for (bool little : {true, false})
        for (auto a : kAlphas) {
            SCOPED_TRACE(testing::Message() << "little " << little << " alpha " << a.alpha);
            const ByteLayout l = ARGBLayout(little);
            std::vector<uint8_t> block = MarkedBlock(16);
            ExportPixels(source.reader, block.data(), l, a.alpha);
            // The four alphas sit one per 4-byte slot. The marker stays where the value was out of
            // range.
            for (int i = 0; i < 4; ++i) EXPECT_EQ(block[4 * i + l.alpha], a.expected < 0 ? kUntouched : a.expected);
        }
}

// Each pass has to leave the bytes of the earlier ones alone, or the blocks would differ. With a
// step of 3, red fills bytes 0, 3 up to 15, green 1 up to 16 and blue 2 up to 17, which together
// cover all 18.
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
        // Four bytes belong to each pixel and the red one is at position 1 of each group. Byte 9
        // falls to pixel 2, which in a picture two wide is column 0 of row 1. Red lands at 1, 5, 9
        // and 13.
        const int pixel = i / 4;
        const uint8_t expected = i % 4 == 1 ? uint8_t(source.color(pixel % 2, pixel / 2) >> 16) : kUntouched;
        EXPECT_EQ(block[i], expected) << i;
    }
}

TEST(MemoryBlockKernels, GreyImportWithoutGapGivesOneGreyLevel) {
    // The neighbours of 0x42 differ from it, so a read that moved off the one byte would show.
    const uint8_t bytes[] = {0x11, 0x42, 0x99};
    PlainResult grey(3, 2);
    // With a step of 0 each pixel reads the same byte, so one byte is enough for a picture of any
    // size.
    ImportPixels(bytes + 1, ChannelLayout(Channel::Grey, 0), grey.writer);
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 3; ++x) EXPECT_EQ(grey.pixel(x, y), 0x424242u);

    // With a step of 2 the pixels read bytes 0 and 2 and skip 0x42.
    PlainResult spaced(2, 1);
    ImportPixels(bytes, ChannelLayout(Channel::Grey, 2), spaced.writer);
    EXPECT_EQ(spaced.pixel(0, 0), 0x111111u);
    EXPECT_EQ(spaced.pixel(1, 0), 0x999999u);
}

TEST(MemoryBlockKernels, LayoutFitsOnlyWhenTheLastTouchedByteIsInside) {
    // kMax squared is still just below 2 to the 62nd, but the gap as a third factor takes it near
    // 2 to the 93rd.
    const int32_t kMax = INT32_MAX;
    // The last byte touched is offset + (pixels - 1) * step + the highest byte used in a slot, and
    // it must be below the size. RGB at 4 by 3 ends at 11 * 3 + 2 = 35, so 36 fits and 35 does
    // not. A channel with gap 4 from offset 1 ends at 1 + 2 * 4 = 9 and needs 10 bytes. A negative
    // gap is refused even where the bytes would lie inside, and a picture without pixels touches
    // nothing and fits an empty block.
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
    for (const auto& c : kCases) EXPECT_EQ(LayoutFits(c.layout, c.offset, c.width, c.height, c.size), c.fits) << c.name;
}

}  // namespace

#include "testhost/testhost.h"
#include "tests/support/plugin_fixture.h"

namespace {

using th::Value;

// A fresh host with the picture plugin loaded; the ledger must end clean.
class MemoryBlockCalls : public PictureTest {
protected:
    // A picture whose every pixel differs; width and height odd and unequal.
    REALpicture Numbered(int w, int h, th::Storage storage = th::Storage::Drawable) {
        std::vector<uint32_t> pixels;
        // The factor is odd, so its multiples stay distinct within 24 bits up to 2 to the 24th
        // pixels, and the XOR with a constant keeps them so. The first pixel is 0x010203 ^
        // 0x80C040 = 0x81C243.
        for (int i = 0; i < w * h; ++i) pixels.push_back((0x010203u * uint32_t(i + 1) ^ 0x80C040u) & 0xFFFFFF);
        return host.makePicture(w, h, pixels, storage);
    }
};

// Pairs an export method with the import that undoes it. The import's extra arguments follow the
// block, offset, width and height.
struct ExportCase {
    const char* name;
    const char* method;
    std::vector<Value> extra;  // after the block and the offset
    const char* import;
    std::vector<Value> importExtra;
    int bytesPerPixel;
};

// The boolean chooses the byte order and must match between export and import. The integer is the
// alpha to write, which the import has no argument for.
const ExportCase kRoundTrips[] = {
    {"RGB", "CopyRGBtoMemoryblockKRV", {}, "MemoryblockRGBtoPictureKRV", {}, 3},
    {"ARGB little",
     "CopyARGBtoMemoryblockKRV",
     {Value::boolean(true), Value::integer(255)},
     "MemoryblockARGBtoPictureKRV",
     {Value::boolean(true)},
     4},
    {"ARGB big",
     "CopyARGBtoMemoryblockKRV",
     {Value::boolean(false), Value::integer(255)},
     "MemoryblockARGBtoPictureKRV",
     {Value::boolean(false)},
     4},
};

// Puts the arguments common to a call before those of the case. It builds a new list, so the
// shared tables stay as they are for the next round.
std::vector<Value> Args(std::initializer_list<Value> first, const std::vector<Value>& rest) {
    std::vector<Value> all(first);
    all.insert(all.end(), rest.begin(), rest.end());
    return all;
}

TEST_F(MemoryBlockCalls, ExportThenImportGivesThePictureBackInEveryLayout) {
    const int w = 5, h = 3, offset = 3;
    for (th::Storage storage : {th::Storage::Drawable, th::Storage::Memory})
        for (const ExportCase& c : kRoundTrips) {
            SCOPED_TRACE(testing::Message() << c.name << (storage == th::Storage::Memory ? " memory" : " drawable"));
            REALpicture source = Numbered(w, h, storage);
            // The block has no byte to spare, 3 + 45 = 48 for RGB and 3 + 60 = 63 for ARGB, so a
            // size check that is too strict fails here.
            REALmemoryBlock block = host.makeMemoryBlock(offset + c.bytesPerPixel * w * h);
            Value copied =
                host.callMethod(source, c.method, Args({Value::memoryBlock(block), Value::integer(offset)}, c.extra));
            EXPECT_TRUE(copied.asBoolean());
            // Byte order: the first pixel's bytes as the layout table says.
            const uint32_t first = host.pixels(source)[0];
            const uint8_t* p = host.data(block) + offset;
            // The RGB case has no extra arguments, so it has to be sorted out before extra[0] is
            // read.
            if (c.bytesPerPixel == 3) {
                EXPECT_EQ(PackColor(p), first);
            } else if (c.extra[0].asBoolean()) {
                EXPECT_EQ(PackColor(p[2], p[1], p[0]), first);
                EXPECT_EQ(p[3], 255);
            } else {
                EXPECT_EQ(p[0], 255);
                EXPECT_EQ(PackColor(p[1], p[2], p[3]), first);
            }
            Value back = host.callGlobal(c.import, Args({Value::memoryBlock(block), Value::integer(offset),
                                                         Value::integer(w), Value::integer(h)},
                                                        c.importExtra));
            // The lines below use the picture, so a nil result has to end the test here.
            ASSERT_FALSE(back.isNil());
            EXPECT_EQ(host.width(back.asPicture()), w);
            EXPECT_EQ(host.height(back.asPicture()), h);
            EXPECT_EQ(host.pixels(back.asPicture()), host.pixels(source));
            // One reference means the caller holds the only one, and the single release below
            // gives the picture up.
            EXPECT_EQ(host.refCount(back.asPicture()), 1);
            host.release(back.asPicture());
            host.release(block);
            host.release(source);
        }
}

TEST_F(MemoryBlockCalls, ChannelExportsAndGreyImportThroughTheHost) {
    REALpicture source = Numbered(3, 5);
    // Fifteen pixels of three bytes fill 45 exactly; the last blue sample lands at 2 + 14 * 3 =
    // 44, the final byte.
    REALmemoryBlock rgb = host.makeMemoryBlock(45), channels = host.makeMemoryBlock(45);
    EXPECT_TRUE(
        host.callMethod(source, "CopyRGBtoMemoryblockKRV", {Value::memoryBlock(rgb), Value::integer(0)}).asBoolean());
    const char* methods[] = {"CopyRtoMemoryblockKRV", "CopyGtoMemoryblockKRV", "CopyBtoMemoryblockKRV"};
    for (int offset = 0; offset < 3; ++offset)
        EXPECT_TRUE(host.callMethod(source, methods[offset],
                                    {Value::memoryBlock(channels), Value::integer(offset), Value::integer(3)})
                        .asBoolean());
    EXPECT_EQ(host.bytes(channels), host.bytes(rgb));

    // Grey: the green samples, 3 bytes apart from offset 1.
    Value grey = host.callGlobal(
        "MemoryblockGrayToPictureKRV",
        {Value::memoryBlock(rgb), Value::integer(1), Value::integer(3), Value::integer(5), Value::integer(3)});
    ASSERT_FALSE(grey.isNil());
    const std::vector<uint32_t> in = host.pixels(source), out = host.pixels(grey.asPicture());
    // Multiplying a byte by 0x010101 repeats it in all three channels, so a green of 0x42 gives
    // 0x424242.
    for (size_t i = 0; i < in.size(); ++i) EXPECT_EQ(out[i], ((in[i] >> 8) & 0xFF) * 0x010101u) << i;
    host.release(grey.asPicture());
    host.release(rgb);
    host.release(channels);
    host.release(source);
}

TEST_F(MemoryBlockCalls, BlocksTooSmallOrOfUnknownSizeAreRefusedUntouched) {
    REALpicture source = Numbered(3, 2);  // 6 pixels
    // Six RGB pixels need 18 bytes and six ARGB pixels 24. Red with gap 4 from offset 2 ends at
    // byte 2 + 5 * 4 = 22, which a block of 22 lacks. The negative gap would walk from byte 20
    // down to 0, inside the 64 bytes, and is refused all the same.
    const struct {
        const char* name;
        const char* method;
        int32_t offset;
        std::vector<Value> extra;
        int32_t size;  // -1: a view whose size the host cannot tell
    } kCases[] = {
        {"RGB one short", "CopyRGBtoMemoryblockKRV", 0, {}, 17},
        {"RGB offset pushes past", "CopyRGBtoMemoryblockKRV", 1, {}, 18},
        {"RGB negative offset", "CopyRGBtoMemoryblockKRV", -1, {}, 64},
        {"RGB view", "CopyRGBtoMemoryblockKRV", 0, {}, -1},
        {"ARGB one short", "CopyARGBtoMemoryblockKRV", 0, {Value::boolean(true), Value::integer(7)}, 23},
        {"ARGB view", "CopyARGBtoMemoryblockKRV", 0, {Value::boolean(false), Value::integer(7)}, -1},
        {"R gap one short", "CopyRtoMemoryblockKRV", 2, {Value::integer(4)}, 2 + 5 * 4},
        {"G negative gap", "CopyGtoMemoryblockKRV", 20, {Value::integer(-4)}, 64},
        {"B view", "CopyBtoMemoryblockKRV", 0, {Value::integer(1)}, -1},
    };
    // The views share this buffer and it must outlive them. It is filled with the marker, so a
    // write through a view shows in the comparison after the loop.
    std::vector<uint8_t> backing(64, kUntouched);
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        REALmemoryBlock block = c.size < 0 ? host.makeMemoryView(backing.data())
                                           : host.makeMemoryBlock(std::vector<uint8_t>(c.size, kUntouched));
        Value copied =
            host.callMethod(source, c.method, Args({Value::memoryBlock(block), Value::integer(c.offset)}, c.extra));
        EXPECT_FALSE(copied.asBoolean());
        // Only blocks of known size are compared here.
        if (c.size >= 0) {
            EXPECT_EQ(host.bytes(block), std::vector<uint8_t>(c.size, kUntouched));
        }
        host.release(block);
    }
    EXPECT_EQ(backing, std::vector<uint8_t>(64, kUntouched));
    EXPECT_FALSE(host.callMethod(source, "CopyRGBtoMemoryblockKRV", {Value::nil(), Value::integer(0)}).asBoolean());
    host.release(source);
}

TEST_F(MemoryBlockCalls, ImportsRefuseBadArgumentsAndShortBlocks) {
    REALmemoryBlock block = host.makeMemoryBlock(std::vector<uint8_t>(24, 0x40));
    std::vector<uint8_t> backing(64, 0x40);
    REALmemoryBlock view = host.makeMemoryView(backing.data());
    const Value mb = Value::memoryBlock(block);
    // The block's 24 bytes hold eight RGB pixels or six ARGB ones. RGB at 4 by 2 fills it, so an
    // offset of 1 already needs 25. Grey from offset 1 with gap 8 would end at 1 + 3 * 8 = 25,
    // past the last byte at 23. The negative gap would read bytes 23 and 22, both inside, and
    // still gives nil.
    const struct {
        const char* name;
        const char* function;
        std::vector<Value> args;
    } kCases[] = {
        {"RGB one row too many",
         "MemoryblockRGBtoPictureKRV",
         {mb, Value::integer(0), Value::integer(4), Value::integer(3)}},
        {"RGB offset", "MemoryblockRGBtoPictureKRV", {mb, Value::integer(1), Value::integer(4), Value::integer(2)}},
        {"RGB width 0", "MemoryblockRGBtoPictureKRV", {mb, Value::integer(0), Value::integer(0), Value::integer(1)}},
        {"RGB height -1", "MemoryblockRGBtoPictureKRV", {mb, Value::integer(0), Value::integer(1), Value::integer(-1)}},
        {"RGB negative offset",
         "MemoryblockRGBtoPictureKRV",
         {mb, Value::integer(-1), Value::integer(1), Value::integer(1)}},
        {"RGB nil block",
         "MemoryblockRGBtoPictureKRV",
         {Value::nil(), Value::integer(0), Value::integer(1), Value::integer(1)}},
        {"RGB view",
         "MemoryblockRGBtoPictureKRV",
         {Value::memoryBlock(view), Value::integer(0), Value::integer(1), Value::integer(1)}},
        {"ARGB one pixel short",
         "MemoryblockARGBtoPictureKRV",
         {mb, Value::integer(0), Value::integer(7), Value::integer(1), Value::boolean(true)}},
        {"grey gap reaches past",
         "MemoryblockGrayToPictureKRV",
         {mb, Value::integer(1), Value::integer(2), Value::integer(2), Value::integer(8)}},
        {"grey negative gap",
         "MemoryblockGrayToPictureKRV",
         {mb, Value::integer(23), Value::integer(2), Value::integer(1), Value::integer(-1)}},
        {"grey offset at the end",
         "MemoryblockGrayToPictureKRV",
         {mb, Value::integer(24), Value::integer(1), Value::integer(1), Value::integer(0)}},
    };
    for (const auto& c : kCases) EXPECT_TRUE(host.callGlobal(c.function, c.args).isNil()) << c.name;

    // The same calls one step back inside the block succeed.
    Value rgb =
        host.callGlobal("MemoryblockRGBtoPictureKRV", {mb, Value::integer(0), Value::integer(4), Value::integer(2)});
    // Byte 23 is the last of the block, and with gap 0 all 20 pixels read it, so this passes where
    // offset 24 was refused.
    Value grey = host.callGlobal("MemoryblockGrayToPictureKRV",
                                 {mb, Value::integer(23), Value::integer(5), Value::integer(4), Value::integer(0)});
    ASSERT_FALSE(rgb.isNil());
    ASSERT_FALSE(grey.isNil());
    EXPECT_EQ(host.pixels(grey.asPicture()), std::vector<uint32_t>(20, 0x404040u));
    host.release(rgb.asPicture());
    host.release(grey.asPicture());
    host.release(view);
    host.release(block);
}

TEST_F(MemoryBlockCalls, AHostThatCannotTellSizesGetsNothingDone) {
    // Set before the first call, so no export or import in this test can learn a block's size.
    host.setFault("memoryBlockGetSize", th::Fault::Missing);
    REALpicture source = Numbered(1, 1);
    // Sixteen bytes are ample for the three that one RGB pixel needs, so the refusals below come
    // from the unknown size and not from a short block.
    REALmemoryBlock block = host.makeMemoryBlock(std::vector<uint8_t>(16, kUntouched));
    EXPECT_FALSE(
        host.callMethod(source, "CopyRGBtoMemoryblockKRV", {Value::memoryBlock(block), Value::integer(0)}).asBoolean());
    EXPECT_TRUE(host.callGlobal("MemoryblockRGBtoPictureKRV",
                                {Value::memoryBlock(block), Value::integer(0), Value::integer(1), Value::integer(1)})
                    .isNil());
    EXPECT_EQ(host.bytes(block), std::vector<uint8_t>(16, kUntouched));
    host.release(block);
    host.release(source);
}

}  // namespace
