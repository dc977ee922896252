/*
 * Checks the PPIC binary string format at two levels. The first tests call the size, write and
 * read functions directly on byte vectors; the later ones go through the plugin's two calls in a
 * test host. Both expect a 40-byte header, with big-endian 32-bit fields after the magic, then
 * three bytes a pixel in red, green, blue order. The header has to be checked before the pixels
 * are read, since the pixel reader is given a pointer but no length.
 */
#include <gtest/gtest.h>

#include <stdint.h>
#include <string.h>

#include <vector>

#include "picture/interchange/binary_string.h"
#include "tests/support/plain_pictures.h"

namespace {

// The writer gets no length, so the vector must already have the full size that BinaryStringSize
// reports for the same width and height.
std::vector<uint8_t> Encode(const PlainPicture& picture) {
    std::vector<uint8_t> bytes(BinaryStringSize(picture.reader.width, picture.reader.height));
    WriteBinaryPicture(picture.reader, bytes.data());
    return bytes;
}

// Overwrites one header field, high byte first: 43 at offset 4 becomes 0, 0, 0, 43. The vector
// must reach at least to at + 3.
void PutField(std::vector<uint8_t>& bytes, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) bytes[at + i] = uint8_t(v >> (24 - 8 * i));
}

TEST(BinaryStringKernels, OnePixelGivesTheHeaderAndThreeBytes) {
    PlainPicture one(1, 1);
    one.set(0, 0, 0x123456);
    // After the magic come the total length 43, width 1, height 1, depth 32 and data offset 40,
    // then 16 zero bytes. The pixel follows at byte 40.
    const std::vector<uint8_t> expected = {'P', 'P', 'I', 'C', 0,  0, 0, 43, 0,  0, 0,    1,    0,   0, 0,
                                           1,   0,   0,   0,   32, 0, 0, 0,  40, 0, 0,    0,    0,   0, 0,
                                           0,   0,   0,   0,   0,  0, 0, 0,  0,  0, 0x12, 0x34, 0x56};
    EXPECT_EQ(Encode(one), expected);
}

TEST(BinaryStringKernels, WriteThenReadGivesThePixelsBack) {
    PlainPicture source(5, 3);  // padded reader rows, unpadded string rows
    source.fillNumbered();
    const std::vector<uint8_t> bytes = Encode(source);
    ASSERT_EQ(bytes.size(), 40u + 3 * 5 * 3);
    BinaryHeader header;
    // Has to stop the test on failure, because the read below takes its start from
    // header.dataOffset.
    ASSERT_TRUE(ReadBinaryHeader(bytes.data(), int32_t(bytes.size()), &header));
    EXPECT_EQ(header.width, 5u);
    EXPECT_EQ(header.height, 3u);
    EXPECT_EQ(header.dataOffset, 40u);
    PlainResult back(5, 3);
    ReadBinaryPixels(bytes.data() + header.dataOffset, back.writer);
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 5; ++x) ASSERT_EQ(back.pixel(x, y), source.color(x, y));
    // The string carries three bytes a pixel, so the fourth byte of a picture slot has no source
    // and is expected to be zero.
    EXPECT_TRUE(back.fourthBytesZero());
}

TEST(BinaryStringKernels, HeaderChecks) {
    PlainPicture source(2, 2);
    source.fillNumbered();
    const std::vector<uint8_t> good = Encode(source);  // 52 bytes
    const int32_t length = int32_t(good.size());
    // The sound string is 40 + 2 * 2 * 3 = 52 bytes. Offset 24 still passes, as 24 + 12 = 36 lies
    // inside it, while offset 41 needs 53 bytes. Height 3 needs 40 + 18 = 58 and fails too.
    const struct {
        const char* name;
        void (*change)(std::vector<uint8_t>&);
        int32_t lengthDelta;  // the length the reader is told, against the bytes' size
        bool sound;
    } kCases[] = {
        {"as written", [](std::vector<uint8_t>&) {}, 0, true},
        {"depth field changed", [](std::vector<uint8_t>& b) { PutField(b, 16, 7); }, 0, true},
        {"reserved bytes changed", [](std::vector<uint8_t>& b) { memset(&b[24], 0x77, 16); }, 0, true},
        {"data offset 24", [](std::vector<uint8_t>& b) { PutField(b, 20, 24); }, 0, true},
        {"data offset one too far", [](std::vector<uint8_t>& b) { PutField(b, 20, 52 - 11); }, 0, false},
        {"data offset near 2^32", [](std::vector<uint8_t>& b) { PutField(b, 20, 0xFFFFFFF0u); }, 0, false},
        {"wrong magic", [](std::vector<uint8_t>& b) { b[3] = 'T'; }, 0, false},
        {"length field one more", [](std::vector<uint8_t>& b) { PutField(b, 4, 53); }, 0, false},
        {"length field one less", [](std::vector<uint8_t>& b) { PutField(b, 4, 51); }, 0, false},
        {"string one byte shorter than its field", [](std::vector<uint8_t>&) {}, -1, false},
        {"pixels past the end", [](std::vector<uint8_t>& b) { PutField(b, 12, 3); }, 0, false},
        // 0x80000001 x 0x80000001 x 3 wraps to a small number in 32 bits
        {"size overflowing 32 bits",
         [](std::vector<uint8_t>& b) {
             // The exact product of the sides is 2^62 + 2^32 + 1, which leaves 1 in 32 bits. Three
             // bytes would then seem to fit behind the header.
             PutField(b, 8, 0x80000001u);
             PutField(b, 12, 0x80000001u);
         },
         0, false},
        {"width and height 2^32 - 1",
         [](std::vector<uint8_t>& b) {
             // Here the sides also multiply to 1 in 32 bits, and the exact product times 3 no
             // longer fits even in 64 bits.
             PutField(b, 8, 0xFFFFFFFFu);
             PutField(b, 12, 0xFFFFFFFFu);
         },
         0, false},
    };
    for (const auto& c : kCases) {
        // A fresh copy for each case keeps one change from reaching the next.
        std::vector<uint8_t> bytes = good;
        c.change(bytes);
        BinaryHeader header;
        EXPECT_EQ(ReadBinaryHeader(bytes.data(), length + c.lengthDelta, &header), c.sound) << c.name;
    }
    BinaryHeader header;
    // The last examined field, the data offset, ends at byte 24, so 23 bytes cannot hold it.
    EXPECT_FALSE(ReadBinaryHeader(good.data(), 23, &header)) << "shorter than 24 bytes";
    EXPECT_FALSE(ReadBinaryHeader(nullptr, 0, &header));
}

TEST(BinaryStringKernels, DataOffsetIsWhereThePixelsAreRead) {
    // With data offset 24 the string ends at byte 27. A reader that assumed offset 40 would run
    // past the vector. The depth field at 16 stays 0 and must not matter.
    std::vector<uint8_t> bytes(27, 0);
    memcpy(bytes.data(), "PPIC", 4);
    PutField(bytes, 4, 27);
    PutField(bytes, 8, 1);
    PutField(bytes, 12, 1);
    PutField(bytes, 20, 24);
    bytes[24] = 0xA1, bytes[25] = 0xB2, bytes[26] = 0xC3;
    BinaryHeader header;
    ASSERT_TRUE(ReadBinaryHeader(bytes.data(), 27, &header));
    PlainResult one(1, 1);
    ReadBinaryPixels(bytes.data() + header.dataOffset, one.writer);
    EXPECT_EQ(one.pixel(0, 0), 0xA1B2C3u);
}

TEST(BinaryStringKernels, SizeRefusedWhenAHostStringCannotHoldIt) {
    EXPECT_EQ(BinaryStringSize(1, 1), 43u);
    // Zero is the refusal. 26755 gives 2147490115 bytes, above the limit of 2147483647; 26754
    // gives 2147329588 and is the largest square that fits.
    EXPECT_EQ(BinaryStringSize(26755, 26755), 0u);  // 3 * 26755^2 + 40 > 2^31 - 1
    EXPECT_EQ(BinaryStringSize(65536, 65536), 0u);  // 3 * 2^32 + 40 wraps to 40 in 32 bits
    EXPECT_EQ(BinaryStringSize(26754, 26754), 3u * 26754 * 26754 + 40);
}

}  // namespace

#include "testhost/testhost.h"
#include "tests/support/plugin_fixture.h"

namespace {

using th::Value;

class BinaryStringCalls : public PictureTest {
protected:
    Value ToString(REALpicture p) { return host.callGlobal("PicturetoBinaryStringKRV", {Value::picture(p)}); }
    Value ToPicture(REALstring s) { return host.callGlobal("BinaryStringtoPictureKRV", {Value::string(s)}); }
    // Nil from reading these bytes as a binary string, with nothing left behind.
    bool Refused(const std::string& bytes) {
        REALstring s = host.makeString(bytes, th::kEncodingRaw);
        Value p = ToPicture(s);
        host.release(s);
        if (p.isNil()) return true;
        // A picture that should not have come back is still released, so that a failing case does
        // not also leave an object behind.
        host.release(p.asPicture());
        return false;
    }
};

// Builds 4 + 5 * 4 + 16 = 40 bytes with the depth fixed at 32. The length is taken as given, not
// computed, so a case can state a wrong one.
std::string Header(uint32_t length, uint32_t w, uint32_t h, uint32_t offset) {
    std::string b = "PPIC";
    for (uint32_t v : {length, w, h, 32u, offset})
        for (int i = 0; i < 4; ++i) b += char(v >> (24 - 8 * i));
    return b + std::string(16, '\0');
}

TEST_F(BinaryStringCalls, OnePixelPictureMakesA43ByteRawString) {
    REALpicture one = host.makePicture(1, 1, 0xC0FFEE);
    Value str = ToString(one);
    ASSERT_FALSE(str.isNil());
    EXPECT_EQ(host.text(str.asString()), Header(43, 1, 1, 40) + "\xC0\xFF\xEE");
    EXPECT_EQ(host.encoding(str.asString()), th::kEncodingRaw);
    // One reference means the caller's single release below is all that the string needs.
    EXPECT_EQ(host.refCount(str.asString()), 1);
    Value back = ToPicture(str.asString());
    ASSERT_FALSE(back.isNil());
    EXPECT_EQ(host.pixels(back.asPicture()), std::vector<uint32_t>{0xC0FFEE});
    host.release(back.asPicture());
    host.release(str.asString());
    host.release(one);
}

// 420 x 420: a string's bytes past a quarter of a huge page, in a mapping
// of their own.
TEST_F(BinaryStringCalls, RoundTripKeepsSizeAndColours) {
    // The larger size makes 3 * 420 * 420 + 40 = 529240 bytes, just above 524288, a quarter of a 2
    // MiB page.
    const struct { int w, h; } sizes[] = {{7, 5}, {420, 420}};
    for (const auto& size : sizes)
        for (th::Storage storage : {th::Storage::Drawable, th::Storage::Memory}) {
            SCOPED_TRACE(size.w);
            std::vector<uint32_t> pixels;
            for (int i = 0; i < size.w * size.h; ++i) pixels.push_back((0x2468ACu * uint32_t(i + 3)) & 0xFFFFFF);
            REALpicture source = host.makePicture(size.w, size.h, pixels, storage);
            Value str = ToString(source);
            ASSERT_FALSE(str.isNil());
            EXPECT_EQ(host.text(str.asString()).size(), 40u + 3 * size_t(size.w) * size.h);
            Value back = ToPicture(str.asString());
            ASSERT_FALSE(back.isNil());
            EXPECT_EQ(host.width(back.asPicture()), size.w);
            EXPECT_EQ(host.height(back.asPicture()), size.h);
            EXPECT_EQ(host.pixels(back.asPicture()), pixels);
            host.release(back.asPicture());
            host.release(str.asString());
            host.release(source);
        }
}

TEST_F(BinaryStringCalls, UnsoundStringsGiveNil) {
    // A sound 43-byte string from which the cases depart. Width 0 would need no pixel bytes at
    // all, so the length checks alone would let it through; width 2 needs 46 bytes and is refused
    // for length.
    const std::string onePixel = Header(43, 1, 1, 40) + "abc";
    const struct {
        const char* name;
        std::string bytes;
    } kCases[] = {
        {"empty", ""},
        {"23 bytes", onePixel.substr(0, 23)},
        {"length field one more", Header(44, 1, 1, 40) + "abc"},
        {"length field one less", Header(42, 1, 1, 40) + "abc"},
        {"width 0", Header(43, 0, 1, 40) + "abc"},
        {"height 0", Header(43, 1, 0, 40) + "abc"},
        {"width 2^31", Header(43, 0x80000000u, 1, 40) + "abc"},
        {"pixels past the end", Header(43, 2, 1, 40) + "abc"},
        {"magic", "PPIX" + onePixel.substr(4)},
    };
    for (const auto& c : kCases) EXPECT_TRUE(Refused(c.bytes)) << c.name;
    EXPECT_TRUE(ToPicture(nullptr).isNil());
    EXPECT_TRUE(ToString(nullptr).isNil());
}

TEST_F(BinaryStringCalls, UnexaminedFieldsAndAMovedDataOffset) {
    std::string changed = Header(43, 1, 1, 40) + "\x11\x22\x33";
    // Low byte of the depth field, which turns 32 into 99.
    changed[19] = 99;  // the field at 16
    for (int i = 24; i < 40; ++i) changed[i] = 'z';  // bytes 24 to 39
    // The two places hold different colours: 0x445566 at byte 24 and 0x112233 at byte 40. The
    // result shows which one was read.
    std::string moved = Header(43, 1, 1, 24) + "\x11\x22\x33";
    moved[24] = '\x44', moved[25] = '\x55', moved[26] = '\x66';
    const struct {
        const std::string& bytes;
        uint32_t pixel;
    } kCases[] = {{changed, 0x112233}, {moved, 0x445566}};
    for (const auto& c : kCases) {
        REALstring s = host.makeString(c.bytes, th::kEncodingRaw);
        Value p = ToPicture(s);
        ASSERT_FALSE(p.isNil());
        EXPECT_EQ(host.pixels(p.asPicture()), std::vector<uint32_t>{c.pixel});
        host.release(p.asPicture());
        host.release(s);
    }
}

TEST_F(BinaryStringCalls, AHostThatBuildsNoStringLeavesNothingBehind) {
    REALpicture one = host.makePicture(2, 2, 0x123456);
    // Set after the picture is made, so that the failure falls on the conversion. It must give
    // nil, and only the source picture is left to release.
    host.setFault("REALBuildString", th::Fault::Fail);
    EXPECT_TRUE(ToString(one).isNil());
    host.release(one);
}

}  // namespace
