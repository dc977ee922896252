// Every call that reads or writes a caller's MemoryBlock, with blocks of
// exactly the size its layout needs and one byte short, on every picture size
// whose rows run the vector groups and their tails.  The host ends each block
// against an inaccessible page, so one byte touched beyond it faults here.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "testhost/testhost.h"

namespace {

using th::Value;

// Where a call puts or finds each channel. Stride is the distance between pixel slots and span the
// bytes needed in the last one, so with stride 4 and span 1 a block may end one byte into its last
// slot.
struct Layout {
    const char* name;
    const char* call;
    std::vector<Value> extra;  // after (block, offset) or (block, offset, width, height)
    int stride, span;
    int red, green, blue;  // byte of each channel in a pixel's slot; -1: not there
    int alphaByte = -1, alpha = 0;
};

// In the little-endian ARGB rows a slot holds blue, green, red, alpha; in the big-endian rows
// alpha, red, green, blue. The last number repeats the alpha passed in extra, as the value to
// expect there.
const Layout kExports[] = {
    {"RGB", "CopyRGBtoMemoryblockKRV", {}, 3, 3, 0, 1, 2},
    {"ARGB little", "CopyARGBtoMemoryblockKRV", {Value::boolean(true), Value::integer(200)}, 4, 4, 2, 1, 0, 3, 200},
    {"ARGB big", "CopyARGBtoMemoryblockKRV", {Value::boolean(false), Value::integer(7)}, 4, 4, 1, 2, 3, 0, 7},
    {"R 1", "CopyRtoMemoryblockKRV", {Value::integer(1)}, 1, 1, 0, -1, -1},
    {"R 2", "CopyRtoMemoryblockKRV", {Value::integer(2)}, 2, 1, 0, -1, -1},
    {"R 3", "CopyRtoMemoryblockKRV", {Value::integer(3)}, 3, 1, 0, -1, -1},
    {"R 4", "CopyRtoMemoryblockKRV", {Value::integer(4)}, 4, 1, 0, -1, -1},
    {"G 4", "CopyGtoMemoryblockKRV", {Value::integer(4)}, 4, 1, -1, 0, -1},
    {"B 3", "CopyBtoMemoryblockKRV", {Value::integer(3)}, 3, 1, -1, -1, 0},
};

// Grey rows point all three channels at the same byte, so 0x0F is expected as 0x0F0F0F. The ARGB
// rows leave alphaByte at -1, because alpha plays no part in the expected pixels.
const Layout kImports[] = {
    {"RGB", "MemoryblockRGBtoPictureKRV", {}, 3, 3, 0, 1, 2},
    {"ARGB little", "MemoryblockARGBtoPictureKRV", {Value::boolean(true)}, 4, 4, 2, 1, 0},
    {"ARGB big", "MemoryblockARGBtoPictureKRV", {Value::boolean(false)}, 4, 4, 1, 2, 3},
    {"grey 1", "MemoryblockGrayToPictureKRV", {Value::integer(1)}, 1, 1, 0, 0, 0},
    {"grey 2", "MemoryblockGrayToPictureKRV", {Value::integer(2)}, 2, 1, 0, 0, 0},
    {"grey 3", "MemoryblockGrayToPictureKRV", {Value::integer(3)}, 3, 1, 0, 0, 0},
    {"grey 4", "MemoryblockGrayToPictureKRV", {Value::integer(4)}, 4, 1, 0, 0, 0},
};

// Rows follow each other without padding, so only the pixel count matters. For offset 2, 3 x 2
// pixels, stride 4 and span 1 this is 2 + 5 * 4 + 1 = 23. The smallest result is 1, which makes
// the short block empty.
int Needed(const Layout& l, int offset, int w, int h) { return offset + (w * h - 1) * l.stride + l.span; }

// The first list is taken by value and extended, so the shared layout tables stay unchanged.
std::vector<Value> Args(std::vector<Value> first, const std::vector<Value>& rest) {
    first.insert(first.end(), rest.begin(), rest.end());
    return first;
}

// Widths 1 to 70 cover every vector group and tail; under memcheck a sample
// of them (KRV_WIDTH_STEP) keeps the run short.
int WidthStep() {
    // Unset, non-numeric, zero and negative values all fall back to 1, since a step below 1 would
    // keep the width loops from ending. A step of 10 gives widths 1, 11, 21 and so on to 61.
    const char* step = getenv("KRV_WIDTH_STEP");
    return step && atoi(step) > 0 ? atoi(step) : 1;
}

// One host per processor level: a plugin takes its level when it loads.
class CallerBuffers : public ::testing::TestWithParam<bool> {
protected:
    void SetUp() override {
        host.setKeepToSse2(GetParam());
        host.load(KRV_PICTURE_PLUGIN);
        // Without the guard pages a read past a block could go unnoticed, so the test does not go
        // on without them.
        ASSERT_TRUE(host.guardPages());
    }
    void TearDown() override {
        EXPECT_EQ("", host.ledger().errorText());
        // Compared with an empty snapshot, so whatever is still held counts, including anything
        // taken while the plugin loaded.
        EXPECT_EQ("", host.ledger().diffSince(th::Ledger::Snapshot{}));
    }
    th::Host host;
};

TEST_P(CallerBuffers, ExportsFillExactBlocksAndRefuseShortOnes) {
    for (int h = 1; h <= 3; ++h)
        for (int w = 1; w <= 70; w += WidthStep()) {
            std::vector<uint32_t> px(size_t(w) * h);
            // The shift drops the low byte and leaves a 24-bit colour: 0x9E3779 for the first
            // pixel, 0x3C6EF3 for the second.
            for (size_t i = 0; i < px.size(); ++i) px[i] = (0x9E3779B9u * uint32_t(i + 1)) >> 8;
            REALpicture picture = host.makePicture(w, h, px);
            for (const Layout& l : kExports)
                for (int offset = 0; offset < 4; ++offset) {
                    SCOPED_TRACE(testing::Message() << l.name << " " << w << "x" << h << " at " << offset);
                    const int need = Needed(l, offset, w, h);
                    REALmemoryBlock exact = host.makeMemoryBlock(need), shorter = host.makeMemoryBlock(need - 1);
                    // The fill makes stray writes inside the block visible, such as those into the
                    // gaps between slots or before the offset. The guard page catches only those
                    // beyond the end.
                    memset(host.data(exact), 0xA5, need);
                    memset(host.data(shorter), 0xA5, need - 1);
                    auto call = [&](REALmemoryBlock b) {
                        return host
                            .callMethod(picture, l.call, Args({Value::memoryBlock(b), Value::integer(offset)}, l.extra))
                            .asBoolean();
                    };
                    ASSERT_TRUE(call(exact));
                    // Each pixel's channels at their bytes; every other byte untouched.
                    std::vector<uint8_t> want(size_t(need), 0xA5);
                    for (size_t i = 0; i < px.size(); ++i) {
                        uint8_t* slot = want.data() + offset + i * l.stride;
                        if (l.red >= 0) slot[l.red] = uint8_t(px[i] >> 16);
                        if (l.green >= 0) slot[l.green] = uint8_t(px[i] >> 8);
                        if (l.blue >= 0) slot[l.blue] = uint8_t(px[i]);
                        if (l.alphaByte >= 0) slot[l.alphaByte] = uint8_t(l.alpha);
                    }
                    ASSERT_EQ(want, host.bytes(exact));
                    ASSERT_FALSE(call(shorter));
                    // A refusal has to come before the first write: not even the pixels that would
                    // fit may be stored.
                    ASSERT_EQ(std::vector<uint8_t>(size_t(need - 1), 0xA5), host.bytes(shorter));
                    host.release(exact);
                    host.release(shorter);
                }
            host.release(picture);
        }
}

TEST_P(CallerBuffers, ImportsReadExactBlocksAndRefuseShortOnes) {
    for (int h = 1; h <= 3; ++h)
        for (int w = 1; w <= 70; w += WidthStep())
            for (const Layout& l : kImports)
                for (int offset = 0; offset < 4; ++offset) {
                    SCOPED_TRACE(testing::Message() << l.name << " " << w << "x" << h << " at " << offset);
                    const int need = Needed(l, offset, w, h);
                    REALmemoryBlock exact = host.makeMemoryBlock(need), shorter = host.makeMemoryBlock(need - 1);
                    uint8_t* bytes = host.data(exact);
                    // 37 is odd, so the pattern repeats only after 256 bytes and a read from a
                    // neighbouring slot gives a different value. Adding the width varies it
                    // between sizes.
                    for (int i = 0; i < need; ++i) bytes[i] = uint8_t(i * 37 + w);
                    auto call = [&](REALmemoryBlock b) {
                        return host.callGlobal(l.call, Args({Value::memoryBlock(b), Value::integer(offset),
                                                             Value::integer(w), Value::integer(h)},
                                                            l.extra));
                    };
                    Value picture = call(exact);
                    ASSERT_FALSE(picture.isNil());
                    std::vector<uint32_t> want(size_t(w) * h);
                    for (size_t i = 0; i < want.size(); ++i) {
                        // Reads through the pointer into the exact block, which therefore must not
                        // be released until the expected pixels are built.
                        const uint8_t* slot = bytes + offset + i * l.stride;
                        want[i] = uint32_t(slot[l.red]) << 16 | uint32_t(slot[l.green]) << 8 | slot[l.blue];
                    }
                    ASSERT_EQ(want, host.pixels(picture.asPicture()));
                    host.release(picture.asPicture());
                    ASSERT_TRUE(call(shorter).isNil());
                    host.release(exact);
                    host.release(shorter);
                }
}

// The smallest cases that once reached past the block: the last group of
// four 4-byte slots written, or read, whole although the block ends one byte
// into the last slot.
TEST_P(CallerBuffers, TheLastSlotOfAGroupMayEndInsideTheBlock) {
    REALpicture card = host.makePicture(4, 1, {0x112233, 0x445566, 0x778899, 0xAABBCC});
    // Three whole slots and one byte: 3 * 4 + 1 = 13, where a full group would take 16.
    REALmemoryBlock block = host.makeMemoryBlock(13);
    EXPECT_TRUE(host.callMethod(card, "CopyRtoMemoryblockKRV",
                                {Value::memoryBlock(block), Value::integer(0), Value::integer(4)})
                    .asBoolean());
    EXPECT_EQ((std::vector<uint8_t>{0x11, 0, 0, 0, 0x44, 0, 0, 0, 0x77, 0, 0, 0, 0xAA}), host.bytes(block));
    host.release(block);
    host.release(card);

    // 61 bytes, so the sixteenth grey value, 15, is the very last byte, at index 60.
    REALmemoryBlock grey = host.makeMemoryBlock(16 * 4 - 3);
    for (int i = 0; i < 16; ++i) host.data(grey)[4 * i] = uint8_t(i);
    Value p = host.callGlobal(
        "MemoryblockGrayToPictureKRV",
        {Value::memoryBlock(grey), Value::integer(0), Value::integer(16), Value::integer(1), Value::integer(4)});
    ASSERT_FALSE(p.isNil());
    EXPECT_EQ(0x0F0F0Fu, host.pixels(p.asPicture())[15]);
    host.release(p.asPicture());
    host.release(grey);
}

// Runs every test of the fixture twice: false leaves the plugin its widest level, true holds it to
// SSE2.
INSTANTIATE_TEST_SUITE_P(Levels, CallerBuffers, ::testing::Values(false, true),
                         [](const auto& info) { return std::string(info.param ? "Sse2" : "Widest"); });

}  // namespace
