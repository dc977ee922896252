/*
 * Checks the search for the largest and smallest red, green, blue and channel-sum values of a
 * picture, each with its position, in a record of 24 integers. The first half calls the scan
 * directly, over a picture's bytes and over words, on small pictures with known answers and on
 * seeded ones whose answers come from slow scans written here. The second half loads the plugin
 * into a test host, runs the same searches by method name and reads the results back as
 * properties. Both halves share the planted picture and FieldsSet, which tells which fields a
 * search may change. Fields are filled with a marker before a search, so a stray write shows as
 * clearly as a missing one.
 */
#include <gtest/gtest.h>

#include <string.h>

#include <algorithm>
#include <vector>

#include "picture/analysis/min_max.h"
#include "testhost/testhost.h"
#include "tests/support/levels.h"
#include "tests/support/plain_pictures.h"
#include "tests/support/random.h"

namespace {

// The record as 24 integers in property order, for field-by-field checks.
std::vector<int32_t> Fields(const MinMaxRecord& r) {
    // The record must be exactly 24 32-bit integers with no padding: the copy takes its size from
    // the record, so a larger one would run past the vector.
    std::vector<int32_t> f(24);
    memcpy(f.data(), &r, sizeof r);
    return f;
}

// Gives a record whose fields all hold one marker. The tests pass 4242, which is above any
// coordinate or sum they can produce (a sum ends at 765), so a field still holding it was not
// written.
MinMaxRecord Filled(int32_t value) {
    MinMaxRecord r;
    int32_t* f = reinterpret_cast<int32_t*>(&r);
    std::fill(f, f + 24, value);
    return r;
}

// Starts from the marker and not from zeros, because 0 is a valid coordinate and a valid extreme.
MinMaxRecord Scan(const PlainPicture& picture, ExtremeSearch search) {
    MinMaxRecord r = Filled(4242);
    ScanExtremes(picture.reader, search, &r);
    return r;
}

// The same over the picture's pixels as the words of a band (top bytes set,
// rows padded with a word of another colour).
MinMaxRecord ScanWords(const PlainPicture& picture, ExtremeSearch search) {
    const PlainWords words(picture);
    MinMaxRecord r = Filled(4242);
    ScanExtremes(words.words, search, &r);
    return r;
}

// A 7 x 3 picture of mid tones with one planted pixel per extreme, so a channel
// mix-up, a swapped axis or a row stepped by 3 * width lands on the wrong one.
struct Planted : PlainPicture {
    Planted() : PlainPicture(7, 3) {
        fillNumbered();  // pads rows with 0xEE, brighter than every pixel
        // Grey sums to 384. The channel plants stay inside the sum extremes (red max 240 + 128 +
        // 128 = 496, below 576; red min 16 + 256 = 272, above 192), and the sum plants 0xC0 and
        // 0x40 stay inside the channel extremes 0xF0 and 0x10. So no plant can win a group that is
        // not its own.
        for (int y = 0; y < 3; ++y)
            for (int x = 0; x < 7; ++x) set(x, y, 0x808080);
        set(6, 1, 0xF08080);  // red max
        set(2, 2, 0x108080);  // red min
        set(1, 2, 0x80F080);  // green max
        set(5, 0, 0x801080);  // green min
        set(3, 1, 0x8080F0);  // blue max
        set(0, 1, 0x808010);  // blue min
        set(4, 2, 0xC0C0C0);  // sum max 576
        set(6, 0, 0x404040);  // sum min 192
    }
};

TEST(MinMaxScan, EachGroupFindsItsOwnPixel) {
    Planted picture;
    const MinMaxRecord r = Scan(picture, {kAllGroups, true});
    // Each row reads maxX, maxY, max, minX, minY, min, which is the field order of a group.
    const ExtremeGroup expected[] = {
        {6, 1, 0xF0, 2, 2, 0x10},
        {1, 2, 0xF0, 5, 0, 0x10},
        {3, 1, 0xF0, 0, 1, 0x10},
        {4, 2, 576, 6, 0, 192},
    };
    const ExtremeGroup* got[] = {&r.red, &r.green, &r.blue, &r.sum};
    for (int g = 0; g < 4; ++g) {
        SCOPED_TRACE(g);
        // A bytewise comparison works because a group is six 32-bit integers with nothing between
        // them.
        EXPECT_EQ(memcmp(got[g], &expected[g], sizeof(ExtremeGroup)), 0)
            << got[g]->maxX << "," << got[g]->maxY << " " << got[g]->max << " / " << got[g]->minX << "," << got[g]->minY
            << " " << got[g]->min;
    }
}

struct SingleGroupCase {
    const char* name;
    // Runs on a picture already set to black, so a case may paint a few pixels and rely on 0 in
    // the rest.
    void (*paint)(PlainPicture&);
    int32_t w, h;
    ExtremeSearch search;
    // Picks the one group of the record that is compared; the other three are not looked at here.
    ExtremeGroup MinMaxRecord::*group;
    ExtremeGroup expected;
};

const SingleGroupCase kSingleGroupCases[] = {
    // A maximum still at its starting 0 is never recorded as found.
    {"red 0 everywhere",
     [](PlainPicture& p) {
         // i runs in scan order: i % 4 is the column and i / 4 the row, so i = 6 is pixel (2, 1).
         // The minimum starts at 255, so red 0 is found at once at (0, 0).
         for (int i = 0; i < 12; ++i) p.set(i % 4, i / 4, 0x00FFFF);
     },
     4,
     3,
     {kRedGroup, true},
     &MinMaxRecord::red,
     {-1, -1, 0, 0, 0, 0}},
    {"red 255 everywhere",
     [](PlainPicture& p) {
         // The mirror case: 255 is not below the minimum's starting 255, so its position stays -1,
         // -1 while the maximum is found at the first pixel.
         for (int i = 0; i < 12; ++i) p.set(i % 4, i / 4, 0xFF0000);
     },
     4,
     3,
     {kRedGroup, true},
     &MinMaxRecord::red,
     {0, 0, 255, -1, -1, 255}},
    // Ties: the topmost row first, then the leftmost column.
    {"max tie at (5,0) and (1,1)",
     [](PlainPicture& p) {
         // 0x64 is 100. Row 0 wins although its column 5 lies to the right of column 1, so a scan
         // that went by columns would report (1, 1). The black pixels around give the minimum 0 at
         // (0, 0).
         p.set(5, 0, 0x640000);
         p.set(1, 1, 0x640000);
     },
     7,
     2,
     {kRedGroup, true},
     &MinMaxRecord::red,
     {5, 0, 100, 0, 0, 0}},
    {"min tie at (5,0) and (1,1)",
     [](PlainPicture& p) {
         // Paints over the black first, since black has green 0 too and would take the minimum at
         // (0, 0). After this only the two tied pixels hold green 0.
         for (int i = 0; i < 14; ++i) p.set(i % 7, i / 7, 0xFFFFFF);
         p.set(5, 0, 0xFF00FF);
         p.set(1, 1, 0xFF00FF);
     },
     7,
     2,
     {kGreenGroup, true},
     &MinMaxRecord::green,
     {0, 0, 255, 5, 0, 0}},
    {"sum is the plain channel sum",
     [](PlainPicture& p) { p.set(0, 0, 0x0A141E); },
     1,
     1,
     {kSumGroup, true},
     &MinMaxRecord::sum,
     {0, 0, 60, 0, 0, 60}},
    {"white picture",
     [](PlainPicture& p) {
         // 3 * 255 = 765 equals the starting minimum of the sum group, so no pixel is below it and
         // the minimum stays not found.
         for (int i = 0; i < 6; ++i) p.set(i % 3, i / 3, 0xFFFFFF);
     },
     3,
     2,
     {kSumGroup, true},
     &MinMaxRecord::sum,
     {0, 0, 765, -1, -1, 765}},
    {"light picture, darkest sum 400",
     [](PlainPicture& p) {
         for (int i = 0; i < 6; ++i) p.set(i % 3, i / 3, 0xF0F0F0);
         // 200 + 200 + 0 = 400. A sum search that started its minimum at 255, as the channel
         // groups do, would miss this pixel.
         p.set(2, 1, 0xC8C800);
     },
     3,
     2,
     {kSumGroup, true},
     &MinMaxRecord::sum,
     {0, 0, 720, 2, 1, 400}},
    {"blue minimum only",
     [](PlainPicture& p) {
         for (int i = 0; i < 6; ++i) p.set(i % 3, i / 3, 0x0000FF);
         // With maxima off, the first three fields keep the 4242 that Scan put there, although the
         // picture does have a blue maximum of 255.
         p.set(1, 1, 0x000007);
     },
     3,
     2,
     {kBlueGroup, false},
     &MinMaxRecord::blue,
     {4242, 4242, 4242, 1, 1, 7}},
};

TEST(MinMaxScan, SingleGroupCases) {
    for (const SingleGroupCase& c : kSingleGroupCases) {
        SCOPED_TRACE(c.name);
        PlainPicture picture(c.w, c.h);
        for (int y = 0; y < c.h; ++y)
            for (int x = 0; x < c.w; ++x) picture.set(x, y, 0);
        c.paint(picture);
        const MinMaxRecord r = Scan(picture, c.search);
        const ExtremeGroup& g = r.*c.group;
        const ExtremeGroup& e = c.expected;
        // Compared as vectors so that a failure prints all six numbers of both sides.
        EXPECT_EQ((std::vector<int32_t>{g.maxX, g.maxY, g.max, g.minX, g.minY, g.min}),
                  (std::vector<int32_t>{e.maxX, e.maxY, e.max, e.minX, e.minY, e.min}));
    }
}

// Which of the 24 fields a search may change: the named groups, and within
// them the minima only unless the maxima are found too.
std::vector<bool> FieldsSet(ExtremeSearch search) {
    std::vector<bool> set(24);
    // Bit g of the mask stands for group g in record order, and fields 3 to 5 of a group are its
    // minimum. Mask 2 without maxima marks fields 9, 10 and 11; with maxima it marks 6 to 11.
    for (int g = 0; g < 4; ++g)
        for (int f = 0; f < 6; ++f) set[6 * g + f] = ((search.groups >> g) & 1) && (search.maxima || f >= 3);
    return set;
}

// The four single groups and all groups together, each with and without maxima. Mixed masks such
// as red with blue are tried by ExpectScanAgrees.
const ExtremeSearch kSearches[] = {
    {kAllGroups, true},  {kRedGroup, true},  {kGreenGroup, true},  {kBlueGroup, true},  {kSumGroup, true},
    {kAllGroups, false}, {kRedGroup, false}, {kGreenGroup, false}, {kBlueGroup, false}, {kSumGroup, false},
};

TEST(MinMaxScan, SearchesTouchOnlyTheirProperties) {
    Planted picture;  // every field of every group ends up other than 4242
    for (const ExtremeSearch& s : kSearches) {
        SCOPED_TRACE(testing::Message() << "groups " << s.groups << " maxima " << s.maxima);
        const std::vector<int32_t> f = Fields(Scan(picture, s));
        const std::vector<bool> set = FieldsSet(s);
        // Checks both directions: a field of the search must have changed, and a field outside it
        // must not.
        for (int i = 0; i < 24; ++i) EXPECT_EQ(f[i] != 4242, set[i]) << "field " << i;
    }
}

TEST(MinMaxScan, UnreadablePictureGivesNothingFoundInItsPropertiesOnly) {
    for (const ExtremeSearch& s : kSearches) {
        SCOPED_TRACE(testing::Message() << "groups " << s.groups << " maxima " << s.maxima);
        MinMaxRecord r = Filled(4242);
        // A null picture makes the call return false, yet the fields of the search are still
        // reset, so results of an earlier search do not linger in them.
        EXPECT_FALSE(FindExtremes(&r, nullptr, s));
        const std::vector<int32_t> f = Fields(r);
        const std::vector<bool> set = FieldsSet(s);
        const int32_t nothing[6] = {-1, -1, 0, -1, -1, 255};
        for (int i = 0; i < 24; ++i) {
            // Index 23 is the only one that meets both conditions: it is the sum minimum, which
            // starts at 765 where the channel minima start at 255.
            const int32_t want = !set[i] ? 4242 : (i % 6 == 5 && i >= 18) ? 765 : nothing[i % 6];
            EXPECT_EQ(f[i], want) << "field " << i;
        }
    }
}

TEST(MinMaxScan, PictureWithoutColumnsFindsNothing) {
    // Zeroed, so the width is 0 and no pixel memory is set; only the height is given, so that the
    // row loop has rows to visit.
    PictureReader empty{};
    empty.height = 3;  // rows of no pixels: nothing may be read
    MinMaxRecord r = Filled(4242);
    ScanExtremes(empty, {kAllGroups, true}, &r);
    const std::vector<int32_t> nothing = {-1, -1, 0, -1, -1, 255, -1, -1, 0, -1, -1, 255,
                                          -1, -1, 0, -1, -1, 255, -1, -1, 0, -1, -1, 765};
    EXPECT_EQ(Fields(r), nothing);
    PictureWords noWords{};
    noWords.height = 3;
    // Filled again, or the check below could pass on what the first scan left behind.
    r = Filled(4242);
    ScanExtremes(noWords, {kAllGroups, true}, &r);
    EXPECT_EQ(Fields(r), nothing);
}

// The first pixel in scan order holding the extreme value, found the slow way.
ExtremeGroup PlainScan(const PlainPicture& p, int (*value)(uint32_t), int32_t startMin) {
    // Works in two passes: the first finds the values, the second their positions. Values that
    // never leave their starting points 0 and startMin keep the position -1, -1.
    ExtremeGroup e{-1, -1, 0, -1, -1, startMin};
    int32_t hi = 0, lo = startMin;
    for (int y = 0; y < p.reader.height; ++y)
        for (int x = 0; x < p.reader.width; ++x)
            hi = std::max(hi, value(p.color(x, y))), lo = std::min(lo, value(p.color(x, y)));
    // Walks backwards so that the last write is the first pixel in scan order. For a tie at (5, 0)
    // and (1, 1), (1, 1) is stored first and then replaced by (5, 0).
    for (int y = p.reader.height - 1; y >= 0; --y)
        for (int x = p.reader.width - 1; x >= 0; --x) {
            if (hi > 0 && value(p.color(x, y)) == hi) e.maxX = x, e.maxY = y;
            if (lo < startMin && value(p.color(x, y)) == lo) e.minX = x, e.minY = y;
        }
    e.max = hi;
    e.min = lo;
    return e;
}

TEST(MinMaxScan, AgreesWithThePlainScanOnRandomPictures) {
    // In record order, so that values[g] belongs to group g; index 3 is the sum, which takes 765
    // as its starting minimum.
    int (*const values[4])(uint32_t) = {
        [](uint32_t c) { return int(c >> 16 & 0xFF); },
        [](uint32_t c) { return int(c >> 8 & 0xFF); },
        [](uint32_t c) { return int(c & 0xFF); },
        [](uint32_t c) { return int((c >> 16 & 0xFF) + (c >> 8 & 0xFF) + (c & 0xFF)); },
    };
    for (uint32_t seed = 1; seed <= 20; ++seed) {
        SCOPED_TRACE(testing::Message() << "seed " << seed);
        // Gives widths 1 to 9 and heights 2 to 6: seed 1 makes 2 x 3, seed 9 makes 1 x 6.
        PlainPicture picture(int(seed % 9) + 1, int(seed % 5) + 2);
        picture.fillRandom(seed);
        const MinMaxRecord r = Scan(picture, {kAllGroups, true});
        const ExtremeGroup* got[] = {&r.red, &r.green, &r.blue, &r.sum};
        for (int g = 0; g < 4; ++g) {
            const ExtremeGroup want = PlainScan(picture, values[g], g == 3 ? 765 : 255);
            EXPECT_EQ(memcmp(got[g], &want, sizeof want), 0) << "group " << g;
        }
    }
}

// The pictures the row lanes must get right: noise; a few levels only, so
// every extreme is tied many times over; pixels alternating (255, 0, 0) and
// (0, 255, 255), whose sums across a pixel boundary (0 and 765) lie beyond
// every pixel's own; noise with the extremes in the first and the last pixel,
// both ways round.
enum class Paint { Noise, FewLevels, Alternating, WhiteFirstBlackLast, BlackFirstWhiteLast };
const Paint kPaints[] = {Paint::Noise, Paint::FewLevels, Paint::Alternating, Paint::WhiteFirstBlackLast,
                         Paint::BlackFirstWhiteLast};

void PaintPicture(PlainPicture& p, Paint paint, uint32_t seed) {
    const int32_t w = p.reader.width, h = p.reader.height;
    p.fillNumbered();  // row padding that no scan may take for pixels
    p.fillRandom(seed);
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x) {
            const uint32_t c = p.color(x, y);
            // Leaves each channel at 0 to 3 and the sum at 0 to 9, so even a small picture repeats
            // its extremes.
            if (paint == Paint::FewLevels) p.set(x, y, c & 0x030303);
            if (paint == Paint::Alternating) p.set(x, y, (x + y) % 2 ? 0x00FFFF : 0xFF0000);
            // Squeezes each channel into 32 to 159, with no carry into the next one, so the white
            // and black corners set below are strictly beyond the noise. The test by >= needs
            // these two paints to stay last in the enum.
            if (paint >= Paint::WhiteFirstBlackLast) p.set(x, y, (c & 0x7F7F7F) + 0x202020);
        }
    const bool whiteFirst = paint == Paint::WhiteFirstBlackLast;
    if (paint >= Paint::WhiteFirstBlackLast) {
        // The last pixel is set before the first. In a 1 x 1 picture they are the same pixel, and
        // the colour meant for the first one stays.
        p.set(w - 1, h - 1, whiteFirst ? 0x000000 : 0xFFFFFF);
        p.set(0, 0, whiteFirst ? 0xFFFFFF : 0x000000);
    }
}

TEST(MinMaxScan, LanesAgreeWithThePlainScanAtEveryWidth) {
    int (*const values[4])(uint32_t) = {
        [](uint32_t c) { return int(c >> 16 & 0xFF); },
        [](uint32_t c) { return int(c >> 8 & 0xFF); },
        [](uint32_t c) { return int(c & 0xFF); },
        [](uint32_t c) { return int((c >> 16 & 0xFF) + (c >> 8 & 0xFF) + (c & 0xFF)); },
    };
    AtEveryLevel({Level::Sse2, Level::Avx2}, [&](Level) {
        // Starts again for each level, so both levels scan the same pictures. Widths up to 70 pass
        // 16, 32 and 64 pixels with every remainder in between.
        uint32_t seed = 0;
        for (Paint paint : kPaints)
            for (int32_t w = 1; w <= 70; ++w)
                for (int32_t h : {1, 3}) {
                    PlainPicture picture(w, h);
                    PaintPicture(picture, paint, ++seed);
                    std::vector<int32_t> plain;
                    for (int g = 0; g < 4; ++g) {
                        // The reference is worked out once per picture for all groups; FieldsSet
                        // then selects what each search should have written.
                        const ExtremeGroup e = PlainScan(picture, values[g], g == 3 ? 765 : 255);
                        plain.insert(plain.end(), {e.maxX, e.maxY, e.max, e.minX, e.minY, e.min});
                    }
                    for (const ExtremeSearch& s : kSearches)
                        for (bool words : {false, true}) {
                            const std::vector<int32_t> got = Fields(words ? ScanWords(picture, s) : Scan(picture, s));
                            const std::vector<bool> set = FieldsSet(s);
                            for (int i = 0; i < 24; ++i)
                                ASSERT_EQ(got[i], set[i] ? plain[i] : 4242)
                                    << (words ? "words, " : "") << "paint " << int(paint) << ", " << w << "x" << h
                                    << ", groups " << s.groups << " maxima " << s.maxima << ", field " << i;
                        }
                }
    });
}

// The scan against strict comparisons pixel by pixel, for every search, on
// seeded random pictures.
void PlainExtremes(const PictureReader& picture, ExtremeSearch search, MinMaxRecord* record) {
    ExtremeGroup found[4];
    // The starting values double as the "not found" result: a strict comparison cannot replace
    // them with an equal value.
    for (int g = 0; g < 4; ++g) found[g] = {-1, -1, 0, -1, -1, g == 3 ? 765 : 255};
    for (int32_t y = 0; y < picture.height; ++y)
        for (int32_t x = 0; x < picture.width; ++x) {
            // Three bytes per pixel in the order red, green, blue. ReaderRow finds the row, so the
            // padding between rows does not enter the sum.
            const uint8_t* px = ReaderRow(picture, y) + 3 * x;
            const int32_t value[4] = {px[0], px[1], px[2], px[0] + px[1] + px[2]};
            for (int g = 0; g < 4; ++g) {
                ExtremeGroup& f = found[g];
                // Strict comparison in forward order keeps the first of tied pixels, the same rule
                // PlainScan reaches by walking backwards.
                if (value[g] > f.max) f.maxX = x, f.maxY = y, f.max = value[g];
                if (value[g] < f.min) f.minX = x, f.minY = y, f.min = value[g];
            }
        }
    ExtremeGroup* to[4] = {&record->red, &record->green, &record->blue, &record->sum};
    for (int g = 0; g < 4; ++g) {
        // All four groups are searched above, but only the requested ones are copied, so the
        // caller's other fields stay as they were.
        if (!((search.groups >> g) & 1)) continue;
        if (search.maxima) to[g]->maxX = found[g].maxX, to[g]->maxY = found[g].maxY, to[g]->max = found[g].max;
        to[g]->minX = found[g].minX, to[g]->minY = found[g].minY, to[g]->min = found[g].min;
    }
}

void ExpectScanAgrees(const PlainPicture& picture) {
    const PlainWords words(picture);
    // Tries all 16 masks, so also mixed groups and mask 0, for which no field may be written.
    for (unsigned groups = 0; groups < 16; ++groups)
        for (bool maxima : {false, true}) {
            SCOPED_TRACE(testing::Message() << "groups " << groups << " maxima " << maxima);
            MinMaxRecord a, b, c;
            // The three records start with the same bytes, each field 0x5A5A5A5A, so fields
            // outside the search compare equal unless a scan wrote to them.
            memset(&a, 0x5A, sizeof a);
            memset(&b, 0x5A, sizeof b);
            memset(&c, 0x5A, sizeof c);
            ScanExtremes(picture.reader, {groups, maxima}, &a);
            PlainExtremes(picture.reader, {groups, maxima}, &b);
            ScanExtremes(words.words, {groups, maxima}, &c);
            EXPECT_EQ(Fields(a), Fields(b));
            EXPECT_EQ(Fields(c), Fields(b)) << "over words";
        }
}

TEST(MinMaxFastPath, MatchesThePixelByPixelScan) {
    // Covers a single pixel, a single column and a single row, then widths just below, at and just
    // above 16 and 32.
    const int32_t sizes[][2] = {{1, 1},  {1, 40}, {40, 1}, {15, 3}, {16, 4},
                                {17, 5}, {31, 7}, {32, 2}, {33, 9}, {100, 37}};
    AtEveryLevel({Level::Sse2, Level::Avx2}, [&](Level) {
        uint32_t seed = 21;
        for (const auto& size : sizes) {
            SCOPED_TRACE(testing::Message() << size[0] << "x" << size[1]);
            PlainPicture mixed(size[0], size[1]);
            mixed.fillMixed(++seed);
            ExpectScanAgrees(mixed);
            PlainPicture uniform(size[0], size[1]);
            uniform.fillRandom(++seed);
            ExpectScanAgrees(uniform);
        }
    });
}

TEST(MinMaxFastPath, FlatAndNarrowPicturesKeepTheirFirstPositions) {
    // Few distinct values: many ties, so only the first in scan order may win;
    // all 0 and all 255 leave a maximum or minimum not found.
    for (uint32_t colors : {1u, 2u, 3u}) {
        for (uint32_t fill : {0x000000u, 0xFFFFFFu, 0x7F7F7Fu}) {
            PlainPicture picture(37, 6);
            Random r(colors * 77 + fill);
            for (int32_t y = 0; y < 6; ++y)
                for (int32_t x = 0; x < 37; ++x) {
                    // With colors 2 the pick is 0, 1 or 2, so 222 pixels share three colours. The
                    // fixed colours are the same three bytes in another order and each sum to 384,
                    // so the sum group ties across pixels that differ in every channel.
                    const uint32_t pick = r.next() % (colors + 1);
                    picture.set(x, y, pick == 0 ? fill : pick == 1 ? 0x10F080u : pick == 2 ? 0xF01080u : 0x8010F0u);
                }
            SCOPED_TRACE(testing::Message() << colors << " colours beside " << fill);
            ExpectScanAgrees(picture);
        }
    }
}

// ------------------------------------------------------------ through the host

using th::Fault;
using th::Host;
using th::Storage;
using th::Value;

// In record order, so index i names the same field here as in Fields, FieldsSet and
// kPlantedResults.
const char* const kPropertyNames[24] = {
    "RedMaxX",  "RedMaxY",   "RedMax",    "RedMinX",  "RedMinY",  "RedMin",   "GreenMaxX", "GreenMaxY",
    "GreenMax", "GreenMinX", "GreenMinY", "GreenMin", "BlueMaxX", "BlueMaxY", "BlueMax",   "BlueMinX",
    "BlueMinY", "BlueMin",   "SumMaxX",   "SumMaxY",  "SumMax",   "SumMinX",  "SumMinY",   "SumMin",
};

// Each method by its registered name, and the search it must carry out.
const struct {
    const char* method;
    // FindMaxRed expects the same search as FindRed: maxima adds the maximum to the minimum and
    // does not replace it.
    ExtremeSearch search;
} kMethods[] = {
    {"FindAll", {kAllGroups, true}},        {"FindRed", {kRedGroup, true}},       {"FindGreen", {kGreenGroup, true}},
    {"FindBlue", {kBlueGroup, true}},       {"FindSum", {kSumGroup, true}},       {"FindMinRed", {kRedGroup, false}},
    {"FindMinGreen", {kGreenGroup, false}}, {"FindMinBlue", {kBlueGroup, false}}, {"FindMinSum", {kSumGroup, false}},
    {"FindMinAll", {kAllGroups, false}},    {"FindMaxRed", {kRedGroup, true}},    {"FindMaxGreen", {kGreenGroup, true}},
    {"FindMaxBlue", {kBlueGroup, true}},    {"FindMaxSum", {kSumGroup, true}},    {"FindMaxAll", {kAllGroups, true}},
};

class MinMaxThroughHost : public ::testing::Test {
protected:
    void SetUp() override {
        // The plugin must be loaded before an instance is asked for, since it is what registers
        // the class.
        host.load(KRV_PICTURE_PLUGIN);
        finder = host.newInstance("PictureMinMaxKRV");
        ASSERT_NE(finder, nullptr);
    }
    void TearDown() override {
        // The instance goes first, because the ledger is then compared with an empty snapshot. For
        // the same reason each test has to release the pictures it makes.
        host.release(finder);
        EXPECT_EQ("", host.ledger().errorText());
        EXPECT_EQ("", host.ledger().diffSince(th::Ledger::Snapshot{}));
    }
    // The 24 properties, read by the host at their registered offsets.
    std::vector<int32_t> Properties() {
        std::vector<int32_t> v;
        for (const char* name : kPropertyNames) v.push_back(host.getProperty(finder, name).asInteger());
        return v;
    }
    void SetAll(int32_t value) {
        for (const char* name : kPropertyNames) host.setProperty(finder, name, Value::integer(value));
    }
    // The planted picture of the kernel tests, as a host picture.
    REALpicture PlantedPicture(Storage storage) {
        Planted plain;
        std::vector<uint32_t> pixels;
        for (int y = 0; y < 3; ++y)
            for (int x = 0; x < 7; ++x) pixels.push_back(plain.color(x, y));
        return host.makePicture(7, 3, pixels, storage);
    }
    bool Find(const char* method, REALpicture p) {
        return host.callMethod(finder, method, {Value::picture(p)}).asBoolean();
    }
    Host host;
    REALobject finder = nullptr;
};

// The same numbers as the table in EachGroupFindsItsOwnPixel; a change to the Planted pixels has
// to be made in both.
const std::vector<int32_t> kPlantedResults = {
    6, 1, 0xF0, 2, 2, 0x10, 1, 2, 0xF0, 5, 0, 0x10, 3, 1, 0xF0, 0, 1, 0x10, 4, 2, 576, 6, 0, 192,
};

TEST_F(MinMaxThroughHost, FindAllSetsEveryPropertyAtItsOffset) {
    for (Storage storage : {Storage::Drawable, Storage::Memory}) {
        SCOPED_TRACE(storage == Storage::Drawable ? "drawable" : "memory, read through a clone");
        REALpicture p = PlantedPicture(storage);
        // The instance is shared by both rounds, so the marker is written again, or the second
        // round could pass on the results of the first.
        SetAll(4242);
        EXPECT_TRUE(Find("FindAll", p));
        EXPECT_EQ(Properties(), kPlantedResults);
        // Only the test's own reference may remain, and no description may stay locked, once the
        // search has returned.
        EXPECT_EQ(host.refCount(p), 1);
        EXPECT_EQ(host.descriptionLocks(p), 0);
        host.release(p);
    }
}

TEST_F(MinMaxThroughHost, EveryMethodSetsItsPropertiesOnly) {
    REALpicture p = PlantedPicture(Storage::Drawable);
    for (const auto& m : kMethods) {
        SCOPED_TRACE(m.method);
        SetAll(4242);
        EXPECT_TRUE(Find(m.method, p));
        const std::vector<int32_t> got = Properties();
        const std::vector<bool> set = FieldsSet(m.search);
        for (int i = 0; i < 24; ++i) EXPECT_EQ(got[i], set[i] ? kPlantedResults[i] : 4242) << kPropertyNames[i];
    }
    host.release(p);
}

TEST_F(MinMaxThroughHost, UnreadablePictureGivesFalseAndNothingFound) {
    // Made before any fault is set, so the faults strike the plugin's calls and not the making of
    // this picture. Memory storage is used because such a picture is read through a clone, which
    // is where newPicture comes in.
    REALpicture memory = host.makePicture(3, 2, 0x102030u, Storage::Memory);
    const struct {
        const char* what;
        REALpicture picture;
        const char* service;
        Fault fault;
    } cases[] = {
        {"nil picture", nullptr, nullptr, Fault::None},
        {"clone cannot be made", memory, "newPicture", Fault::Fail},
        {"description not given", memory, "lockPictureDescription", Fault::Fail},
    };
    for (const auto& c : cases) {
        for (const auto& m : kMethods) {
            SCOPED_TRACE(testing::Message() << c.what << ": " << m.method);
            // Set again for each method, as the faults are cleared after every call. The nil
            // picture names no service and needs none.
            if (c.service) host.setFault(c.service, c.fault);
            SetAll(4242);
            EXPECT_FALSE(Find(m.method, c.picture));
            host.clearFaults();
            const std::vector<int32_t> got = Properties();
            const std::vector<bool> set = FieldsSet(m.search);
            const int32_t nothing[6] = {-1, -1, 0, -1, -1, 255};
            for (int i = 0; i < 24; ++i) {
                const int32_t want = !set[i] ? 4242 : (i == 23) ? 765 : nothing[i % 6];
                EXPECT_EQ(got[i], want) << kPropertyNames[i];
            }
        }
    }
    host.release(memory);
}

TEST_F(MinMaxThroughHost, NoDescriptionServiceGivesFalse) {
    host.setFault("lockPictureDescription", Fault::Missing);  // before the plugin first asks
    REALpicture p = PlantedPicture(Storage::Drawable);
    SetAll(4242);
    EXPECT_FALSE(Find("FindSum", p));
    // The failed search still resets its own group: SumMin goes to 765, while RedMin, outside the
    // search, keeps the marker.
    EXPECT_EQ(host.getProperty(finder, "SumMin").asInteger(), 765);
    EXPECT_EQ(host.getProperty(finder, "RedMin").asInteger(), 4242);
    host.release(p);
}

TEST_F(MinMaxThroughHost, NewInstanceAndCloseLeaveTheHostsValues) {
    EXPECT_EQ(Properties(), std::vector<int32_t>(24, 0)) << "the constructor sets nothing";
    // 7 differs from the initial 0, so a Close that reset the properties would show.
    SetAll(7);
    host.callMethod(finder, "Close");
    EXPECT_EQ(Properties(), std::vector<int32_t>(24, 7));
}

}  // namespace
