/*
 * Tests scrolling at two levels. The row and column kernels shift pixels in place in a plain
 * buffer described by a PictureEditor, with and without wrap and with deltas up to the integer
 * limits. Through the emulated host, where no editor opens, only a scroll by zero may report
 * success, and the picture and its mask must keep their pixels in every case. There the number of
 * mask requests shows which steps a call reached.
 */
#include <gtest/gtest.h>

#include <limits.h>
#include <string.h>

#include <vector>

#include "picture/geometry/scrolling.h"
#include "testhost/testhost.h"

namespace {

// All 32 bits are set, so the comparisons also cover the fourth byte of each pixel and the padding
// words.
constexpr uint32_t kWhite = 0xFFFFFFFFu;

// Editor-like pixel memory: `width` 4-byte pixels a row, rows padded to
// `rowBytes`; pixel (x, y) starts as 100 * y + x + 1, each padding word as
// 0xEE00 + y, so moved and whitened padding shows.
struct PlainPixels {
    // These must stay declared before words: members are initialised in declaration order, and the
    // size of words is computed from rowWords.
    int32_t width, height, rowWords;
    std::vector<uint32_t> words;
    PictureEditor editor;
    PlainPixels(int32_t w, int32_t h, int32_t padWords = 1)
        : width(w), height(h), rowWords(w + padWords), words(size_t(rowWords) * h) {
        for (int32_t y = 0; y < h; ++y)
            for (int32_t x = 0; x < rowWords; ++x) at(x, y) = x < w ? Pixel(x, y) : 0xEE00u + y;
        // Clears the fields that are not set below, so the kernels never see leftover values in
        // the record.
        memset(&editor, 0, sizeof editor);
        editor.rowBytes = 4 * rowWords;
        // The editor points into this object's own vector. A copied PlainPixels would still edit
        // the original's memory, so each test constructs the objects it needs.
        editor.base = reinterpret_cast<uint8_t*>(words.data());
        editor.width = w;
        editor.height = h;
    }
    // Gives each pixel its own id in the small pictures used here: column 1 of row 2 is 202. None
    // equals white or a padding word.
    static uint32_t Pixel(int32_t x, int32_t y) { return 100u * y + x + 1; }
    uint32_t& at(int32_t x, int32_t y) { return words[size_t(y) * rowWords + x]; }
    // Rows as lists of pixel ids, padding included.
    std::vector<uint32_t> row(int32_t y) { return {&at(0, y), &at(0, y) + rowWords}; }
};

// The % operator keeps the sign of its left operand, so the result is shifted into 0 to m - 1: -1
// with m = 3 gives -1, then 2.
int32_t Mod(int64_t a, int32_t m) { return int32_t(((a % m) + m) % m); }

TEST(ScrollRowsKernel, MovesWholeRowsWithTheirPadding) {
    // Rows r0, r1, r2 (ids r(y) below); W is a white row.
    struct {
        int32_t delta;
        bool wrap;
        // Result row y comes from row y - delta, so a positive delta moves rows down: with 1 and
        // no wrap, row 0 turns white and row 1 shows old row 0.
        std::vector<int> rows;  // source row of each result row, -1 white
    } const cases[] = {
        {1, false, {-1, 0, 1}},    {2, false, {-1, -1, 0}},        {-1, false, {1, 2, -1}},    {-1, true, {1, 2, 0}},
        {1, true, {2, 0, 1}},      {3, true, {0, 1, 2}},           {3, false, {-1, -1, -1}},   {4, false, {-1, -1, -1}},
        {-3, false, {-1, -1, -1}}, {INT_MIN, false, {-1, -1, -1}}, {INT_MIN, true, {2, 0, 1}},  // INT_MIN = -2 mod 3
        {0, false, {0, 1, 2}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "delta " << c.delta << (c.wrap ? " wrap" : ""));
        // The second buffer is never scrolled and supplies the expected rows, padding included.
        PlainPixels pixels(2, 3), original(2, 3);
        ASSERT_TRUE(ScrollRows(pixels.editor, c.delta, c.wrap));
        // A white row is expected as three words, two pixels and one padding word, so uncovered
        // rows must be whitened over their full length.
        for (int32_t y = 0; y < 3; ++y)
            EXPECT_EQ(pixels.row(y), c.rows[y] < 0 ? std::vector<uint32_t>(3, kWhite) : original.row(c.rows[y]))
                << "row " << y;
    }
}

TEST(ScrollColumnsKernel, MovesPixelsWithinEachRow) {
    // Pixels p0 ... p4 in each of two rows; the padding stays put except when
    // the whole picture turns white.
    struct {
        int32_t delta;
        bool wrap;
        // Result column x comes from column x - delta. With -7 and wrap over five columns, column
        // 0 takes 7 mod 5 = 2.
        std::vector<int> columns;  // source column of each result pixel, -1 white
        bool paddingWhite;
    } const cases[] = {
        {2, false, {-1, -1, 0, 1, 2}, false},    {-2, false, {2, 3, 4, -1, -1}, false},
        {-7, true, {2, 3, 4, 0, 1}, false},      {1, true, {4, 0, 1, 2, 3}, false},
        {5, true, {0, 1, 2, 3, 4}, false},       {5, false, {-1, -1, -1, -1, -1}, true},
        {-9, false, {-1, -1, -1, -1, -1}, true}, {INT_MIN, false, {-1, -1, -1, -1, -1}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "delta " << c.delta << (c.wrap ? " wrap" : ""));
        PlainPixels pixels(5, 2);
        ASSERT_TRUE(ScrollColumns(pixels.editor, c.delta, c.wrap));
        for (int32_t y = 0; y < 2; ++y) {
            for (int32_t x = 0; x < 5; ++x)
                EXPECT_EQ(pixels.at(x, y), c.columns[x] < 0 ? kWhite : PlainPixels::Pixel(c.columns[x], y))
                    << x << "," << y;
            // Padding turns white only when a delta without wrap reaches the full width; in all
            // other cases it must keep its starting word.
            EXPECT_EQ(pixels.at(5, y), c.paddingWhite ? kWhite : 0xEE00u + y);
        }
    }
}

TEST(ScrollKernels, WrapIsTheCyclicRotationForEveryDelta) {
    for (int32_t length = 1; length <= 7; ++length)
        for (int32_t delta : {-15, -8, -7, -4, -3, -1, 0, 1, 2, 3, 4, 6, 7, 8, 13, INT_MAX, INT_MIN}) {
            SCOPED_TRACE(testing::Message() << "length " << length << " delta " << delta);
            PlainPixels rows(2, length), columns(length, 2);
            ASSERT_TRUE(ScrollRows(rows.editor, delta, true));
            ASSERT_TRUE(ScrollColumns(columns.editor, delta, true));
            for (int32_t i = 0; i < length; ++i) {
                // Widened to 64 bits because i - INT_MIN does not fit in 32. For length 3 and i =
                // 0 it is 2147483648, which gives row 2.
                const int32_t from = Mod(int64_t(i) - delta, length);
                ASSERT_EQ(rows.at(0, i), PlainPixels::Pixel(0, from)) << "row " << i;
                ASSERT_EQ(columns.at(i, 1), PlainPixels::Pixel(from, 1)) << "column " << i;
            }
        }
}

TEST(ScrollKernels, ARecordWithoutPixelsIsRefused) {
    // An all-zero record has a null base and no size; both kernels must report failure instead of
    // touching memory.
    PictureEditor none;
    memset(&none, 0, sizeof none);
    EXPECT_FALSE(ScrollRows(none, 1, true));
    EXPECT_FALSE(ScrollColumns(none, 1, false));
}

// ---- Through the emulated host: no editor opens here ------------------------

class ScrollThroughHost : public testing::Test {
protected:
    void SetUp() override {
        host.load(KRV_PICTURE_PLUGIN);
        picture = host.makePicture(3, 2, pixels);
        host.setMask(picture, maskPixels);
    }
    // With the picture released, the ledger is compared with an empty snapshot, so a reference to
    // the picture or its mask that was not dropped fails every test of this fixture.
    void TearDown() override {
        host.release(picture);
        EXPECT_EQ("", host.ledger().diffSince({}));
        EXPECT_EQ("", host.ledger().errorText());
    }

    // Calls a scroll method on the picture and checks what must hold whether or not it succeeds:
    // no new references, and picture and mask pixels unchanged.
    bool Call(const char* name, std::vector<th::Value> args) {
        const auto snap = host.ledger().snapshot();
        const bool ok = host.callMethod(picture, name, args).asBoolean();
        EXPECT_EQ("", host.ledger().diffSince(snap));  // the mask's reference dropped again
        EXPECT_EQ(host.pixels(picture), pixels);
        EXPECT_EQ(host.pixels(host.mask(picture)), maskPixels);
        return ok;
    }

    th::Host host;
    REALpicture picture = nullptr;
    const std::vector<uint32_t> pixels = {0xFF0000, 0x00FF00, 0x0000FF, 0x000000, 0xFFFFFF, 0x808080};
    const std::vector<uint32_t> maskPixels = {0, 0xFFFFFF, 0, 0xFFFFFF, 0, 0xFFFFFF};
};

th::Value I(int32_t v) { return th::Value::integer(v); }
th::Value B(bool v) { return th::Value::boolean(v); }

TEST_F(ScrollThroughHost, OnlyScrollsByNothingSucceed) {
    const struct {
        const char* name;
        // The last boolean asks for the mask to be scrolled too, the one before it for wrap.
        // ScrollKRV takes the horizontal delta first, then the vertical.
        std::vector<th::Value> args;
        bool result;
        int maskRequests;  // "REALGetPictureMask" calls
    } cases[] = {
        {"ScrollVerticalKRV", {I(0), B(false), B(false)}, true, 0},
        {"ScrollVerticalKRV", {I(0), B(true), B(true)}, true, 1},
        {"ScrollVerticalKRV", {I(1), B(false), B(false)}, false, 0},
        {"ScrollVerticalKRV", {I(-3), B(true), B(true)}, false, 1},
        {"ScrollHorizontalKRV", {I(0), B(true), B(false)}, true, 0},
        {"ScrollHorizontalKRV", {I(0), B(false), B(true)}, true, 1},
        {"ScrollHorizontalKRV", {I(2), B(true), B(false)}, false, 0},
        {"ScrollHorizontalKRV", {I(-1), B(false), B(true)}, false, 1},
        {"ScrollKRV", {I(0), I(0), B(true), B(true)}, true, 2},
        {"ScrollKRV", {I(0), I(0), B(false), B(false)}, true, 0},
        {"ScrollKRV", {I(0), I(4), B(false), B(true)}, false, 2},
        // A failed horizontal step leaves the vertical one, and its mask, alone.
        {"ScrollKRV", {I(1), I(0), B(false), B(true)}, false, 1},
        {"ScrollKRV", {I(1), I(1), B(true), B(true)}, false, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.name << " " << c.args[0].describe() << " " << c.args[1].describe());
        host.resetServiceCounts();
        EXPECT_EQ(Call(c.name, c.args), c.result);
        // In ScrollKRV each step with the mask flag set asks for the mask once. Deltas 0 and 4
        // give 2 requests, as the vertical step is reached; deltas 1 and 1 give only 1, as the
        // horizontal step has already failed.
        EXPECT_EQ(host.serviceCount("REALGetPictureMask"), c.maskRequests);
    }
}

TEST_F(ScrollThroughHost, APictureWithoutAMaskScrollsAlike) {
    REALpicture plain = host.makePicture(2, 2, 0x102030u);
    const auto snap = host.ledger().snapshot();
    EXPECT_TRUE(host.callMethod(plain, "ScrollKRV", {I(0), I(0), B(true), B(true)}).asBoolean());
    EXPECT_FALSE(host.callMethod(plain, "ScrollVerticalKRV", {I(1), B(true), B(true)}).asBoolean());
    EXPECT_EQ(host.mask(plain), nullptr);  // asked without creating one
    EXPECT_EQ("", host.ledger().diffSince(snap));
    // Must happen before TearDown, which expects an empty ledger.
    host.release(plain);
}

}  // namespace
