// Filter kernels on plain memory: each class's pixel rule, borders and regions.
#include <gtest/gtest.h>

#include <stdint.h>

#include <algorithm>
#include <cmath>
#include <limits>

#include "picture/filters/convolution.h"
#include "picture/filters/lut3d.h"
#include "picture/filters/matrix.h"
#include "picture/filters/matrix3d.h"
#include "picture/filters/sepia.h"
#include "tests/support/plain_pictures.h"

namespace {

// Components are not masked, so each must already be 0 to 255; a larger value would spill into its
// neighbour. The top byte stays zero, which makes the results directly comparable with whole
// pixels.
uint32_t Rgb(uint32_t r, uint32_t g, uint32_t b) { return (r << 16) | (g << 8) | b; }

void Fill(PlainPicture& p, uint32_t color) {
    for (int y = 0; y < p.reader.height; ++y)
        for (int x = 0; x < p.reader.width; ++x) p.set(x, y, color);
}

// Inside [x0, x1) x [y0, y1) the result is expected(x, y); outside it is black.
template <class Expected>
void ExpectBlock(const PlainResult& r, int x0, int y0, int x1, int y1, Expected expected) {
    // The callback runs only for pixels inside the block, so an expectation may read a neighbour
    // such as (x + 1, y) as long as the block leaves room for it. An empty block, for example 0,
    // 0, 0, 0, demands an entirely black picture.
    for (int y = 0; y < r.writer.height; ++y)
        for (int x = 0; x < r.writer.width; ++x) {
            const bool inside = x >= x0 && x < x1 && y >= y0 && y < y1;
            // A failed ASSERT returns from this helper only: the remaining pixels and the two
            // checks below are skipped, but the calling test carries on.
            ASSERT_EQ(r.pixel(x, y), inside ? expected(x, y) : 0u) << "at " << x << "," << y;
        }
    EXPECT_TRUE(r.fourthBytesZero());
    EXPECT_TRUE(r.spareRowUntouched());
}

// ---- frame helpers ---------------------------------------------------------

TEST(FilterRegion, SpanFollowsTheExclusiveMaximaAndClipsNegativeMinima) {
    struct Case {
        FilterRegion region;
        PixelSpan span;
    };
    // The order of steps shows in the row with minima -7 and -3 and maxima 0: the minimum is
    // raised to 0 first, and then the maximum 0 is not above it, so the span reaches the edge.
    // Comparing 0 with -7 first would give an empty span. The last row shows that an empty span is
    // not normalised: y0 stays 60 while y1 is 50.
    const Case cases[] = {
        {{0, 0, 0, 0}, {0, 0, 100, 50}},  // whole picture
        {{10, 5, 20, 8}, {10, 5, 20, 8}},  // maxima exclusive
        {{10, 5, 10, 5}, {10, 5, 100, 50}},  // max not above min: up to the edge
        {{10, 5, 100, 50}, {10, 5, 100, 50}},  // max at the size: up to the edge
        {{10, 5, 300, 90}, {10, 5, 100, 50}},  // beyond the size
        {{-7, -3, 0, 0}, {0, 0, 100, 50}},  // negative minima start at 0
        {{-7, -3, 4, 2}, {0, 0, 4, 2}},       {{100, 60, 0, 0}, {100, 60, 100, 50}},  // empty
    };
    for (const Case& c : cases) {
        const PixelSpan s = RegionSpan(c.region, 100, 50);
        EXPECT_EQ(s.x0, c.span.x0);
        EXPECT_EQ(s.y0, c.span.y0);
        EXPECT_EQ(s.x1, c.span.x1);
        EXPECT_EQ(s.y1, c.span.y1);
    }
    // A minimum equal to the size leaves no column, since x0 and x1 are both 100. A minimum of 99,
    // 49 still holds the last pixel.
    EXPECT_TRUE(RegionSpan({100, 0, 0, 0}, 100, 50).empty());
    EXPECT_FALSE(RegionSpan({99, 49, 0, 0}, 100, 50).empty());
}

// Clamping has to come before the conversion, because converting a double outside the target's
// range to an integer is undefined in C++. NaN fails every ordered comparison, so it needs a
// defined result of its own, here 0.
TEST(FilterRounding, ClampedTruncation) {
    const std::pair<double, uint32_t> cases[] = {
        {254.9, 254},
        {255.0, 255},
        {255.1, 255},
        {1e300, 255},
        {-0.5, 0},
        {-1e300, 0},
        {0.999, 0},
        {127.5, 127},
        {std::numeric_limits<double>::quiet_NaN(), 0},
        {std::numeric_limits<double>::infinity(), 255},
    };
    for (auto [v, expected] : cases) EXPECT_EQ(ClampTruncate(v), expected) << v;
}

// ---- convolution -----------------------------------------------------------

struct Convolution {
    // Value initialisation zeroes all coefficients, so taps that a test does not list add nothing
    // to the sums.
    ConvolutionRecord k{};
    // The count and the lists are independent: n may exceed the number of listed values. The
    // copies have no bounds check, so neither list may be longer than the record's arrays.
    Convolution(int n, std::initializer_list<double> hor, std::initializer_list<double> ver) {
        k.valueCount = n;
        std::copy(hor.begin(), hor.end(), k.hor);
        std::copy(ver.begin(), ver.end(), k.ver);
    }
};

// The constructor leaves a count of 3 with zero coefficients. Selected channels therefore sum to
// 0, and with no channel selected the source is copied, but still only inside the one-pixel frame
// that the count of 3 implies.
TEST(ConvolutionKernel, NewObjectGivesBlackOrAFramedCopy) {
    ConvolutionRecord k{};
    PictureConvolutionConstructor(k);
    EXPECT_EQ(k.valueCount, 3);
    PlainPicture src(7, 5);
    src.fillNumbered();
    PlainResult all(7, 5), none(7, 5);
    ASSERT_TRUE(Convolve(src.reader, all.writer, k, 7));
    ExpectBlock(all, 0, 0, 0, 0, [](int, int) { return 0u; });
    ASSERT_TRUE(Convolve(src.reader, none.writer, k, 0));
    ExpectBlock(none, 1, 1, 6, 4, [&](int x, int y) { return src.color(x, y); });
}

// The computed block is columns h .. min(W - 2h, W - 1), rows likewise; a
// kernel whose only tap is the centre copies the source inside it.
TEST(ConvolutionKernel, FramesFollowTheCount) {
    struct Case {
        int n, w, h;
        int x0, y0, x1, y1;  // computed block, exclusive ends
    };
    // For count 4 on 10x9, h is 2, the last column is min(10 - 4, 9) = 6 and the last row min(9 -
    // 4, 8) = 5, so the exclusive ends are 7 and 6. For count 1, h is 0 and the W - 1 limit keeps
    // the block inside the picture. For count 5 on width 5 the last column would be 1, before the
    // first one at 2, so nothing is computed.
    const Case cases[] = {
        {3, 7, 5, 1, 1, 6, 4},  // one pixel on every side
        {5, 10, 10, 2, 2, 7, 7},  // columns and rows 2 to 6
        {4, 10, 9, 2, 2, 7, 6},  // even: left/top h, right/bottom 2h - 1
        {1, 6, 4, 0, 0, 6, 4},  // no frame
        {5, 5, 10, 0, 0, 0, 0},  // narrower than 3h: all black
        {5, 10, 5, 0, 0, 0, 0},  // lower than 3h
        {3, 3, 3, 1, 1, 2, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "n=" << c.n << " " << c.w << "x" << c.h);
        Convolution conv(c.n, {}, {});
        // Index n / 2 is the tap with offset 0 for odd and even counts alike: 1 for count 3, 2 for
        // count 4.
        conv.k.hor[c.n / 2] = 1.0;
        conv.k.ver[c.n / 2] = 1.0;
        PlainPicture src(c.w, c.h);
        src.fillNumbered();
        PlainResult r(c.w, c.h);
        // The call has to succeed even for pictures too small to hold a computed block; they just
        // come out black.
        ASSERT_TRUE(Convolve(src.reader, r.writer, conv.k, 7));
        ExpectBlock(r, c.x0, c.y0, c.x1, c.y1, [&](int x, int y) { return src.color(x, y); });
    }
}

// Coefficient i applies to the pixel i - h places right (below): not mirrored.
TEST(ConvolutionKernel, KernelIsAppliedAsWritten) {
    PlainPicture src(9, 8);
    src.fillNumbered();
    // With four taps the offsets are -2, -1, 0 and 1, so the kernel reaches further left than
    // right. A mirrored kernel would read x - 1 here and fail against the numbered source.
    Convolution right(4, {0, 0, 0, 1}, {0, 0, 1, 0});  // h = 2: tap 3 is x + 1
    PlainResult r(9, 8);
    ASSERT_TRUE(Convolve(src.reader, r.writer, right.k, 7));
    ExpectBlock(r, 2, 2, 6, 5, [&](int x, int y) { return src.color(x + 1, y); });

    // The horizontal list holds only the centre tap, so this result isolates the direction of the
    // vertical pass.
    Convolution up(3, {0, 1, 0}, {1, 0, 0});  // tap 0 is y - 1
    PlainResult u(9, 8);
    ASSERT_TRUE(Convolve(src.reader, u.writer, up.k, 7));
    ExpectBlock(u, 1, 1, 8, 7, [&](int x, int y) { return src.color(x, y - 1); });
}

TEST(ConvolutionKernel, ChannelSelectionAndTruncation) {
    struct Case {
        const char* name;
        int n;
        std::initializer_list<double> hor, ver;
        int channels;
        uint32_t in, out;  // inside the frame of a picture filled with `in`
    };
    // Bit 0 selects red, bit 1 green and bit 2 blue; unselected channels keep their source value
    // inside the frame. The mask 0x7FFFFFF9 | 4 has low bits 101, so red and blue become 0 and
    // green stays 2. In the last row green shows the clamp between the passes: 200 * 2 = 400 stops
    // at 255, and 255 * 0.5 = 127.5 gives 127, where an unclamped value would give 200.
    const Case cases[] = {
        {"half red", 3, {0, 0.5, 0}, {0, 1, 0}, 1, Rgb(255, 255, 255), Rgb(127, 255, 255)},
        {"sum above 255", 3, {0, 3, 0}, {0, 1, 0}, 7, Rgb(100, 10, 0), Rgb(255, 30, 0)},
        {"negative sum", 3, {0, -1, 0}, {0, 1, 0}, 2, Rgb(100, 10, 0), Rgb(100, 0, 0)},
        {"only bit 8", 3, {0, 0, 0}, {0, 0, 0}, 8, Rgb(1, 2, 3), Rgb(1, 2, 3)},
        {"high bits ignored", 3, {0, 0, 0}, {0, 0, 0}, 0x7FFFFFF9 | 4, Rgb(1, 2, 3), Rgb(0, 2, 0)},
        {"n = 1 both passes", 1, {2}, {0.5}, 7, Rgb(100, 200, 0), Rgb(100, 127, 0)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Convolution conv(c.n, c.hor, c.ver);
        PlainPicture src(6, 5);
        Fill(src, c.in);
        PlainResult r(6, 5);
        ASSERT_TRUE(Convolve(src.reader, r.writer, conv.k, c.channels));
        const int h = c.n / 2;
        // For count 1 these ends are 7 and 6, one past the picture. That is harmless, since
        // ExpectBlock walks only the picture's own pixels.
        ExpectBlock(r, h, h, 6 - 2 * h + 1, 5 - 2 * h + 1, [&](int, int) { return c.out; });
    }
}

// The intermediate values are whole 0..255 values: 127.5 -> 127, then 63.5 -> 63.
TEST(ConvolutionKernel, IntermediateIsTruncatedBeforeTheVerticalPass) {
    Convolution conv(3, {0.25, 0.5, 0.25}, {0.25, 0.5, 0.25});
    PlainPicture src(5, 5);
    Fill(src, 0);
    // A single white pixel on black makes each result the product of one horizontal and one
    // vertical coefficient, with a truncation after each pass. Rounding the first 127.5 up to 128
    // would give 64 at the centre instead of 63.
    src.set(2, 2, Rgb(255, 255, 255));
    PlainResult r(5, 5);
    ASSERT_TRUE(Convolve(src.reader, r.writer, conv.k, 7));
    EXPECT_EQ(r.pixel(2, 2), Rgb(63, 63, 63));
    EXPECT_EQ(r.pixel(1, 2), Rgb(31, 31, 31));  // 63.75 -> 63, then 31.75 -> 31
    EXPECT_EQ(r.pixel(1, 1), Rgb(15, 15, 15));  // 63 * 0.25 = 15.75
}

// With no taps h is 0, so there is no frame, and each selected channel is an empty sum, which is
// 0.
TEST(ConvolutionKernel, CountZeroClearsSelectedChannelsEverywhere) {
    Convolution conv(0, {}, {});
    PlainPicture src(4, 3);
    src.fillNumbered();
    PlainResult r(4, 3);
    ASSERT_TRUE(Convolve(src.reader, r.writer, conv.k, 1 | 4));
    // Channels 1 | 4 are red and blue, so only the green byte of the source survives.
    ExpectBlock(r, 0, 0, 4, 3, [&](int x, int y) { return src.color(x, y) & 0x00FF00u; });
}

TEST(ConvolutionKernel, CoefficientAccessorsGuardTheirIndex) {
    // The count stays 0 throughout, which shows that the accessors check against the array size
    // and not against the number of taps in use.
    ConvolutionRecord k{};
    SetPictureConvolutionHor(k, 19, 1.5);
    SetPictureConvolutionVer(k, 0, -2.0);
    EXPECT_EQ(GetPictureConvolutionHor(k, 19), 1.5);
    EXPECT_EQ(GetPictureConvolutionVer(k, 0), -2.0);
    // Index 20 is the first one past the arrays. A refused write changes nothing and a refused
    // read gives 0.0; negative indices need their own check or an unsigned comparison.
    for (int bad : {20, 21, -1, INT32_MIN, INT32_MAX}) {
        SetPictureConvolutionHor(k, bad, 9.0);
        SetPictureConvolutionVer(k, bad, 9.0);
        EXPECT_EQ(GetPictureConvolutionHor(k, bad), 0.0);
        EXPECT_EQ(GetPictureConvolutionVer(k, bad), 0.0);
    }
    ConvolutionRecord expected{};
    expected.hor[19] = 1.5;
    expected.ver[0] = -2.0;
    // Scanning every slot, and the count after it, catches a refused write that landed in a
    // different slot of the record.
    for (int i = 0; i < kConvolutionTaps; ++i) {
        EXPECT_EQ(k.hor[i], expected.hor[i]) << i;
        EXPECT_EQ(k.ver[i], expected.ver[i]) << i;
    }
    EXPECT_EQ(k.valueCount, 0);
}

// ---- 3-D lookup table ------------------------------------------------------

using LutEntry = double (*)(int r, int g, int b, int k);

void FillLut(Lut3DRecord& lut, LutEntry entry) {
    for (int r = 0; r < kLutNodes; ++r)
        for (int g = 0; g < kLutNodes; ++g)
            for (int b = 0; b < kLutNodes; ++b)
                for (int k = 0; k < 3; ++k) SetPictureLut3DTable(lut, r, g, b, k, entry(r, g, b, k));
}

// Maps one colour through a 1x1 picture. The callers leave the region zeroed, which means the
// whole picture, so the single pixel is always computed.
uint32_t MapOne(const Lut3DRecord& lut, uint32_t color) {
    PlainPicture src(1, 1);
    src.set(0, 0, color);
    PlainResult r(1, 1);
    MapLut3D(src.reader, r.writer, lut);
    return r.pixel(0, 0);
}

// Node n stands for the channel value 17 * n, so nodes 0 to 15 span exactly 0 to 255 and node 15
// is white.
double IdentityEntry(int r, int g, int b, int k) { return 17.0 * (k == 0 ? r : k == 1 ? g : b); }

TEST(Lut3DKernel, GoldenPixels) {
    struct Case {
        const char* name;
        LutEntry entry;
        uint32_t in, out;
    };
    // A channel value splits into node v / 17 and fraction (v % 17) / 17. For red 8 that is node 0
    // and 8/17, giving 100 * 8/17 = 47.06, truncated to 47. Results are clamped only after mixing,
    // so entries such as 300 and -40 are allowed in the table.
    const Case cases[] = {
        {"empty table", [](int, int, int, int) { return 0.0; }, Rgb(200, 100, 50), 0},
        {"identity on nodes", IdentityEntry, Rgb(17 * 3, 17 * 9, 17 * 14), Rgb(51, 153, 238)},
        {"identity black", IdentityEntry, 0, 0},
        {"identity white", IdentityEntry, Rgb(255, 255, 255), Rgb(255, 255, 255)},
        {"8/17 of 100", [](int r, int, int, int k) { return k == 0 && r >= 1 ? 100.0 : 0.0; }, Rgb(8, 0, 0),
         Rgb(47, 0, 0)},
        {"above 255 and below 0", [](int, int, int, int k) { return k == 0   ? 300.0
                                                                    : k == 1 ? -40.0
                                                                             : 12.0; },
         Rgb(9, 77, 200), Rgb(255, 0, 12)},
        // 0.5 + 9/17 = 1.03 truncates to 1; truncating the entries first would give 0
        {"truncated after mixing", [](int r, int, int, int k) { return k == 0 ? 0.5 + r : 0.0; }, Rgb(9, 0, 0),
         Rgb(1, 0, 0)},
        // nodes 16 and 17 never take part, not even for white
        {"nodes 16 and 17 unused", [](int r, int g, int b, int) { return r >= 16 || g >= 16 || b >= 16 ? 255.0 : 0.0; },
         Rgb(255, 255, 255), 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Lut3DRecord lut{};
        FillLut(lut, c.entry);
        EXPECT_EQ(MapOne(lut, c.in), c.out);
    }
}

// Tetrahedral interpolation written the other way: walk from C000 to C111
// along the axes in order of falling fraction.
double PlainTetrahedral(const Lut3DRecord& lut, int R, int G, int B, int k) {
    const int v[3] = {R, G, B};
    int lo[3], hi[3];
    double f[3];
    for (int a = 0; a < 3; ++a) {
        lo[a] = v[a] / 17;
        // At 255 the lower node is already 15, so the upper one stays there too. The fraction is
        // then 0, and node 16 is not touched.
        hi[a] = std::min(lo[a] + 1, 15);
        f[a] = (v[a] - 17 * lo[a]) / 17.0;
    }
    int order[3] = {0, 1, 2};
    // Equal fractions may come out in either order: the corner between them gets the weight f - f
    // = 0.
    std::sort(order, order + 3, [&](int a, int b) { return f[a] > f[b]; });
    int at[3] = {lo[0], lo[1], lo[2]};
    // The getter takes a non-const reference, hence the cast; the table is only read here.
    double value = (1 - f[order[0]]) * GetPictureLut3DTable(const_cast<Lut3DRecord&>(lut), at[0], at[1], at[2], k);
    for (int step = 0; step < 3; ++step) {
        at[order[step]] = hi[order[step]];
        // After the third step no axis is left, so the far corner takes the whole remaining
        // fraction as its weight.
        const double next = step < 2 ? f[order[step + 1]] : 0.0;
        value += (f[order[step]] - next) * GetPictureLut3DTable(const_cast<Lut3DRecord&>(lut), at[0], at[1], at[2], k);
    }
    return value;
}

// Each of the six orderings of the fractions picks its own tetrahedron; a
// table with unrelated corner values shows a wrong pick at once.
TEST(Lut3DKernel, EachOrderingOfFractionsUsesItsTetrahedron) {
    Lut3DRecord lut{};
    // The entries lie between 0 and 255, and a mix with weights that add up to 1 stays in that
    // range, so clamping cannot hide a wrong result.
    FillLut(lut, [](int r, int g, int b, int k) { return double((r * 37 + g * 91 + b * 53 + k * 11) % 256); });
    // The three fractions must differ, or two orderings would share a result. The index array
    // below starts sorted because next_permutation stops after the last permutation in order; from
    // there it visits all six.
    const int fractions[3] = {3, 9, 14};
    int perm[3] = {0, 1, 2};
    do {
        const int R = 17 * 2 + fractions[perm[0]], G = 17 * 5 + fractions[perm[1]], B = 17 * 7 + fractions[perm[2]];
        SCOPED_TRACE(testing::Message() << R << "," << G << "," << B);
        const uint32_t out = MapOne(lut, Rgb(R, G, B));
        for (int k = 0; k < 3; ++k) {
            const double expected = PlainTetrahedral(lut, R, G, B, k);
            const int got = (out >> (16 - 8 * k)) & 0xFF;
            // The kernel may add its terms in another order, so a sum close to a whole number can
            // truncate to either side of it. One step of tolerance allows for that.
            EXPECT_NEAR(got, std::floor(expected), 1.0) << "component " << k;
        }
    } while (std::next_permutation(perm, perm + 3));
}

// The identity table maps every colour within one below itself (a whole
// result may land a hair under its value and truncate).
TEST(Lut3DKernel, IdentityTableStaysWithinOneOfEveryValue) {
    Lut3DRecord lut{};
    FillLut(lut, IdentityEntry);
    PlainPicture src(64, 64);
    src.fillRandom(6);
    PlainResult r(64, 64);
    MapLut3D(src.reader, r.writer, lut);
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 64; ++x)
            for (int shift : {16, 8, 0}) {
                const int in = (src.color(x, y) >> shift) & 0xFF, out = (r.pixel(x, y) >> shift) & 0xFF;
                // Only one direction of error is accepted: truncation can lose a unit but cannot
                // add one.
                ASSERT_TRUE(out == in || out == in - 1) << x << "," << y << ": " << in << " -> " << out;
            }
}

TEST(Lut3DKernel, RegionIsMappedInPlace) {
    Lut3DRecord lut{};
    FillLut(lut, IdentityEntry);
    lut.region = {10, 5, 20, 8};
    PlainPicture src(100, 100);
    // 17, 34 and 255 are nodes 1, 2 and 15, so the fractions are 0 and the result can be compared
    // exactly.
    Fill(src, Rgb(17, 34, 255));
    PlainResult r(100, 100);
    MapLut3D(src.reader, r.writer, lut);
    ExpectBlock(r, 10, 5, 20, 8, [](int, int) { return Rgb(17, 34, 255); });
}

TEST(Lut3DKernel, TableAccessorsGuardEveryIndex) {
    Lut3DRecord lut{};
    SetPictureLut3DTable(lut, 17, 17, 17, 2, 4.5);
    SetPictureLut3DTable(lut, 0, 0, 0, 0, 1.25);
    EXPECT_EQ(GetPictureLut3DTable(lut, 17, 17, 17, 2), 4.5);
    // The layout is red node * 972 + green node * 54 + blue node * 3 + component, with 18 nodes
    // per axis: 54 = 18 * 3 and 972 = 18 * 54. This element, 17495, is the last one.
    EXPECT_EQ(lut.table[17 * 972 + 17 * 54 + 17 * 3 + 2], 4.5);
    // Each index must be checked by itself. Blue node 18 gives the flat position 54, which is
    // inside the table but belongs to green node 1, so a check of the flat position alone would
    // let it through.
    const int bad[][4] = {{18, 0, 0, 0}, {0, 18, 0, 0}, {0, 0, 18, 0}, {0, 0, 0, 3},
                          {-1, 0, 0, 0}, {0, -1, 0, 0}, {0, 0, -1, 0}, {0, 0, 0, -1}};
    for (const auto& i : bad) {
        SetPictureLut3DTable(lut, i[0], i[1], i[2], i[3], 99.0);
        EXPECT_EQ(GetPictureLut3DTable(lut, i[0], i[1], i[2], i[3]), 0.0);
    }
    // Exactly the two valid writes may be left; a third non-zero entry means that a refused index
    // still wrote somewhere.
    int set = 0;
    for (double e : lut.table) set += e != 0.0;
    EXPECT_EQ(set, 2);
    EXPECT_EQ(lut.table[0], 1.25);
}

// ---- floating-point colour matrix ------------------------------------------

struct MatrixEntry {
    int x, y;
    double v;
};

TEST(Matrix3DKernel, GoldenPixels) {
    struct Case {
        const char* name;
        std::initializer_list<MatrixEntry> entries;
        std::initializer_list<std::pair<uint32_t, uint32_t>> pixels;  // in -> out
    };
    // Entry (3, c) is added to input c before weighting, and entry (c, 3) to output c afterwards.
    // With weight 2 and input offset -100, red 150 gives (150 - 100) * 2 = 100. In the crossed
    // case green is (20 + 5) * 2 + 1 = 51; swapping the two families would give (20 + 1) * 2 + 5 =
    // 47.
    const Case cases[] = {
        {"empty matrix", {}, {{Rgb(200, 100, 50), 0}}},
        {"identity", {{0, 0, 1}, {1, 1, 1}, {2, 2, 1}}, {{Rgb(200, 100, 50), Rgb(200, 100, 50)}}},
        {"red and blue swapped", {{2, 0, 1}, {1, 1, 1}, {0, 2, 1}}, {{Rgb(200, 100, 50), Rgb(50, 100, 200)}}},
        {"grey 137.5",
         {{0, 0, .25},
          {1, 0, .5},
          {2, 0, .25},
          {0, 1, .25},
          {1, 1, .5},
          {2, 1, .25},
          {0, 2, .25},
          {1, 2, .5},
          {2, 2, .25}},
         {{Rgb(100, 200, 50), Rgb(137, 137, 137)}}},
        {"input offset before the weight",
         {{0, 0, 2}, {3, 0, -100}},
         {{Rgb(50, 0, 0), 0}, {Rgb(100, 0, 0), 0}, {Rgb(150, 0, 0), Rgb(100, 0, 0)}, {Rgb(200, 0, 0), Rgb(200, 0, 0)}}},
        {"output offset after the weight",
         {{0, 0, 1}, {0, 3, 10.5}},
         {{Rgb(100, 0, 0), Rgb(110, 0, 0)}, {Rgb(250, 0, 0), Rgb(255, 0, 0)}}},
        // the two offset families lie across each other: M(3, 1) feeds green in,
        // M(1, 3) is added to green out
        {"crossed offsets", {{1, 1, 2}, {3, 1, 5}, {1, 3, 1}, {0, 0, 1}}, {{Rgb(10, 20, 30), Rgb(10, 51, 0)}}},
        {"unused entries",
         {{0, 0, 1}, {1, 1, 1}, {2, 2, 1}, {3, 3, 50}, {4, 0, 50}, {0, 4, 50}, {4, 4, 50}},
         {{Rgb(1, 2, 3), Rgb(1, 2, 3)}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Matrix3DRecord m{};
        for (const MatrixEntry& e : c.entries) SetPictureMatrix3DMatrix(m, e.x, e.y, e.v);
        PlainPicture src(int(c.pixels.size()), 1);
        int x = 0;
        for (auto [in, out] : c.pixels) src.set(x++, 0, in);
        PlainResult r(src.reader.width, 1);
        TransformColors3D(src.reader, r.writer, m);
        x = 0;
        // The macro evaluates its arguments once, before the message is built, so x has already
        // moved on and the message needs x - 1.
        for (auto [in, out] : c.pixels) EXPECT_EQ(r.pixel(x++, 0), out) << "pixel " << x - 1;
    }
}

TEST(Matrix3DKernel, IdentityInsideTheRegionBlackOutside) {
    Matrix3DRecord m{};
    for (int k = 0; k < 3; ++k) SetPictureMatrix3DMatrix(m, k, k, 1.0);
    // The maximum row 0 is not above the minimum row 1, so the rows run to the bottom edge while
    // the columns stop before 6.
    m.region = {2, 1, 6, 0};
    PlainPicture src(9, 4);
    src.fillNumbered();
    PlainResult r(9, 4);
    TransformColors3D(src.reader, r.writer, m);
    ExpectBlock(r, 2, 1, 6, 4, [&](int x, int y) { return src.color(x, y); });
}

TEST(Matrix3DKernel, AccessorsGuardTheirIndices) {
    Matrix3DRecord m{};
    SetPictureMatrix3DMatrix(m, 4, 3, 7.0);
    EXPECT_EQ(m.matrix[3 * 5 + 4], 7.0);
    // Entry (5, 0) would alias (0, 1) in the flat array of five columns per row, so the x and y
    // limits have to be tested separately.
    for (auto [x, y] : {std::pair{5, 0}, {0, 5}, {0, -1}, {-1, 0}}) {
        SetPictureMatrix3DMatrix(m, x, y, 1.0);
        EXPECT_EQ(GetPictureMatrix3DMatrix(m, x, y), 0.0);
    }
    int set = 0;
    for (double e : m.matrix) set += e != 0.0;
    EXPECT_EQ(set, 1);
}

// ---- integer matrix --------------------------------------------------------

struct Weight {
    int x, y, w;
};

// The constructor runs first so that it cannot overwrite the weights, displacement and scale set
// after it. Taps that are not listed keep their constructed value and add nothing, as the new
// object case shows. EXPECT is used because ASSERT cannot return from a function with a result.
MatrixRecord IntegerMatrix(std::initializer_list<Weight> weights, int32_t d = 0, double f = 1.0) {
    MatrixRecord m{};
    PictureMatrixConstructor(m);
    EXPECT_EQ(m.scaleFactor, 1.0);
    for (const Weight& w : weights) SetPictureMatrixMatrix(m, w.x, w.y, w.w);
    m.displacement = d;
    m.scaleFactor = f;
    return m;
}

TEST(MatrixKernel, CentreTapKeepsTheInnerBlock) {
    PlainPicture src(7, 7);
    src.fillNumbered();
    for (double f : {1.0, 0.5}) {
        SCOPED_TRACE(f);
        // Weight 2 with scale 0.5 must give the same picture as weight 1 with scale 1, so both
        // scales share one expectation.
        MatrixRecord m = IntegerMatrix({{2, 2, f == 1.0 ? 1 : 2}}, 0, f);
        PlainResult r(7, 7);
        FilterMatrix(src.reader, r.writer, m, 7);
        ExpectBlock(r, 2, 2, 5, 5, [&](int x, int y) { return src.color(x, y); });
    }
}

TEST(MatrixKernel, KernelIsAppliedAsWritten) {
    PlainPicture src(9, 8);
    src.fillNumbered();
    // Weight (x, y) applies to the pixel at offset (x - 2, y - 2), so (3, 2) reads one pixel to
    // the right and (0, 0) below reads two up and two left.
    MatrixRecord right = IntegerMatrix({{3, 2, 1}});
    PlainResult r(9, 8);
    FilterMatrix(src.reader, r.writer, right, 7);
    ExpectBlock(r, 2, 2, 7, 6, [&](int x, int y) { return src.color(x + 1, y); });
    MatrixRecord upLeft = IntegerMatrix({{0, 0, 1}});
    PlainResult u(9, 8);
    FilterMatrix(src.reader, u.writer, upLeft, 7);
    ExpectBlock(u, 2, 2, 7, 6, [&](int x, int y) { return src.color(x - 2, y - 2); });
}

TEST(MatrixKernel, GoldenPixels) {
    struct Case {
        const char* name;
        MatrixRecord m;
        int channels;
        uint32_t in, out;
    };
    // The result is (sum + displacement) * scale, then clamped: (100 + 1) * 0.5 = 50.5 gives 50,
    // while adding the displacement last would give 51. Weights of 255 and above count as absent.
    // Unselected channels come out black here, whereas Convolve copies them.
    const Case cases[] = {
        {"new object", IntegerMatrix({}), 7, Rgb(9, 9, 9), 0},
        {"255 switches a tap off", IntegerMatrix({{2, 2, 255}}), 7, Rgb(9, 9, 9), 0},
        {"above 255 too", IntegerMatrix({{2, 2, 256}, {1, 2, 1}}), 7, Rgb(9, 9, 9), Rgb(9, 9, 9)},
        {"254 still counts", IntegerMatrix({{2, 2, 254}}), 7, Rgb(1, 0, 2), Rgb(254, 0, 255)},
        {"displacement", IntegerMatrix({{2, 2, 1}}, -10), 7, Rgb(5, 250, 10), Rgb(0, 240, 0)},
        {"scale multiplies the displaced sum", IntegerMatrix({{2, 2, 1}}, 1, 0.5), 7, Rgb(100, 0, 0), Rgb(50, 0, 0)},
        {"negative weights", IntegerMatrix({{2, 2, 2}, {2, 1, -1}}), 7, Rgb(40, 0, 200), Rgb(40, 0, 200)},
        {"green only", IntegerMatrix({{2, 2, 1}}), 2, Rgb(10, 20, 30), Rgb(0, 20, 0)},
        {"red and blue", IntegerMatrix({{2, 2, 1}}), 5, Rgb(10, 20, 30), Rgb(10, 0, 30)},
        // 2 * INT32_MIN * 255 wraps to 0 in 32 bits; in 64 bits it stays negative
        {"sums beyond 32 bits", IntegerMatrix({{0, 0, INT32_MIN}, {1, 0, INT32_MIN}}, 100), 7, Rgb(255, 255, 255), 0},
        {"scaled sums beyond 32 bits", IntegerMatrix({{0, 0, INT32_MIN}, {1, 0, INT32_MIN}}, 100, 0.5), 7,
         Rgb(255, 255, 255), 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PlainPicture src(5, 5);
        Fill(src, c.in);
        PlainResult r(5, 5);
        FilterMatrix(src.reader, r.writer, c.m, c.channels);
        // A 5x5 kernel fits into a 5x5 picture at one position only, so the centre is the single
        // computed pixel.
        ExpectBlock(r, 2, 2, 3, 3, [&](int, int) { return c.out; });
    }
}

TEST(MatrixKernel, RegionShrinksByTwo) {
    struct Case {
        FilterRegion region;
        int x0, y0, x1, y1;
    };
    // The frame is taken from the region, not from the picture, so no pixel outside the region is
    // read. Rows 3 to 6 shrink to the empty range from 5 to 5; a fifth row would leave one. In the
    // first case the maximum row 0 means the bottom edge, hence rows 2 to 27.
    const Case cases[] = {
        {{10, 0, 20, 0}, 12, 2, 18, 28},  // columns 12 to 17, reading 10 to 19
        {{0, 3, 0, 7}, 2, 5, 98, 5},  // four rows: nothing
        {{-5, -5, 0, 0}, 2, 2, 98, 28},  // negative minima start at 0
        {{96, 0, 0, 0}, 0, 0, 0, 0},  // four columns: nothing
    };
    PlainPicture src(100, 30);
    src.fillNumbered();
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.region.minX << "," << c.region.minY);
        MatrixRecord m = IntegerMatrix({{2, 2, 1}});
        m.region = c.region;
        PlainResult r(100, 30);
        FilterMatrix(src.reader, r.writer, m, 7);
        ExpectBlock(r, c.x0, c.y0, c.x1, c.y1, [&](int x, int y) { return src.color(x, y); });
    }
}

TEST(MatrixKernel, AccessorsGuardTheirIndices) {
    MatrixRecord m{};
    // The accessors store 255 like any other number; it acts as an off switch only in
    // FilterMatrix.
    SetPictureMatrixMatrix(m, 2, 2, 255);
    SetPictureMatrixMatrix(m, 4, 0, -3);
    EXPECT_EQ(GetPictureMatrixMatrix(m, 2, 2), 255);
    EXPECT_EQ(m.weights[4], -3);
    for (auto [x, y] : {std::pair{5, 0}, {0, 5}, {0, -1}, {-1, 0}}) {
        SetPictureMatrixMatrix(m, x, y, 1);
        EXPECT_EQ(GetPictureMatrixMatrix(m, x, y), 0);
    }
    int set = 0;
    for (int32_t w : m.weights) set += w != 0;
    EXPECT_EQ(set, 2);
    SetDouble<MatrixRecord, &MatrixRecord::scaleFactor>(m, 0, 0.25);
    // The extra parentheses keep the comma between the template arguments from splitting the
    // macro's arguments.
    EXPECT_EQ((GetDouble<MatrixRecord, &MatrixRecord::scaleFactor>(m, 0)), 0.25);
}

// ---- sepia -----------------------------------------------------------------

SepiaRecord Sepia(int32_t r, int32_t g, int32_t b) {
    SepiaRecord s{};
    PictureSepiaConstructor(s);
    s.sepiaRed = r;
    s.sepiaGreen = g;
    s.sepiaBlue = b;
    return s;
}

// Replaces all three weights and leaves the green and blue offsets at 0, so those outputs show the
// clamped grey itself.
SepiaRecord Weighted(double fr, double fg, double fb, int32_t r = 0) {
    SepiaRecord s = Sepia(r, 0, 0);
    SetDouble<SepiaRecord, &SepiaRecord::factorRed>(s, 0, fr);
    SetDouble<SepiaRecord, &SepiaRecord::factorGreen>(s, 0, fg);
    SetDouble<SepiaRecord, &SepiaRecord::factorBlue>(s, 0, fb);
    return s;
}

TEST(SepiaKernel, GoldenPixels) {
    struct Case {
        const char* name;
        SepiaRecord tone;
        uint32_t in, out;
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // Weights are multiplied by 1024 and truncated: the defaults become 306, 601 and 116, together
    // 1023, so white is 1023 * 255 / 1024 = 254.75. The division truncates toward zero: weight
    // -512 on red 3 gives -1.5, thus -1, where an arithmetic shift would give -2. Offsets are
    // added to the whole grey: 127 + 40 = 167. With an offset of INT32_MAX this addition needs
    // more than 32 bits.
    const Case cases[] = {
        {"white is 254.75", Sepia(0, 0, 0), Rgb(255, 255, 255), Rgb(254, 254, 254)},
        {"black", Sepia(0, 0, 0), 0, 0},
        {"grey", Sepia(0, 0, 0), Rgb(200, 100, 50), Rgb(124, 124, 124)},  // (61200+60100+5800)/1024
        {"toned black", Sepia(40, 20, -20), 0, Rgb(40, 20, 0)},
        {"toned white", Sepia(40, 20, -20), Rgb(255, 255, 255), Rgb(255, 255, 234)},
        {"toned grey 128", Sepia(40, 20, -20), Rgb(128, 128, 128), Rgb(167, 147, 107)},
        {"grey -0.5 is 0", Weighted(-0.5, 0, 0, 10), Rgb(1, 0, 0), Rgb(10, 0, 0)},
        {"grey -1.5 is -1", Weighted(-0.5, 0, 0, 10), Rgb(3, 0, 0), Rgb(9, 0, 0)},
        {"weight below 1/1024", Weighted(0.0009, 0, 0), Rgb(255, 0, 0), 0},
        {"green weight", Weighted(0, 1, 0), Rgb(1, 77, 3), Rgb(77, 77, 77)},
        {"blue weight", Weighted(0, 0, 0.5), Rgb(1, 2, 200), Rgb(100, 100, 100)},
        // weights beyond the 32-bit range stop at its ends; the sum cannot wrap
        {"huge weights", Weighted(1e12, -1e12, 0), Rgb(255, 0, 0), Rgb(255, 255, 255)},
        {"huge negative weights", Weighted(-1e12, -1e12, -1e12), Rgb(255, 255, 255), 0},
        {"NaN weight", Weighted(nan, 0, 0, 5), Rgb(200, 0, 0), Rgb(5, 0, 0)},
        {"offsets at the ends", Sepia(INT32_MAX, INT32_MIN, 0), Rgb(255, 255, 255), Rgb(255, 0, 254)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PlainPicture src(1, 1);
        src.set(0, 0, c.in);
        PlainResult r(1, 1);
        ToneSepia(src.reader, r.writer, c.tone);
        EXPECT_EQ(r.pixel(0, 0), c.out);
    }
}

TEST(SepiaKernel, RegionIsTonedInPlace) {
    SepiaRecord tone = Sepia(0, 0, 0);
    tone.region = {1, 1, 0, 0};
    PlainPicture src(4, 4);
    src.fillNumbered();
    PlainResult r(4, 4);
    ToneSepia(src.reader, r.writer, tone);
    ExpectBlock(r, 1, 1, 4, 4, [&](int x, int y) {
        const uint32_t c = src.color(x, y);
        // Repeats the kernel's integer arithmetic for the default weights. Every term is
        // non-negative and the sum is at most 260865, so unsigned maths is exact and the result
        // needs no clamp.
        const uint32_t grey = ((c >> 16) * 306 + ((c >> 8) & 0xFF) * 601 + (c & 0xFF) * 116) / 1024;
        return Rgb(grey, grey, grey);
    });
}

TEST(SepiaKernel, FactorAccessorsReadWhatWasSet) {
    SepiaRecord s{};
    PictureSepiaConstructor(s);
    // Exact comparison works because the factors are kept as doubles; the scaling to whole 1024ths
    // must not be written back into the record.
    EXPECT_EQ((GetDouble<SepiaRecord, &SepiaRecord::factorRed>(s, 0)), 0.299);
    EXPECT_EQ((GetDouble<SepiaRecord, &SepiaRecord::factorGreen>(s, 0)), 0.587);
    EXPECT_EQ((GetDouble<SepiaRecord, &SepiaRecord::factorBlue>(s, 0)), 0.114);
    SetDouble<SepiaRecord, &SepiaRecord::factorGreen>(s, 0, 0.75);
    SetDouble<SepiaRecord, &SepiaRecord::factorBlue>(s, 0, -2.5);
    EXPECT_EQ(s.factorGreen, 0.75);
    EXPECT_EQ(s.factorBlue, -2.5);
    EXPECT_EQ(s.factorRed, 0.299);
}

}  // namespace
