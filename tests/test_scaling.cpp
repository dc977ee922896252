#include <gtest/gtest.h>

#include <vector>

#include "picture/geometry/scaling.h"
#include "tests/support/plain_pictures.h"

namespace {

// A picture given as rows of channel values v: red v, green 0, blue 255 - v,
// so a mixed-up channel shows.
std::vector<uint32_t> Coloured(const std::vector<uint32_t>& values) {
    std::vector<uint32_t> out;
    for (uint32_t v : values) out.push_back(PackColor(v, 0, 255 - v));
    return out;
}

struct ScaleCase {
    const char* what;
    int32_t w, h;
    std::vector<uint32_t> source;   // channel values, row by row
    int32_t newW, newH;
    std::vector<uint32_t> expected;
};

using Kernel = bool (*)(const PictureReader&, const PictureWriter&);

std::vector<uint32_t> Scale(Kernel kernel, const ScaleCase& c) {
    PlainPicture source(c.w, c.h);
    source.fillNumbered();   // also sets the row padding
    const std::vector<uint32_t> colours = Coloured(c.source);
    for (int32_t i = 0; i < c.w * c.h; ++i) source.set(i % c.w, i / c.w, colours[i]);
    PlainResult result(c.newW, c.newH);
    EXPECT_TRUE(kernel(source.reader, result.writer));
    EXPECT_TRUE(result.spareRowUntouched());
    std::vector<uint32_t> out;
    for (int32_t y = 0; y < c.newH; ++y)
        for (int32_t x = 0; x < c.newW; ++x) out.push_back(result.pixel(x, y));
    return out;
}

bool Box(const PictureReader& s, const PictureWriter& r) {
    ScaleBox(s, r);
    return true;
}

TEST(BoxScaling, BlockMeansAndPointSampling) {
    const ScaleCase cases[] = {
        {"blocks of two share the middle column", 3, 1, {10, 20, 40}, 2, 1, {15, 30}},
        {"blocks of three overlap", 5, 1, {0, 30, 60, 90, 120}, 2, 1, {30, 90}},
        {"growing truncates the source index", 2, 1, {7, 9}, 5, 1, {7, 7, 7, 9, 9}},
        {"rows as columns", 1, 3, {10, 20, 40}, 1, 2, {15, 30}},
        {"two by two blocks", 4, 2, {0, 4, 8, 12, 2, 6, 10, 14}, 2, 1, {3, 11}},
        {"own size", 3, 2, {1, 2, 3, 4, 5, 6}, 3, 2, {1, 2, 3, 4, 5, 6}},
    };
    for (const ScaleCase& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(Scale(Box, c), Coloured(c.expected));
    }
}

TEST(BoxScaling, MeansAreTruncatedPerChannel) {
    PlainPicture source(2, 1);
    source.set(0, 0, PackColor(10, 0, 7));
    source.set(1, 0, PackColor(13, 1, 8));
    PlainResult result(1, 1);
    ScaleBox(source.reader, result.writer);
    EXPECT_EQ(result.pixel(0, 0), PackColor(11, 0, 7));
}

TEST(BoxScaling, OwnSizeIsAnExactCopy) {
    PlainPicture source(7, 5);
    source.fillNumbered();
    PlainResult result(7, 5);
    ScaleBox(source.reader, result.writer);
    for (int32_t y = 0; y < 5; ++y)
        for (int32_t x = 0; x < 7; ++x) ASSERT_EQ(result.pixel(x, y), source.color(x, y));
}

TEST(CubicScaling, EdgesReplicateTheNearestPixel) {
    const ScaleCase cases[] = {
        {"two to four", 2, 1, {100, 200}, 4, 2, {100, 150, 200, 200, 100, 150, 200, 200}},
        {"four to eight", 4, 1, {10, 20, 30, 40}, 8, 2,
         {10, 15, 20, 25, 30, 35, 40, 40, 10, 15, 20, 25, 30, 35, 40, 40}},
        {"white stays white", 2, 1, {255, 255}, 4, 2, {255, 255, 255, 255, 255, 255, 255, 255}},
        // t = 1/3 and 2/3: 255 (3t^2 - 2t^3) = 66.1 and 188.9, rounded half up.
        {"thirds", 2, 2, {0, 255, 0, 255}, 6, 3,
         {0, 66, 189, 255, 255, 255, 0, 66, 189, 255, 255, 255, 0, 66, 189, 255, 255, 255}},
        // Down the rows: 0 and 90 at t = 2/3 give 66.7, rounded half up; the
        // last row replicates the bottom edge.
        {"thirds down", 2, 2, {0, 0, 90, 90}, 3, 3, {0, 0, 0, 67, 67, 67, 90, 90, 90}},
    };
    for (const ScaleCase& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(Scale(ScaleCubic, c), Coloured(c.expected));
    }
}

TEST(CubicScaling, TapsMeetAtTheTopLeftAndStayInsideTheSource) {
    // 3 source columns to 7: destination x samples x * 3 / 7.
    for (int32_t x = 0; x < 7; ++x) {
        SCOPED_TRACE(x);
        const CubicTaps taps = CubicTapsAt(x, 3, 7);
        const int32_t s0 = x * 3 / 7;
        const double t = double(x * 3 % 7) / 7;
        float sum = 0;
        for (int i = 0; i < 4; ++i) {
            EXPECT_EQ(taps.index[i], std::min(std::max(s0 - 1 + i, 0), 2));
            sum += taps.weight[i];
        }
        EXPECT_FLOAT_EQ(taps.weight[1], float(2 * t * t * t - 3 * t * t + 1));
        EXPECT_FLOAT_EQ(sum, 1.0f);
    }
}

}  // namespace
