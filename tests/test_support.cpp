#include <gtest/gtest.h>

#include <stdint.h>

#include <string>

#include "support/host_info.h"
#include "support/numbers.h"

namespace {

std::u16string Wide(const char* text) { return std::u16string(text, text + std::char_traits<char>::length(text)); }

const struct {
    const char* text;
    int64_t narrow, wide;   // 8-bit: a second minus ends; 16-bit: it does not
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
    {"9223372036854775808", INT64_MIN, INT64_MIN},   // wraps
    {"18446744073709551616", 0, 0},                  // 2^64 wraps to 0
};

TEST(NumberText, SignedParsing) {
    for (const auto& c : kSignedParses) {
        int64_t narrow = 99, wide = 99;
        str2longlong(&narrow, c.text);
        const std::u16string w = Wide(c.text);
        str2longlong(&wide, reinterpret_cast<const uint16_t*>(w.c_str()));
        EXPECT_EQ(narrow, c.narrow) << '"' << c.text << "\" 8-bit";
        EXPECT_EQ(wide, c.wide) << '"' << c.text << "\" 16-bit";
    }
}

TEST(NumberText, UnsignedParsingTakesLeadingDigitsOnly) {
    const struct {
        const char* text;
        uint64_t value;
    } kCases[] = {
        {"", 0}, {"-5", 0}, {"x5", 0}, {"42abc", 42}, {"18446744073709551615", UINT64_MAX},
        {"18446744073709551616", 0},
    };
    for (const auto& c : kCases) {
        uint64_t v = 99;
        str2ulonglong(&v, c.text);
        EXPECT_EQ(v, c.value) << '"' << c.text << '"';
    }
}

TEST(NumberText, FormattingWritesBackwardsFromTheEnd) {
    const struct {
        int64_t value;
        const char* text;
    } kCases[] = {
        {0, "0"}, {7, "7"}, {-1, "-1"}, {1234567890123, "1234567890123"},
        {INT64_MAX, "9223372036854775807"}, {INT64_MIN, "-9223372036854775808"},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.text);
        const size_t n = std::char_traits<char>::length(c.text);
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
    EXPECT_EQ(ulonglong2str(UINT64_MAX, buffer + 21), buffer);   // all 21 characters
    EXPECT_EQ(std::string(ulonglong2str(0, buffer + 21)), "0");
}

TEST(NumberText, MinusOneFillsTheLastThreeCharacters) {
    char buffer[8];
    memset(buffer, '#', sizeof buffer);
    char* first = longlong2str(-1, buffer + sizeof buffer);
    EXPECT_EQ(first, buffer + 5);
    EXPECT_EQ(std::string(buffer, sizeof buffer), std::string("#####-1\0", 8));
}

TEST(HostVersion, SixtyFourBitTypesFrom2006Point05AndBothFrom3000) {
    const struct {
        double version;
        int32_t code;
        bool want64, want32;
    } kCases[] = {
        // 2006.04 is held as a double just below it; the extended product keeps that.
        {2006.04, 200603, false, true},
        {2006.05, 200604, true, false},   // also just below: the threshold itself
        {2006.0, 200600, false, true},
        {2999.99, 299998, true, false},
        {3000.0, 300000, true, true},
        {5.5, 550, false, true},
        {0.0, 0, false, true},
        {1e300, INT32_MAX, true, true},   // saturates instead of overflowing
    };
    for (const auto& c : kCases) {
        EXPECT_EQ(VersionCode(c.version), c.code) << c.version;
        EXPECT_EQ(Want64bitAt(c.version), c.want64) << c.version;
        EXPECT_EQ(Want32bitAt(c.version), c.want32) << c.version;
    }
}

}  // namespace
