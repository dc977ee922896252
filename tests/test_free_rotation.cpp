#include <gtest/gtest.h>

#include <math.h>

#include <string.h>

#include <memory>
#include <vector>

#include "picture/geometry/free_rotation.h"
#include "testhost/testhost.h"
#include "tests/support/plain_pictures.h"
#include "tests/support/plugin_fixture.h"
#include "tests/support/random.h"

namespace {

// ---- One line of a shear ------------------------------------------------

// The line shear step by step: fill, move every pixel, drop what falls outside.
std::vector<uint32_t> LiteralShear(const std::vector<uint32_t>& line, int32_t n, int32_t k, double w, uint32_t bg) {
    std::vector<uint32_t> out(n, bg);
    auto part = [w](uint32_t c, int shift) { return int32_t(((c >> shift) & 0xFF) * w); };
    auto blend = [&](uint32_t c, uint32_t prev) {
        uint32_t v = 0;
        for (int shift : {0, 8, 16})
            v |= uint32_t(int32_t((c >> shift) & 0xFF) - part(c, shift) + part(prev, shift)) << shift;
        return v;
    };
    uint32_t prev = bg;
    for (int32_t i = 0; i < int32_t(line.size()); ++i) {
        if (i + k >= 0 && i + k < n) out[i + k] = blend(line[i], prev);
        prev = line[i];
    }
    const int64_t j = int64_t(k) + int64_t(line.size());
    if (j >= 0 && j < n) out[j] = blend(bg, prev);
    return out;
}

std::vector<uint32_t> HorizontalShear(const std::vector<uint32_t>& line, int32_t n, int32_t k, double w, uint32_t bg) {
    PlainPicture source(int32_t(line.size()), 1);
    for (size_t i = 0; i < line.size(); ++i) source.set(int32_t(i), 0, line[i]);
    PlainResult result(n, 1);
    HorizSkew(source.reader, result.writer, 0, k, w, bg);
    EXPECT_TRUE(result.spareRowUntouched());
    std::vector<uint32_t> out;
    for (int32_t x = 0; x < n; ++x) out.push_back(result.pixel(x, 0));
    return out;
}

// The same line as column 1 of three, so a shear that strays into the
// neighbouring columns shows.
std::vector<uint32_t> VerticalShear(const std::vector<uint32_t>& line, int32_t n, int32_t k, double w, uint32_t bg) {
    PlainPicture source(3, int32_t(line.size()));
    source.fillNumbered();
    for (size_t i = 0; i < line.size(); ++i) source.set(1, int32_t(i), line[i]);
    PlainResult result(3, n);
    VertSkew(source.reader, result.writer, 1, k, w, bg);
    std::vector<uint32_t> out;
    for (int32_t y = 0; y < n; ++y) {
        EXPECT_EQ(result.pixel(0, y), 0u);
        EXPECT_EQ(result.pixel(2, y), 0u);
        out.push_back(result.pixel(1, y));
    }
    EXPECT_TRUE(result.spareRowUntouched());
    return out;
}

uint32_t Grey(uint32_t v) { return v * 0x010101u; }

struct LineCase {
    const char* what;
    int32_t n, k;
    double w;
    std::vector<uint32_t> expected;
};

TEST(ShearLine, SplitsPixelsAndCarriesTheRemainder) {
    // Two grey pixels 100, 200; background grey 40 with its top byte set, which
    // fills pass through and blends drop.  With w = 0.25: shares 25, 50, bg 10.
    const std::vector<uint32_t> line = {Grey(100), Grey(200)};
    const uint32_t bg = 0xAA000000u | Grey(40);
    // The line and its remainder cover positions k to k + 2, and the cases slide that span over
    // both ends: k = -2 leaves only the remainder, k = -3 leaves nothing, and k = 3 with n = 4
    // keeps only the first pixel. With w = 0 the remainder position holds Grey(40) and not bg,
    // since it is still a blend and loses the top byte.
    const LineCase cases[] = {
        {"inside", 5, 1, 0.25, {bg, Grey(85), Grey(175), Grey(80), bg}},
        {"first pixel dropped", 4, -1, 0.25, {Grey(175), Grey(80), bg, bg}},
        {"only the remainder", 3, -2, 0.25, {Grey(80), bg, bg}},
        {"all before the line", 3, -3, 0.25, {bg, bg, bg}},
        {"remainder dropped", 3, 1, 0.25, {bg, Grey(85), Grey(175)}},
        {"last pixel dropped", 4, 3, 0.25, {bg, bg, bg, Grey(85)}},
        {"all after the line", 2, 2, 0.25, {bg, bg}},
        {"whole shift", 4, 1, 0.0, {bg, Grey(100), Grey(200), Grey(40)}},
    };
    for (const LineCase& c : cases) {
        SCOPED_TRACE(c.what);
        // LiteralShear is held to the hand-computed words too, because the random test below takes
        // its results as the expected ones.
        EXPECT_EQ(LiteralShear(line, c.n, c.k, c.w, bg), c.expected);
        EXPECT_EQ(HorizontalShear(line, c.n, c.k, c.w, bg), c.expected);
        EXPECT_EQ(VerticalShear(line, c.n, c.k, c.w, bg), c.expected);
    }
}

TEST(ShearLine, ChannelsKeepTheirOwnShares) {
    // Red 200, green 100, blue 50 split by w = 0.25 into 150, 75, 38 and the
    // shares 50, 25, 12 (12.5 truncated); a swap of channels shows.
    const std::vector<uint32_t> line = {PackColor(200, 100, 50)};
    const std::vector<uint32_t> expected = {PackColor(150, 75, 38), PackColor(50, 25, 12)};
    EXPECT_EQ(HorizontalShear(line, 2, 0, 0.25, 0), expected);
    EXPECT_EQ(VerticalShear(line, 2, 0, 0.25, 0), expected);
}

TEST(ShearLine, AgreesWithTheLiteralStepsOnRandomLines) {
    Random random(12345);
    auto next = [&random] { return random.next(); };
    for (int round = 0; round < 400; ++round) {
        const int32_t length = 1 + next() % 9, n = 1 + next() % 12;
        const int32_t k = int32_t(next() % 25) - 12;
        const double w = (next() % 1000) / 1000.0;
        const uint32_t bg = next();
        std::vector<uint32_t> line;
        for (int32_t i = 0; i < length; ++i) line.push_back(next() & 0xFFFFFF);
        SCOPED_TRACE(testing::Message() << "round " << round << " L " << length << " N " << n << " k " << k << " w "
                                        << w);
        const std::vector<uint32_t> expected = LiteralShear(line, n, k, w, bg);
        ASSERT_EQ(HorizontalShear(line, n, k, w, bg), expected);
        ASSERT_EQ(VerticalShear(line, n, k, w, bg), expected);
    }
}

// ---- Stage sizes -----------------------------------------------------------

TEST(ShearPlan, StageSizes) {
    // height2 and width3 are the sides of the turned picture's bounding box, taken up to the next
    // whole number: 100 x 50 at 30 degrees is 100 * 0.5 + 50 * 0.866 = 93.3 high, hence 94, and
    // 86.6 + 25 = 111.6 wide, hence 112.
    struct {
        int32_t w, h;
        double theta;
        int32_t width1, height2, width3;
    } const cases[] = {
        {100, 50, 45, 120, 107, 107},
        {100, 50, 30, 113, 94, 112},
        {100, 50, 1, 100, 52, 101},
        {1, 1, 45, 1, 2, 2},
        // 90 degrees and a ten-millionth: the quarter-turned 50 x 100 picture.
        {50, 100, (90 + 1e-7) - 90, 50, 101, 51},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.w << "x" << c.h << " at " << c.theta);
        const ShearPlan plan = PlanShears(c.w, c.h, c.theta);
        ASSERT_TRUE(plan.valid);
        EXPECT_EQ(plan.width1, c.width1);
        EXPECT_EQ(plan.height2, c.height2);
        EXPECT_EQ(plan.width3, c.width3);
    }
    EXPECT_FALSE(PlanShears(100, 50, NAN).valid);
    EXPECT_FALSE(PlanShears(0, 50, 30).valid);
}

// ---- Through the emulated host ----------------------------------------------

class RotateThroughHost : public PictureTest {
protected:
    // A W x H picture whose every channel is 1 ... 255 and differs from its neighbours'.
    REALpicture Numbered(int w, int h) {
        // The channels repeat after 251, 253 and 255 pixels, so no colour returns within the small
        // pictures used here and a misplaced pixel shows.
        std::vector<uint32_t> px;
        for (int i = 0; i < w * h; ++i) px.push_back(PackColor(1 + i % 251, 1 + (i * 7) % 253, 1 + (i * 13) % 255));
        return host.makePicture(w, h, px);
    }

    // RotateKRV by name; every result leaves the ledger with just itself new,
    // the source unchanged and unlocked.
    REALpicture RotateKRV(REALpicture source, double angle, uint32_t background) {
        const auto snap = host.ledger().snapshot();
        REALpicture r =
            host.callMethod(source, "RotateKRV", {th::Value::dbl(angle), th::Value::color(background)}).asPicture();
        if (r) EXPECT_EQ("", host.ledger().diffSince(snap, {r}));
        else EXPECT_EQ("", host.ledger().diffSince(snap));
        EXPECT_EQ(0, host.descriptionLocks(source));
        EXPECT_EQ("", host.ledger().errorText());
        return r;
    }

    // Reads the word as it was handed to the host, fourth byte included, from rows of width words
    // of 4 bytes each. Without a kept buffer it gives 0, the same as a black pixel.
    uint32_t KeptWord(REALpicture p, int x, int y) {
        const std::vector<uint8_t>* kept = host.keptBuffer(p);
        uint32_t v = 0;
        if (kept) memcpy(&v, kept->data() + (size_t(y) * host.width(p) + x) * 4, 4);
        return v;
    }
};

TEST_F(RotateThroughHost, WholeTurnsAreExactQuarterTurns) {
    REALpicture source = Keep(Numbered(5, 3));
    const struct {
        double angle;
        const char* same;
    } cases[] = {
        {0, "CloneKRV"},       {360, "CloneKRV"},     {-360, "CloneKRV"},     {720, "CloneKRV"},
        {90, "Rotate90KRV"},   {450, "Rotate90KRV"},  {-270, "Rotate90KRV"},  {270, "Rotate270KRV"},
        {-90, "Rotate270KRV"}, {180, "Rotate180KRV"}, {-180, "Rotate180KRV"}, {-1e-300, "CloneKRV"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.angle << " as " << c.same);
        REALpicture turned = Keep(RotateKRV(source, c.angle, 0xFF00FF));
        REALpicture expected = Keep(host.callMethod(source, c.same).asPicture());
        ASSERT_TRUE(turned && expected);
        EXPECT_EQ(host.width(turned), host.width(expected));
        EXPECT_EQ(host.height(turned), host.height(expected));
        EXPECT_EQ(host.pixels(turned), host.pixels(expected));
    }
}

TEST_F(RotateThroughHost, ResultSizes) {
    REALpicture wide = Keep(host.makePicture(100, 50, 0x336699u));
    REALpicture dot = Keep(host.makePicture(1, 1, 0x336699u));
    REALpicture wide1 = Keep(host.makePicture(32767, 1, 0x336699u));
    const struct {
        REALpicture source;
        double angle;
        int width, height;
    } cases[] = {
        {wide, 45, 107, 107},
        {wide, 30, 112, 94},
        {wide, 1, 101, 52},
        {wide, 90 + 1e-7, 51, 101},
        {wide, 405, 107, 107},
        {wide, -315, 107, 107},
        {dot, 45, 2, 2},
        // a thin picture just past a quarter turn needs small stages
        {wide1, 0.5, 32766, 287},
        {wide1, 90.5, 287, 32766},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.angle);
        REALpicture r = Keep(RotateKRV(c.source, c.angle, 0));
        ASSERT_TRUE(r);
        EXPECT_EQ(host.width(r), c.width);
        EXPECT_EQ(host.height(r), c.height);
    }
}

TEST_F(RotateThroughHost, JustPastAQuarterTurnAddsABackgroundColumnAndRow) {
    // Channels are never 0, so shares of a ten-millionth move nothing.
    REALpicture source = Keep(Numbered(100, 50));
    const uint32_t bg = 0x00A0B0C0u;
    REALpicture r = Keep(RotateKRV(source, 90 + 1e-7, bg));
    REALpicture quarter = Keep(host.callMethod(source, "Rotate90KRV").asPicture());
    ASSERT_TRUE(r && quarter);
    ASSERT_EQ(host.width(r), 51);
    ASSERT_EQ(host.height(r), 101);
    const std::vector<uint32_t> got = host.pixels(r), turned = host.pixels(quarter);
    for (int y = 0; y < 101; ++y)
        for (int x = 0; x < 51; ++x)
            ASSERT_EQ(got[y * 51 + x], x == 50 || y == 100 ? bg : turned[y * 50 + x]) << x << "," << y;
}

TEST_F(RotateThroughHost, FillsPassTheBackgroundThroughAndBlendsHaveTopByteZero) {
    const uint32_t bg = 0x80ABCDEFu;  // a color with its top byte set
    REALpicture source = Keep(Numbered(100, 50));
    REALpicture r = Keep(RotateKRV(source, 30, bg));
    ASSERT_TRUE(r && host.keptBuffer(r));
    // Top-right and bottom-left corners lie outside every sheared line.
    EXPECT_EQ(KeptWord(r, 111, 0), bg);
    EXPECT_EQ(KeptWord(r, 0, 93), bg);
    int blends = 0;
    for (int y = 0; y < 94; ++y)
        for (int x = 0; x < 112; ++x) {
            const uint32_t v = KeptWord(r, x, y);
            if (v != bg) {
                ASSERT_EQ(v >> 24, 0u) << x << "," << y;
                ++blends;
            }
        }
    EXPECT_GT(blends, 100 * 50 / 2);
}

TEST_F(RotateThroughHost, AUniformPictureOnItsOwnColourStaysUniform) {
    const uint32_t colour = 0x00C94D03u;
    for (auto [w, h] : {std::pair{7, 5}, {1, 1}, {13, 1}, {2, 9}}) {
        REALpicture source = Keep(host.makePicture(w, h, colour));
        for (double angle : {1.0, 30.0, 45.0, 89.5, 100.0, 200.0, 300.0, -17.0}) {
            SCOPED_TRACE(testing::Message() << w << "x" << h << " at " << angle);
            REALpicture r = Keep(RotateKRV(source, angle, colour));
            ASSERT_TRUE(r);
            for (uint32_t v : host.pixels(r)) ASSERT_EQ(v, colour);
        }
    }
}

// The stages stay in the plugin: one picture read, one handed back.
TEST_F(RotateThroughHost, OnlyTheResultGoesToTheHost) {
    REALpicture source = Keep(Numbered(9, 4));
    for (double angle : {30.0, 120.0}) {
        SCOPED_TRACE(angle);
        host.resetServiceCounts();
        REALpicture r = Keep(RotateKRV(source, angle, 0x00FFFFFFu));
        ASSERT_TRUE(r);
        // The quarter turn of 120 degrees is read from the source itself:
        // no turned picture is made and read back.
        EXPECT_EQ(1, host.serviceCount("REALBuildPictureFromBuffer"));
        // The source's size asked, before the writer is taken, then its pixels.
        EXPECT_EQ(2, host.serviceCount("lockPictureDescription"));
    }
}

// The three stages on plain memory, each stage's words read by the next as a
// 24-bit host picture holds them (the fourth byte dropped), give the very
// words the call hands the host.
TEST_F(RotateThroughHost, ResultIsTheThreeStagesWordForWord) {
    const uint32_t background = 0xAB3C5D7Eu;  // fills keep its top byte
    // 300 x 70 crosses the strips of columns and the bands of rows the call
    // shears stage 2 in.
    const int sizes[][2] = {{1, 1}, {7, 3}, {33, 17}, {70, 5}, {16, 40}, {300, 70}};
    uint32_t seed = 1;
    for (const auto& size : sizes)
        for (double angle : {1.0, 30.0, 45.0, 89.5}) {
            SCOPED_TRACE(testing::Message() << size[0] << "x" << size[1] << " at " << angle);
            PlainPicture plain(size[0], size[1]);
            plain.fillRandom(++seed);
            std::vector<uint32_t> px;
            for (int y = 0; y < size[1]; ++y)
                for (int x = 0; x < size[0]; ++x) px.push_back(plain.color(x, y));
            REALpicture source = Keep(host.makePicture(size[0], size[1], px));
            REALpicture r = Keep(RotateKRV(source, angle, background));
            ASSERT_TRUE(r);

            const ShearPlan plan = PlanShears(size[0], size[1], angle);
            PlainResult w1(plan.width1, plan.height);
            Rotate45part1(plan, plain.reader, w1.writer, background);
            PlainPicture r1(plan.width1, plan.height);
            for (int y = 0; y < plan.height; ++y)
                for (int x = 0; x < plan.width1; ++x) r1.set(x, y, w1.pixel(x, y) & 0xFFFFFF);
            PlainResult w2(plan.width1, plan.height2);
            Rotate45part2(plan, r1.reader, w2.writer, background);
            PlainPicture r2(plan.width1, plan.height2);
            for (int y = 0; y < plan.height2; ++y)
                for (int x = 0; x < plan.width1; ++x) r2.set(x, y, w2.pixel(x, y) & 0xFFFFFF);
            PlainResult w3(plan.width3, plan.height2);
            Rotate45part3(plan, r2.reader, w3.writer, background);

            ASSERT_EQ(plan.width3, host.width(r));
            ASSERT_EQ(plan.height2, host.height(r));
            for (int y = 0; y < plan.height2; ++y)
                for (int x = 0; x < plan.width3; ++x) ASSERT_EQ(w3.pixel(x, y), KeptWord(r, x, y)) << x << "," << y;
        }
}

TEST_F(RotateThroughHost, PositiveAnglesTurnCounterClockwise) {
    // A white mark at the middle of the right-hand edge of a black 41 x 21
    // picture: a turn by a puts it 20 cos a right of the middle and 20 sin a
    // above it (y grows downwards).
    std::vector<uint32_t> px(41 * 21, 0);
    for (int y = 9; y <= 11; ++y) px[y * 41 + 40] = 0xFFFFFF;
    REALpicture source = Keep(host.makePicture(41, 21, px));
    for (double angle : {10.0, 30.0, 60.0, 80.0, 120.0, 250.0, -30.0}) {
        SCOPED_TRACE(angle);
        REALpicture r = Keep(RotateKRV(source, angle, 0));
        ASSERT_TRUE(r);
        const int w = host.width(r), h = host.height(r);
        const std::vector<uint32_t> got = host.pixels(r);
        double sum = 0, sx = 0, sy = 0;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                const double v = got[y * w + x] & 0xFF;
                sum += v;
                sx += v * (x + 0.5);
                sy += v * (y + 0.5);
            }
        const double a = (M_PI * angle) / 180;
        EXPECT_NEAR(sx / sum - w / 2.0, 20 * cos(a), 1.5);
        EXPECT_NEAR(sy / sum - h / 2.0, -20 * sin(a), 1.5);
    }
}

TEST_F(RotateThroughHost, FailuresGiveNilAndReleaseEverything) {
    // Stage pictures beyond the host's largest side (32767) are refused
    // before anything is handed back: a 32767 x 3 picture at 45 degrees in
    // stage 1, 1 x 32767 at a thousandth of a degree in stage 2 (32768 high),
    // 32767 x 1 in stage 3 (32768 wide).
    REALpicture small = Keep(Numbered(9, 4));
    REALpicture wide3 = Keep(host.makePicture(32767, 3, 0x123456u));
    REALpicture tall = Keep(host.makePicture(1, 32767, 0x123456u));
    REALpicture wide1 = Keep(host.makePicture(32767, 1, 0x123456u));
    const struct {
        const char* what;
        REALpicture source;
        double angle;
        const char* failing;  // service made to fail, or none
        // Pictures asked of "REALBuildPictureFromBuffer": a stage too big is
        // never asked for, nor, when the shears cannot fit, the quarter turn.
        int builds;
    } cases[] = {
        {"not a number", small, NAN, nullptr, 0},
        {"infinite", small, INFINITY, nullptr, 0},
        {"minus infinite", small, -INFINITY, nullptr, 0},
        {"stage 1 too wide", wide3, 45, nullptr, 0},
        {"stage 2 too high", tall, 0.001, nullptr, 0},
        {"stage 3 too wide", wide1, 0.001, nullptr, 0},
        {"stage 3 too wide after a half turn", wide1, 180.001, nullptr, 0},
        // Just short of a quarter turn stage 1 is about H x H: 3.2 GB for the
        // 1 x 32767 quarter turn, refused before it is asked for.
        {"stage 1 beyond the stage bytes", tall, 89.5, nullptr, 0},
        {"stage 1 beyond the stage bytes after a quarter turn", wide1, -0.5, nullptr, 0},
        {"no picture from a buffer, shearing", small, 30, "REALBuildPictureFromBuffer", 1},
        {"no picture from a buffer, quarter turn", small, 100, "REALBuildPictureFromBuffer", 1},
        {"no description", small, 30, "lockPictureDescription", 0},
        {"no new picture for a copy", small, 0, "newPicture", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.failing) host.setFault(c.failing, th::Fault::Fail);
        host.resetServiceCounts();
        EXPECT_EQ(RotateKRV(c.source, c.angle, 0x00FFFFFFu), nullptr);
        EXPECT_EQ(host.serviceCount("REALBuildPictureFromBuffer"), c.builds);
        host.clearFaults();
    }
}

// Past a quarter turn, the shears read the turned rows from the source:
// exactly the shears of the turned picture, on sizes whose turned rows span
// one band, several and a part.
TEST_F(RotateThroughHost, PastAQuarterTurnTheShearsOfTheTurnedPicture) {
    const struct {
        double start;
        const char* turn;
    } kTurns[] = {{90, "Rotate90KRV"}, {180, "Rotate180KRV"}, {270, "Rotate270KRV"}};
    for (auto [w, h] : {std::pair{7, 5}, {13, 1}, {1, 9}, {70, 41}}) {
        REALpicture source = Keep(Numbered(w, h));
        for (const auto& t : kTurns)
            for (double theta : {0.7, 33.0, 71.0}) {
                SCOPED_TRACE(testing::Message() << w << "x" << h << " at " << t.start << " + " << theta);
                REALpicture turned = Keep(host.callMethod(source, t.turn).asPicture());
                REALpicture expected = Keep(RotateKRV(turned, theta, 0x00102030u));
                REALpicture got = Keep(RotateKRV(source, t.start + theta, 0x00102030u));
                ASSERT_TRUE(expected && got);
                ASSERT_EQ(host.width(got), host.width(expected));
                ASSERT_EQ(host.height(got), host.height(expected));
                ASSERT_EQ(host.pixels(got), host.pixels(expected));
            }
    }
}

// A rotation whose result or stages cannot be had refuses before any pixel
// is read.
TEST_F(RotateThroughHost, TooLargeRefusesBeforeAnyPixelIsRead) {
    REALpicture source = Keep(Numbered(9, 4));
    for (double angle : {30.0, 120.0, 200.0}) {
        SCOPED_TRACE(angle);
        host.resetServiceCounts();
        host.failPixelAllocation(1);
        EXPECT_EQ(RotateKRV(source, angle, 0x00FFFFFFu), nullptr);
        host.failPixelAllocation(0);
        EXPECT_EQ(host.serviceCount("testAllowPixelAllocation"), 1);
        EXPECT_EQ(host.serviceCount("lockPictureDescription"), 1);  // its size, never its pixels
        EXPECT_EQ(host.serviceCount("REALBuildPictureFromBuffer"), 0);
        EXPECT_EQ(host.descriptionLocks(source), 0);
    }
}

TEST_F(RotateThroughHost, NilGivesNil) {
    const th::MethodInfo* method = nullptr;
    // The opening bracket in the search text keeps longer names that begin alike from matching,
    // and position 0 ties the match to the start of the declaration.
    for (const th::MethodInfo* m : host.extensionMethods("Picture"))
        if (m->declarationText.rfind("RotateKRV(", 0) == 0) method = m;
    ASSERT_NE(method, nullptr);
    EXPECT_TRUE(host.invoke(*method, nullptr, {th::Value::dbl(30), th::Value::color(0)}).isNil());
}

}  // namespace
