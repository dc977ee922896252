#include <gtest/gtest.h>

#include <math.h>

#include <memory>
#include <vector>

#include "picture/geometry/free_rotation.h"
#include "tests/support/plain_pictures.h"

namespace {

// ---- One line of a shear ------------------------------------------------

// The line shear step by step: fill, move every pixel, drop what falls outside.
std::vector<uint32_t> LiteralShear(const std::vector<uint32_t>& line, int32_t n, int32_t k, double w,
                                   uint32_t bg) {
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

std::vector<uint32_t> HorizontalShear(const std::vector<uint32_t>& line, int32_t n, int32_t k, double w,
                                      uint32_t bg) {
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
std::vector<uint32_t> VerticalShear(const std::vector<uint32_t>& line, int32_t n, int32_t k, double w,
                                    uint32_t bg) {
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
    uint32_t seed = 12345;
    auto next = [&seed] {
        seed ^= seed << 13;
        seed ^= seed >> 17;
        seed ^= seed << 5;
        return seed;
    };
    for (int round = 0; round < 400; ++round) {
        const int32_t length = 1 + next() % 9, n = 1 + next() % 12;
        const int32_t k = int32_t(next() % 25) - 12;
        const double w = (next() % 1000) / 1000.0;
        const uint32_t bg = next();
        std::vector<uint32_t> line;
        for (int32_t i = 0; i < length; ++i) line.push_back(next() & 0xFFFFFF);
        SCOPED_TRACE(testing::Message() << "round " << round << " L " << length << " N " << n << " k " << k
                                        << " w " << w);
        const std::vector<uint32_t> expected = LiteralShear(line, n, k, w, bg);
        ASSERT_EQ(HorizontalShear(line, n, k, w, bg), expected);
        ASSERT_EQ(VerticalShear(line, n, k, w, bg), expected);
    }
}

// ---- The three shears on plain memory -------------------------------------

// A stage's result read back as the next stage's source, as the host would
// hand it over: the top byte of every pixel is gone.
std::unique_ptr<PlainPicture> AsPicture(const PlainResult& stage) {
    auto picture = std::make_unique<PlainPicture>(stage.writer.width, stage.writer.height);
    for (int32_t y = 0; y < stage.writer.height; ++y)
        for (int32_t x = 0; x < stage.writer.width; ++x) picture->set(x, y, stage.pixel(x, y) & 0xFFFFFF);
    return picture;
}

std::unique_ptr<PlainPicture> ShearThrice(const PictureReader& source, double theta, uint32_t bg) {
    const ShearPlan plan = PlanShears(source.width, source.height, theta);
    EXPECT_TRUE(plan.valid);
    PlainResult stage1(plan.width1, plan.height);
    Rotate45part1(plan, source, stage1.writer, bg);
    auto p1 = AsPicture(stage1);
    PlainResult stage2(plan.width1, plan.height2);
    Rotate45part2(plan, p1->reader, stage2.writer, bg);
    auto p2 = AsPicture(stage2);
    PlainResult stage3(plan.width3, plan.height2);
    Rotate45part3(plan, p2->reader, stage3.writer, bg);
    EXPECT_TRUE(stage1.spareRowUntouched() && stage2.spareRowUntouched() && stage3.spareRowUntouched());
    return AsPicture(stage3);
}

TEST(ShearPlan, StageSizes) {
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

TEST(ThreeShears, AUniformPictureOnItsOwnColourStaysUniform) {
    const uint32_t colour = PackColor(201, 77, 3);
    for (auto [w, h] : {std::pair{7, 5}, {1, 1}, {13, 1}, {2, 9}}) {
        PlainPicture source(w, h);
        for (int32_t y = 0; y < h; ++y)
            for (int32_t x = 0; x < w; ++x) source.set(x, y, colour);
        for (double theta : {1.0, 30.0, 45.0, 60.0, 89.5}) {
            SCOPED_TRACE(testing::Message() << w << "x" << h << " at " << theta);
            auto turned = ShearThrice(source.reader, theta, colour);
            for (int32_t y = 0; y < turned->reader.height; ++y)
                for (int32_t x = 0; x < turned->reader.width; ++x) ASSERT_EQ(turned->color(x, y), colour);
        }
    }
}

// Brightness-weighted centre of a picture, relative to its middle.
std::pair<double, double> BrightCentre(const PlainPicture& p) {
    double sum = 0, sx = 0, sy = 0;
    for (int32_t y = 0; y < p.reader.height; ++y)
        for (int32_t x = 0; x < p.reader.width; ++x) {
            const double v = p.color(x, y) & 0xFF;
            sum += v;
            sx += v * (x + 0.5);
            sy += v * (y + 0.5);
        }
    return {sx / sum - p.reader.width / 2.0, sy / sum - p.reader.height / 2.0};
}

TEST(ThreeShears, TurnCounterClockwiseAboutTheMiddle) {
    // A white mark at the middle of the right-hand edge of a black 41 x 21
    // picture: a turn by theta puts it 20 cos theta right of the middle and
    // 20 sin theta above it (y grows downwards).
    PlainPicture source(41, 21);
    for (int32_t y = 9; y <= 11; ++y) source.set(40, y, 0xFFFFFF);
    for (double theta : {10.0, 30.0, 60.0, 80.0}) {
        SCOPED_TRACE(theta);
        auto turned = ShearThrice(source.reader, theta, 0);
        const auto [dx, dy] = BrightCentre(*turned);
        const double r = (M_PI * theta) / 180;
        EXPECT_NEAR(dx, 20 * cos(r), 1.5);
        EXPECT_NEAR(dy, -20 * sin(r), 1.5);
    }
}

}  // namespace
