/*
 * Checks the number and text conversions, the host version thresholds, and the helpers that build
 * strings and memory blocks through host services. The first group calls plain functions and
 * compares them with tables of expected values. The second group runs under a fixture that points
 * gResolver at an emulated host, so the helpers reach its services by name. Those tests pass
 * returned strings through Take, which reads and releases them. TearDown then compares the host's
 * ledger with the snapshot taken in SetUp, so an object left unreleased fails the test even if its
 * value was right.
 */
#include <gtest/gtest.h>

#include <stdint.h>

#include <string>

#include "support/host_info.h"
#include "support/numbers.h"

namespace {

// Widens byte by byte without decoding, so it suits ASCII text only; the tables here hold nothing
// else.
std::u16string Wide(const char* text) { return std::u16string(text, text + std::char_traits<char>::length(text)); }

// A minus counts even after digits: "5-3" negates and goes on collecting digits, giving -53. For
// "--5" the 8-bit parser ends at the second minus before it has met a digit, hence 0. Blanks are
// not skipped, so " 7" gives 0.
const struct {
    const char* text;
    int64_t narrow, wide;  // 8-bit: a second minus ends; 16-bit: it does not
} kSignedParses[] = {
    {"", 0, 0},
    {"0", 0, 0},
    {"12345", 12345, 12345},
    {"-42", -42, -42},
    {"5-3", -53, -53},
    {"-5-3", -5, -53},
    {"--5", 0, -5},
    {"12x34", 12, 12},
    {"x12", 0, 0},
    {" 7", 0, 0},
    {"9223372036854775807", INT64_MAX, INT64_MAX},
    {"-9223372036854775808", INT64_MIN, INT64_MIN},
    {"9223372036854775808", INT64_MIN, INT64_MIN},  // wraps
    {"18446744073709551616", 0, 0},  // 2^64 wraps to 0
};

TEST(NumberText, SignedParsing) {
    for (const auto& c : kSignedParses) {
        // No row expects 99, so a parser that left its output unwritten on empty or foreign text
        // would fail.
        int64_t narrow = 99, wide = 99;
        str2longlong(&narrow, c.text);
        const std::u16string w = Wide(c.text);
        // The cast selects the 16-bit overload, and c_str() supplies the zero unit that ends the
        // text.
        str2longlong(&wide, reinterpret_cast<const uint16_t*>(w.c_str()));
        EXPECT_EQ(narrow, c.narrow) << '"' << c.text << "\" 8-bit";
        EXPECT_EQ(wide, c.wide) << '"' << c.text << "\" 16-bit";
    }
}

// A minus is no part of an unsigned number, so "-5" gives 0 instead of a wrapped value. 2^64 - 1
// still fits; one more wraps to 0.
TEST(NumberText, UnsignedParsingTakesLeadingDigitsOnly) {
    const struct {
        const char* text;
        uint64_t value;
    } kCases[] = {
        {"", 0}, {"-5", 0}, {"x5", 0}, {"42abc", 42}, {"18446744073709551615", UINT64_MAX}, {"18446744073709551616", 0},
    };
    for (const auto& c : kCases) {
        uint64_t v = 99;
        str2ulonglong(&v, c.text);
        EXPECT_EQ(v, c.value) << '"' << c.text << '"';
    }
}

// The caller passes the position just past its buffer. The terminating zero goes into the last
// element, the characters before it, and the returned pointer marks the first one. For 7 in 21
// elements the zero is at index 20 and the digit at 19.
TEST(NumberText, FormattingWritesBackwardsFromTheEnd) {
    const struct {
        int64_t value;
        const char* text;
    } kCases[] = {
        {0, "0"},
        {7, "7"},
        {-1, "-1"},
        {1234567890123, "1234567890123"},
        {INT64_MAX, "9223372036854775807"},
        {INT64_MIN, "-9223372036854775808"},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.text);
        const size_t n = std::char_traits<char>::length(c.text);
        // 21 is the longest case: INT64_MIN takes a minus and 19 digits, UINT64_MAX takes 20
        // digits, and each needs a terminator.
        char narrow[21];
        uint16_t wide[21];
        char* first = longlong2str(c.value, narrow + 21);
        uint16_t* wideFirst = longlong2str(c.value, wide + 21);
        EXPECT_EQ(first, narrow + 21 - 1 - n);
        EXPECT_EQ(std::string(first), c.text);
        EXPECT_EQ(wideFirst, wide + 21 - 1 - n);
        EXPECT_EQ(std::u16string(reinterpret_cast<char16_t*>(wideFirst)), Wide(c.text));
    }
    char buffer[21];
    EXPECT_EQ(std::string(ulonglong2str(UINT64_MAX, buffer + 21)), "18446744073709551615");
    EXPECT_EQ(ulonglong2str(UINT64_MAX, buffer + 21), buffer);  // all 21 characters
    EXPECT_EQ(std::string(ulonglong2str(0, buffer + 21)), "0");
}

// The text takes indices 5 and 6 and its zero index 7; the marks at 0 to 4 show that nothing is
// written ahead of the returned pointer.
TEST(NumberText, MinusOneFillsTheLastThreeCharacters) {
    char buffer[8];
    memset(buffer, '#', sizeof buffer);
    char* first = longlong2str(-1, buffer + sizeof buffer);
    EXPECT_EQ(first, buffer + 5);
    // Explicit lengths keep the terminating zero in the comparison; without them the expected
    // string would end at "-1".
    EXPECT_EQ(std::string(buffer, sizeof buffer), std::string("#####-1\0", 8));
}

// The code is the version times 100, truncated. 64-bit types are wanted from code 200604 on,
// 32-bit types below that and again from 300000, so 299998 still gets 64-bit only.
TEST(HostVersion, SixtyFourBitTypesFrom2006Point05AndBothFrom3000) {
    const struct {
        double version;
        int32_t code;
        bool want64, want32;
    } kCases[] = {
        // 2006.04 is held as a double just below it; the extended product keeps that.
        {2006.04, 200603, false, true}, {2006.05, 200604, true, false},  // also just below: the threshold itself
        {2006.0, 200600, false, true},  {2999.99, 299998, true, false},
        {3000.0, 300000, true, true},   {5.5, 550, false, true},
        {0.0, 0, false, true},          {1e300, INT32_MAX, true, true},  // saturates instead of overflowing
    };
    for (const auto& c : kCases) {
        EXPECT_EQ(VersionCode(c.version), c.code) << c.version;
        EXPECT_EQ(Want64bitAt(c.version), c.want64) << c.version;
        EXPECT_EQ(Want32bitAt(c.version), c.want32) << c.version;
    }
}

}  // namespace

#include "host/host_services.h"
#include "support/memory_blocks.h"
#include "support/text.h"
#include "testhost/testhost.h"

namespace {

// The helpers run in this program, against the emulated host's services.
// Service entries are cached for the whole program, so faults here are
// "Fail" (checked on every call), never "Missing".
class HelperCalls : public testing::Test {
protected:
    void SetUp() override {
        // The active host is looked up at each call, so the resolver captures nothing and does not
        // depend on this fixture object's lifetime.
        gResolver = [](const char* name) -> void* { return th::Host::active()->resolve(name); };
        before = host.ledger().snapshot();
    }
    void TearDown() override {
        EXPECT_EQ(host.ledger().diffSince(before), "");
        EXPECT_EQ(host.ledger().errorText(), "");
    }
    // The string's bytes and encoding, then releases it.
    std::pair<std::string, uint32_t> Take(REALstring s) {
        // A null string becomes an ordinary value that can be compared with Tagged, and there is
        // nothing to release.
        if (!s) return {"(nil)", 0};
        std::pair<std::string, uint32_t> seen{host.text(s), host.encoding(s)};
        // A count of 1 means the helper handed over the sole reference, which the release below
        // gives up. The text was copied before that.
        EXPECT_EQ(host.refCount(s), 1);
        host.release(s);
        return seen;
    }
    th::Host host;
    th::Ledger::Snapshot before;
};

using Tagged = std::pair<std::string, uint32_t>;

// Covers a null source, a zero or negative length, embedded zeros and a host that refuses to build
// the string.
TEST_F(HelperCalls, BuildingTaggedStrings) {
    host.resetServiceCounts();
    EXPECT_EQ(Take(REALBuildUnicodeString("abc", 0, kEncodingASCII)), Tagged("(nil)", 0));
    EXPECT_EQ(Take(REALBuildUnicodeString(nullptr, 3, kEncodingASCII)), Tagged("(nil)", 0));
    // Zero length and a null pointer must return before the host is asked for a string.
    EXPECT_EQ(host.serviceCount("REALBuildString"), 0);
    EXPECT_EQ(Take(REALBuildUnicodeString("a\0b", 3, kEncodingNone)), Tagged(std::string("a\0b", 3), kEncodingNone));

    // The length used is the smaller of the limit and the text's own length: 3 cuts "abcdef" to
    // "abc", while 100 still gives six characters.
    EXPECT_EQ(Take(CString2RBmax("abcdef", kEncodingUTF8, 3)), Tagged("abc", kEncodingUTF8));
    EXPECT_EQ(Take(CString2RBmax("abcdef", kEncodingUTF8, 100)), Tagged("abcdef", kEncodingUTF8));
    EXPECT_EQ(Take(CString2RBmax("abcdef", kEncodingUTF8, 0)), Tagged("(nil)", 0));
    EXPECT_EQ(Take(CString2RBmax("abcdef", kEncodingUTF8, -1)), Tagged("(nil)", 0));
    EXPECT_EQ(Take(CString2RBmax("", kEncodingUTF8, 5)), Tagged("(nil)", 0));

    host.setFault("REALBuildString", th::Fault::Fail);
    EXPECT_EQ(Take(CString2RBmax("abc", kEncodingUTF8, 3)), Tagged("(nil)", 0));
}

TEST_F(HelperCalls, UTF16TextBecomesUTF8WhenTheHostConverts) {
    const uint16_t cafe[] = {'c', 'a', 'f', 0xE9, 0};
    EXPECT_EQ(Take(UnicodeCString2RB(cafe)), Tagged("caf\xC3\xA9", kEncodingUTF8));  // the UTF-16 copy released
    const uint16_t empty[] = {0};
    EXPECT_EQ(Take(UnicodeCString2RB(empty)), Tagged("(nil)", 0));
    EXPECT_EQ(Take(UnicodeCString2RB(nullptr)), Tagged("(nil)", 0));
    host.setFault("REALConvertString", th::Fault::Fail);
    // When conversion fails, the UTF-16 string itself is returned: four units, low byte first,
    // make 8 bytes.
    EXPECT_EQ(Take(UnicodeCString2RB(cafe)), Tagged(std::string("c\0a\0f\0\xE9\0", 8), kEncodingUTF16));
}

TEST_F(HelperCalls, FourCharacterCodes) {
    // The highest byte of the code is the first character, so 0x54 gives 'T'. A byte above 0x7F,
    // such as 0xA9, changes the tag from ASCII to Mac Roman; zero bytes stay in the string.
    EXPECT_EQ(Take(REALBuildOSTypeString(0x54455854)), Tagged("TEXT", kEncodingASCII));
    EXPECT_EQ(Take(REALBuildOSTypeString(0x54A95854)), Tagged("T\xA9XT", kEncodingMacRoman));
    EXPECT_EQ(Take(REALBuildOSTypeString(0x41004200)), Tagged(std::string("A\0B\0", 4), kEncodingASCII));

    // The text is converted to Mac Roman, cut to four bytes and padded with spaces (0x20). "ab"
    // becomes 0x61622020, and the two UTF-8 bytes of é become the single byte 0x8E.
    const struct {
        std::string text;
        uint32_t encoding;
        uint32_t code;
    } kCases[] = {
        {"TEXT", kEncodingASCII, 0x54455854},
        {"abcdef", kEncodingUTF8, 0x61626364},
        {"ab", kEncodingUTF8, 0x61622020},
        {"\xC3\xA9", kEncodingUTF8, 0x8E202020},  // é in Mac Roman
    };
    for (const auto& c : kCases) {
        REALstring s = host.makeString(c.text, c.encoding);
        EXPECT_EQ(REALstringToOSType(s), c.code) << c.text;
        host.release(s);
    }
    // A null string counts as four spaces, not as code 0.
    EXPECT_EQ(REALstringToOSType(nullptr), 0x20202020u);
    // Without conversion the bytes are taken as they are.
    REALstring utf8 = host.makeString("\xC3\xA9", kEncodingUTF8);
    EXPECT_EQ(originalREALstringToOSType(utf8), 0xC3A92020u);
    host.setFault("REALConvertString", th::Fault::Fail);
    // A failed conversion falls back to the raw bytes, the same result as the call without
    // conversion.
    EXPECT_EQ(REALstringToOSType(utf8), 0xC3A92020u);
    host.release(utf8);
}

TEST_F(HelperCalls, MemoryBlocksFromBytes) {
    const uint8_t bytes[] = {1, 2, 3, 250};
    REALmemoryBlock block = REALBuildMemoryblock(bytes, 4);
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(host.bytes(block), std::vector<uint8_t>(bytes, bytes + 4));
    EXPECT_EQ(host.refCount(block), 1);
    host.release(block);
    EXPECT_EQ(REALBuildMemoryblock(bytes, 0), nullptr);
    EXPECT_EQ(REALBuildMemoryblock(nullptr, 4), nullptr);
    // Without the block's pointer the bytes cannot be copied, so the helper gives null, and
    // TearDown would report a block left behind.
    host.setFault("memoryBlockGetPtr", th::Fault::Fail);
    EXPECT_EQ(REALBuildMemoryblock(bytes, 4), nullptr);  // the new block is released again
}

TEST_F(HelperCalls, FolderItemPathsInTheSystemFontEncoding) {
    REALfolderItem item = host.makeFolderItem("/tmp/caf\xC3\xA9");
    // The system font's encoding is the conversion target, so é shrinks from C3 A9 to 8E. If
    // conversion fails, the path comes back in UTF-8 with its own tag.
    host.setFontEncoding(kEncodingMacRoman);
    EXPECT_EQ(Take(MyREALpathFromFolderItem(item)), Tagged("/tmp/caf\x8E", kEncodingMacRoman));
    host.setFault("REALConvertString", th::Fault::Fail);
    EXPECT_EQ(Take(MyREALpathFromFolderItem(item)), Tagged("/tmp/caf\xC3\xA9", kEncodingUTF8));
    EXPECT_EQ(Take(MyREALpathFromFolderItem(nullptr)), Tagged("(nil)", 0));
    host.release(item);
}

TEST_F(HelperCalls, TheHostVersionIsAskedOnceAndKept) {
    host.setHostVersion(2006.04);
    host.resetServiceCounts();
    EXPECT_FALSE(Want64bit());
    EXPECT_TRUE(Want32bit());
    // A second question to the host would now yield 3000 and make Want64bit true. The count of 1
    // holds only if the version is first asked for within this test.
    host.setHostVersion(3000);
    EXPECT_EQ(RealbasicVersion(), 2006.04);
    EXPECT_FALSE(Want64bit());
    EXPECT_EQ(host.serviceCount("REALGetRBVersion"), 1);
}

}  // namespace
