/*
 * Tests picture scaling at two levels: the box and cubic kernels directly on plain pixel buffers,
 * then ScaleKRV with an emulated host. Tables give single channel values, which Coloured turns
 * into colours for both the source and the expected result, and the two are compared pixel by
 * pixel. The kernel tests pin down the arithmetic and edge handling. The host tests pin down which
 * method is chosen, when nil comes back, and that no object or description lock is left over.
 * Failures are brought about by host faults or by a resolver that refuses a request.
 */
#include <gtest/gtest.h>

#include <limits.h>
#include <string.h>

#include <vector>

#include "host/host_services.h"
#include "testhost/testhost.h"

#include "picture/geometry/scaling.h"
#include "tests/support/plain_pictures.h"
#include "tests/support/plugin_fixture.h"

namespace {

// A picture given as rows of channel values v: red v, green 0, blue 255 - v,
// so a mixed-up channel shows.
std::vector<uint32_t> Coloured(const std::vector<uint32_t>& values) {
    // Value 10 becomes red 10, green 0, blue 245. Since blue runs against red, table values must
    // round alike both ways. A truncated mean of 11.5 would not: red gives 11, but blue gives 243
    // instead of 255 - 11 = 244. Such cases need a test of their own.
    std::vector<uint32_t> out;
    for (uint32_t v : values) out.push_back(PackColor(v, 0, 255 - v));
    return out;
}

// The source must hold w * h values and expected newW * newH, both row by row.
struct ScaleCase {
    const char* what;
    int32_t w, h;
    std::vector<uint32_t> source;  // channel values, row by row
    int32_t newW, newH;
    std::vector<uint32_t> expected;
};

using Kernel = bool (*)(const PictureReader&, const PictureWriter&);

std::vector<uint32_t> Scale(Kernel kernel, const ScaleCase& c) {
    PlainPicture source(c.w, c.h);
    // Must come before the pixels are set: the loop below overwrites only the visible ones, so the
    // padding keeps its numbers and a kernel that reads past a row's width gives wrong colours.
    source.fillNumbered();  // also sets the row padding
    const std::vector<uint32_t> colours = Coloured(c.source);
    // Turns the flat index into column and row: with w = 3, index 4 is column 1, row 1.
    for (int32_t i = 0; i < c.w * c.h; ++i) source.set(i % c.w, i / c.w, colours[i]);
    PlainResult result(c.newW, c.newH);
    // EXPECT is used because a gtest ASSERT cannot stand in a function that returns a value.
    EXPECT_TRUE(kernel(source.reader, result.writer));
    // Shows that the kernel wrote nothing into the row after the last result row.
    EXPECT_TRUE(result.spareRowUntouched());
    std::vector<uint32_t> out;
    for (int32_t y = 0; y < c.newH; ++y)
        for (int32_t x = 0; x < c.newW; ++x) out.push_back(result.pixel(x, y));
    return out;
}

// Fits ScaleBox to the Kernel signature, so that both methods can go through the same Scale
// helper.
bool Box(const PictureReader& s, const PictureWriter& r) {
    ScaleBox(s, r);
    return true;
}

// For 3 to 2 columns, blocks of two start at columns 0 and 1: (10 + 20) / 2 = 15 and (20 + 40) / 2
// = 30. For 5 to 2, blocks of three start at 0 and 2, giving 30 and 90. Growing 2 to 5 reads
// column x * 2 / 5, that is 0, 0, 0, 1, 1. All these means are whole numbers, as Coloured
// requires.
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

// The means are 11.5, 0.5 and 7.5, so rounding would give 12, 1, 8 where truncation gives 11, 0,
// 7. The colours are packed by hand because Coloured cannot express such values.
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
        {"four to eight",
         4,
         1,
         {10, 20, 30, 40},
         8,
         2,
         {10, 15, 20, 25, 30, 35, 40, 40, 10, 15, 20, 25, 30, 35, 40, 40}},
        {"white stays white", 2, 1, {255, 255}, 4, 2, {255, 255, 255, 255, 255, 255, 255, 255}},
        // t = 1/3 and 2/3: 255 (3t^2 - 2t^3) = 66.1 and 188.9, rounded half up.
        {"thirds",
         2,
         2,
         {0, 255, 0, 255},
         6,
         3,
         {0, 66, 189, 255, 255, 255, 0, 66, 189, 255, 255, 255, 0, 66, 189, 255, 255, 255}},
        // Down the rows: 0 and 90 at t = 2/3 give 66.7, rounded half up; the
        // last row replicates the bottom edge.
        {"thirds down", 2, 2, {0, 0, 90, 90}, 3, 3, {0, 0, 0, 67, 67, 67, 90, 90, 90}},
    };
    // In "two to four", column 1 samples halfway between 100 and 200 and gives 150. Column 3
    // samples at 1.5, beyond the last pixel, and so stays at 200.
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
        // Whole and fractional position both come from integer arithmetic. For x = 5, 15 / 7 gives
        // s0 = 2 and t = 1/7; the taps 1, 2, 3, 4 are then clamped to 1, 2, 2, 2.
        const int32_t s0 = x * 3 / 7;
        const double t = double(x * 3 % 7) / 7;
        float sum = 0;
        for (int i = 0; i < 4; ++i) {
            EXPECT_EQ(taps.index[i], std::min(std::max(s0 - 1 + i, 0), 2));
            sum += taps.weight[i];
        }
        // At t = 0 this weight is 1, so a sample that falls exactly on a source pixel takes that
        // pixel.
        EXPECT_FLOAT_EQ(taps.weight[1], float(2 * t * t * t - 3 * t * t + 1));
        // Weights that sum to 1 keep an even area at its own value, as the white cases above
        // expect.
        EXPECT_FLOAT_EQ(sum, 1.0f);
    }
}

// ---- Through the emulated host ----------------------------------------------

class ScaleThroughHost : public PictureTest {
protected:
    // ScaleKRV by name, the ledger checked: the result alone is new.
    REALpicture Scale(REALpicture source, int32_t width, int32_t height, bool antiAlias) {
        const auto snap = host.ledger().snapshot();
        REALpicture r =
            host.callMethod(source, "ScaleKRV",
                            {th::Value::integer(width), th::Value::integer(height), th::Value::boolean(antiAlias)})
                .asPicture();
        // The result is named as the one permitted new object. When nil comes back, nothing new at
        // all may remain.
        if (r) EXPECT_EQ("", host.ledger().diffSince(snap, {r}));
        else EXPECT_EQ("", host.ledger().diffSince(snap));
        EXPECT_EQ(0, host.descriptionLocks(source));
        // The failure tests reach this with nil and expect nil back.
        return Keep(r);
    }
};

// The cubic method is expected only with AntiAlias set and both sides growing; everything else
// goes to the box. Growing 2 x 1 to 4 x 2 tells them apart: the box gives 100, 100, 200, 200 a
// row, the cubic 100, 150, 200, 200.
TEST_F(ScaleThroughHost, MethodChoiceAndResults) {
    const struct {
        const char* what;
        ScaleCase scale;
        bool antiAlias;
    } cases[] = {
        {"box, blocks sharing a column", {"", 3, 1, {10, 20, 40}, 2, 1, {15, 30}}, false},
        {"box, overlapping blocks", {"", 5, 1, {0, 30, 60, 90, 120}, 2, 1, {30, 90}}, false},
        {"box, point sampling", {"", 2, 1, {7, 9}, 5, 1, {7, 7, 7, 9, 9}}, false},
        {"AntiAlias growing one way only is the box", {"", 2, 1, {7, 9}, 5, 1, {7, 7, 7, 9, 9}}, true},
        {"AntiAlias shrinking is the box", {"", 3, 1, {10, 20, 40}, 2, 1, {15, 30}}, true},
        {"AntiAlias at the same size is a copy", {"", 3, 1, {10, 20, 40}, 3, 1, {10, 20, 40}}, true},
        {"no AntiAlias growing both ways is the box",
         {"", 2, 1, {100, 200}, 4, 2, {100, 100, 200, 200, 100, 100, 200, 200}},
         false},
        {"cubic", {"", 2, 1, {100, 200}, 4, 2, {100, 150, 200, 200, 100, 150, 200, 200}}, true},
        {"cubic, four to eight",
         {"", 4, 1, {10, 20, 30, 40}, 8, 2, {10, 15, 20, 25, 30, 35, 40, 40, 10, 15, 20, 25, 30, 35, 40, 40}},
         true},
        {"cubic, white", {"", 2, 1, {255, 255}, 4, 2, {255, 255, 255, 255, 255, 255, 255, 255}}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        REALpicture source = Keep(host.makePicture(c.scale.w, c.scale.h, Coloured(c.scale.source)));
        REALpicture r = Scale(source, c.scale.newW, c.scale.newH, c.antiAlias);
        ASSERT_TRUE(r);
        EXPECT_EQ(host.width(r), c.scale.newW);
        EXPECT_EQ(host.height(r), c.scale.newH);
        EXPECT_EQ(host.pixels(r), Coloured(c.scale.expected));
    }
}

TEST_F(ScaleThroughHost, OwnSizeIsACopyAlsoFromPicturesHeldInMemory) {
    std::vector<uint32_t> px;
    // The largest index, 34, gives channels 102, 170 and 238. None overflows into its neighbour,
    // so every pixel has a different colour.
    for (uint32_t i = 0; i < 7 * 5; ++i) px.push_back(i * 0x030507u);
    for (th::Storage storage : {th::Storage::Drawable, th::Storage::Memory}) {
        REALpicture source = Keep(host.makePicture(7, 5, px, storage));
        for (bool antiAlias : {false, true}) EXPECT_EQ(host.pixels(Scale(source, 7, 5, antiAlias)), px);
    }
}

TEST_F(ScaleThroughHost, FailuresGiveNil) {
    REALpicture source = Keep(host.makePicture(2, 1, Coloured({100, 200})));
    const struct {
        const char* what;
        int32_t width, height;
        bool antiAlias;
        // Name of the host service to fail, or null where the size alone must cause the failure.
        const char* failing;
        int builds;  // pictures asked of "REALBuildPictureFromBuffer"
    } cases[] = {
        {"no width", 0, 2, false, nullptr, 0},
        {"negative height", 4, -1, true, nullptr, 0},
        {"a width no writer can hold, cubic then box", INT_MAX, 2, true, nullptr, 0},
        {"a width no writer can hold, box", INT_MAX, 2, false, nullptr, 0},
        {"beyond the host's largest side, at once", 40000, 2, true, nullptr, 0},
        {"beyond the host's largest side, box", 65535, 6000, false, nullptr, 0},
        {"no picture from a buffer, cubic then box", 4, 2, true, "REALBuildPictureFromBuffer", 2},
        {"no picture from a buffer, box", 4, 2, false, "REALBuildPictureFromBuffer", 1},
        {"no description", 4, 2, true, "lockPictureDescription", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.failing) host.setFault(c.failing, th::Fault::Fail);
        host.resetServiceCounts();
        EXPECT_EQ(Scale(source, c.width, c.height, c.antiAlias), nullptr);
        // The count shows how far the call went: 2 when the cubic method fails and the box tries
        // again, 1 for the box alone, 0 when the call gave up before asking the host for a
        // picture.
        EXPECT_EQ(host.serviceCount("REALBuildPictureFromBuffer"), c.builds);
        // Faults stay set until cleared and would otherwise spill into the next case.
        host.clearFaults();
    }
}

TEST_F(ScaleThroughHost, WriterSizesBeyondTheAddressSpaceGiveNil) {
    // 536870911 x 4 bytes a row, three rows with the spare: more than a 32-bit
    // size can count, so both methods' writers fail in turn.
    if (sizeof(size_t) > 4) GTEST_SKIP() << "such a writer is representable on this target";
    REALpicture source = Keep(host.makePicture(2, 1, Coloured({100, 200})));
    host.resetServiceCounts();
    // One row takes 536870911 x 4 = 2147483644 bytes, which still fits a signed 32-bit integer, so
    // only the total size is too large.
    EXPECT_EQ(Scale(source, INT_MAX / 4, 2, true), nullptr);
    EXPECT_EQ(host.serviceCount("REALBuildPictureFromBuffer"), 0);
}

// The host fails whole services; to fail only the cubic method's picture, the
// scaling is run here, in this program, through a resolver whose
// "REALBuildPictureFromBuffer" refuses its first request.
int gRefusals = 0;
// Refuses as many requests as gRefusals says, counting down, then passes each further one to the
// active host's own service.
REALpicture RefusingBuild(int32_t w, int32_t h, int32_t layout, void* buffer, int32_t rowBytes) {
    if (gRefusals > 0) {
        --gRefusals;
        return nullptr;
    }
    auto build = th::Host::active()->service<RB_REALBuildPictureFromBuffer>("REALBuildPictureFromBuffer");
    return build(w, h, layout, buffer, rowBytes);
}
// Replaces a single service; all other names resolve as the host resolves them.
void* RefusingResolver(const char* name) {
    if (strcmp(name, "REALBuildPictureFromBuffer") == 0) return reinterpret_cast<void*>(RefusingBuild);
    return th::Host::active()->resolve(name);
}

TEST_F(ScaleThroughHost, CubicFallsBackToBoxWhenItsPictureCannotBeBuilt) {
    gResolver = RefusingResolver;
    REALpicture source = Keep(host.makePicture(2, 1, Coloured({100, 200})));
    const auto snap = host.ledger().snapshot();
    // One refusal is used up by the cubic method's request, so the box method's request that
    // follows succeeds.
    gRefusals = 1;
    REALpicture r = Keep(ScaleKRV(source, 4, 2, true));
    // Proves that the refusal was really met; without it the box result below would say nothing
    // about a fallback.
    EXPECT_EQ(gRefusals, 0);
    ASSERT_TRUE(r);
    EXPECT_EQ("", host.ledger().diffSince(snap, {r}));
    EXPECT_EQ(host.pixels(r), Coloured({100, 100, 200, 200, 100, 100, 200, 200}));
    gRefusals = 0;
    // The same call without a refusal gives the cubic values, so the box result above came from
    // the refusal and not from the choice of method.
    EXPECT_EQ(host.pixels(Keep(ScaleKRV(source, 4, 2, true))), Coloured({100, 150, 200, 200, 100, 150, 200, 200}));
    EXPECT_EQ(0, host.descriptionLocks(source));
}

TEST_F(ScaleThroughHost, NilGivesNil) {
    const th::MethodInfo* method = nullptr;
    // The opening parenthesis in the prefix keeps out methods whose names merely begin with
    // ScaleKRV.
    for (const th::MethodInfo* m : host.extensionMethods("Picture"))
        if (m->declarationText.rfind("ScaleKRV(", 0) == 0) method = m;
    // The method is dereferenced next, so the test must stop if no declaration matched.
    ASSERT_NE(method, nullptr);
    EXPECT_TRUE(host.invoke(*method, nullptr, {th::Value::integer(4), th::Value::integer(2), th::Value::boolean(true)})
                    .isNil());
}

}  // namespace
