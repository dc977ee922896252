// The table-driven shears, the SSE2 cubic passes and the column-sum box means,
// each against the plain per-pixel arithmetic they replace, word for word on
// seeded random pictures.
#include <gtest/gtest.h>

#include <math.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <vector>

#include "picture/access/processor.h"
#include "picture/geometry/free_rotation.h"
#include "picture/geometry/scaling.h"
#include "tests/support/levels.h"
#include "tests/support/plain_pictures.h"
#include "tests/support/random.h"

namespace {

// Packs the picture row by row into one vector without any row padding, so two results compare
// with a single EXPECT_EQ. Whole words are copied, so the top byte counts in the comparison too.
std::vector<uint32_t> Words(const PictureWriter& w) {
    std::vector<uint32_t> out(size_t(w.width) * w.height);
    for (int32_t y = 0; y < w.height; ++y) memcpy(&out[size_t(y) * w.width], WriterRow(w, y), 4 * size_t(w.width));
    return out;
}

// ---- Shears: the per-pixel double expressions -------------------------------

void PlainShearLine(const uint8_t* source, ptrdiff_t sourceStep, int32_t L, uint32_t* result, ptrdiff_t resultStep,
                    int32_t N, int32_t k, double w, uint32_t background) {
    // Channel 0 is bits 16 to 23 here and the first byte of a source pixel below, so both use one
    // index. The background's top byte has no entry and can't reach a blend.
    const int32_t bg[3] = {int32_t((background >> 16) & 0xFF), int32_t((background >> 8) & 0xFF),
                           int32_t(background & 0xFF)};
    for (int32_t j = 0; j < N; ++j) {
        // Result pixel j is fed by source pixel i = j - k and the one before it. The subtraction
        // is done in 64 bits so an extreme k can't overflow.
        const int64_t i = int64_t(j) - k;
        int32_t here[3], before[3];
        // A line of L pixels touches L + 1 result pixels, since i == L takes the remainder of the
        // last one. Only beyond that is the background word stored whole, top byte included.
        if (i < 0 || i > L) {
            result[j * resultStep] = background;
            continue;
        }
        for (int ch = 0; ch < 3; ++ch) {
            // The background stands in for the missing neighbour at either end, which also keeps
            // both reads inside the line.
            here[ch] = i == L ? bg[ch] : source[i * sourceStep + ch];
            before[ch] = i == 0 ? bg[ch] : source[(i - 1) * sourceStep + ch];
        }
        uint32_t v[3];
        // Each share is truncated on its own before it is moved. With w = 0.25, here 50 and before
        // 200 give 50 - 12 + 50 = 88; truncating the combined value instead would give 87. Equal
        // neighbours cancel exactly, and for w from 0 to 1 the value stays within 0 to 255, so no
        // channel spills into the next.
        for (int ch = 0; ch < 3; ++ch) v[ch] = uint32_t(here[ch] - int32_t(here[ch] * w) + int32_t(before[ch] * w));
        result[j * resultStep] = (v[0] << 16) | (v[1] << 8) | v[2];
    }
}

// Rounds down rather than towards zero, so a negative offset still gets a weight that isn't
// negative: -1.25 becomes k = -2 and w = 0.75.
void SplitPlain(double d, int32_t* k, double* w) {
    const double whole = floor(d);
    *k = int32_t(whole);
    *w = d - whole;
}

// Shears rows, each offset taken at the row's middle and computed afresh from i. With t = 0.5, row
// 0 moves by 0.25 (k = 0, w = 0.25) and row 2 by 1.25 (k = 1, w = 0.25).
void PlainPart1(const ShearPlan& plan, const PictureReader& source, const PictureWriter& result, uint32_t bg) {
    for (int32_t i = 0; i < result.height; ++i) {
        int32_t k;
        double w;
        SplitPlain((i + 0.5) * plan.t, &k, &w);
        PlainShearLine(ReaderRow(source, i), 3, source.width, WriterRow(result, i), 1, result.width, k, w, bg);
    }
}

void PlainPart2(const ShearPlan& plan, const PictureReader& source, const PictureWriter& result, uint32_t bg) {
    // The start uses the width before stage 1, not the width of the columns walked here, so
    // columns from plan.width on have negative offsets when s is positive. With s = 0.5 and width
    // 3 the offsets run 1, 0.5, 0, -0.5. The step is subtracted repeatedly because the accumulated
    // rounding is part of the expected words: a product i * s can differ in the last bits and tip
    // a truncated share.
    double d = plan.s * (plan.width - 1);
    for (int32_t i = 0; i < result.width; ++i, d -= plan.s) {
        int32_t k;
        double w;
        SplitPlain(d, &k, &w);
        // Walks down column i. The reader's step stays in bytes, while the writer's is divided by
        // 4 because its pointer counts words.
        PlainShearLine(source.base + 3 * ptrdiff_t(i), source.rowBytes, source.height, WriterRow(result, 0) + i,
                       result.rowBytes / 4, result.height, k, w, bg);
    }
}

void PlainPart3(const ShearPlan& plan, const PictureReader& source, const PictureWriter& result, uint32_t bg) {
    // Starts at or below zero for non-negative s and t, then climbs by t per row, accumulated as
    // in stage 2.
    double d = -plan.s * (plan.width - 1) * plan.t;
    for (int32_t i = 0; i < result.height; ++i, d += plan.t) {
        int32_t k;
        double w;
        SplitPlain(d, &k, &w);
        PlainShearLine(ReaderRow(source, i), 3, source.width, WriterRow(result, i), 1, result.width, k, w, bg);
    }
}

using Stage = void (*)(const ShearPlan&, const PictureReader&, const PictureWriter&, uint32_t);

// One stage, fast and plain, from a random picture of the stage's source size.
void ExpectStageAgrees(Stage fast, Stage plain, const ShearPlan& plan, int32_t srcW, int32_t srcH, int32_t dstW,
                       int32_t dstH, uint32_t seed, uint32_t bg) {
    // Both versions read the same random source, not the output of an earlier stage, so a mismatch
    // points at this stage alone.
    PlainPicture source(srcW, srcH);
    source.fillMixed(seed);
    PlainResult a(dstW, dstH), b(dstW, dstH);
    fast(plan, source.reader, a.writer, bg);
    plain(plan, source.reader, b.writer, bg);
    EXPECT_EQ(Words(a.writer), Words(b.writer));
    EXPECT_TRUE(a.spareRowUntouched());
}

TEST(ShearFastPath, EveryStageMatchesThePlainExpressions) {
    // Widths past 32 cross the vertical stage's strips of columns.  Rows of 16,
    // 21 and 22 pixels are a 32-byte step of shares and the 16 bytes after it,
    // those and a 15-byte tail, and two steps and 2 bytes; 64 are six steps.
    const int32_t sizes[][2] = {{1, 1},  {1, 9},   {9, 1},   {2, 3},   {16, 3},  {21, 4},  {22, 5}, {17, 5},
                                {5, 17}, {33, 31}, {64, 40}, {47, 95}, {300, 7}, {7, 300}, {530, 3}};
    // All lie between 0 and 90 degrees; the extremes give shares close to nothing and offsets
    // close to a quarter turn's.
    const double angles[] = {1e-9, 1e-4, 0.3, 1, 7.5, 15, 29.9, 30, 45, 60, 77.7, 89, 89.9999, 90 - 1e-9};
    const uint32_t backgrounds[] = {0x000000, 0xFFFFFF, 0x204060, 0xFF00A5};
    // Rows of words go through the row conversions, which have an SSSE3 path;
    // runs of shares have an AVX2 one.
    AtEveryLevel({Level::Ssse3, Level::Avx2}, [&](Level) {
        // Set inside the lambda so every level sees the same pictures and backgrounds.
        uint32_t seed = 11;
        for (const auto& size : sizes)
            for (double angle : angles) {
                const ShearPlan plan = PlanShears(size[0], size[1], angle);
                ASSERT_TRUE(plan.valid);
                // The seed grows by 3 per plan, so four plans in a row use all four backgrounds:
                // 11, 14, 17 and 20 pick entries 3, 2, 1 and 0.
                const uint32_t bg = backgrounds[seed % 4];
                SCOPED_TRACE(testing::Message() << size[0] << "x" << size[1] << " at " << angle);
                ExpectStageAgrees(Rotate45part1, PlainPart1, plan, size[0], size[1], plan.width1, plan.height, ++seed,
                                  bg);
                ExpectStageAgrees(Rotate45part2, PlainPart2, plan, plan.width1, plan.height, plan.width1, plan.height2,
                                  ++seed, bg);
                ExpectStageAgrees(Rotate45part3, PlainPart3, plan, plan.width1, plan.height2, plan.width3, plan.height2,
                                  ++seed, bg);
            }
    });
}

TEST(ShearFastPath, SingleLinesMatchForEveryOffsetAndWeight) {
    // Offsets that place the line before, across, inside and after the result.
    PlainPicture source(23, 19);
    source.fillMixed(5);
    Random r(99);
    // The range clears both ends: at -30 even j = 0 maps to i = 30, past the lines of 23 and 19
    // pixels, and at 30 each i is negative, so both results are pure background.
    for (int32_t k = -30; k <= 30; ++k)
        for (int n = 0; n < 6; ++n) {
            // Two of the six weights are fixed at the edges, a whole shift and nearly a full
            // pixel; the others are random.
            const double w = n == 0 ? 0.0 : n == 1 ? 0.999999999 : double(r.next() % 1000000) / 1000000;
            const uint32_t bg = r.next() & 0xFFFFFF;
            SCOPED_TRACE(testing::Message() << "k " << k << " w " << w);
            // Both shears write into one picture and cross at column 4, row 3, so the fast and
            // plain calls must keep the same order. Comparing whole pictures also shows writes
            // outside the sheared row and column.
            PlainResult a(21, 25), b(21, 25);
            HorizSkew(source.reader, a.writer, 3, k, w, bg);
            PlainShearLine(ReaderRow(source.reader, 3), 3, 23, WriterRow(b.writer, 3), 1, 21, k, w, bg);
            VertSkew(source.reader, a.writer, 4, k, w, bg);
            // 12 is column 4 at 3 bytes a pixel, and 21 is the result's width used as the step in
            // words from row to row.
            PlainShearLine(source.reader.base + 12, source.reader.rowBytes, 19, WriterRow(b.writer, 0) + 4, 21, 25, k,
                           w, bg);
            EXPECT_EQ(Words(a.writer), Words(b.writer));
        }
}

// ---- Cubic scaling: float vertical pass, double horizontal pass --------------

void PlainCubic(const PictureReader& source, const PictureWriter& result) {
    const int32_t srcW = source.width, newW = result.width, newH = result.height;
    // Holds one result row after the vertical pass, still at source width and unrounded; the
    // horizontal pass reads it for each x.
    std::vector<float> line(size_t(srcW) * 3);
    for (int32_t y = 0; y < newH; ++y) {
        const CubicTaps v = CubicTapsAt(y, source.height, newH);
        for (int32_t c = 0; c < 3 * srcW; ++c) {
            float sum = 0.0f;
            // Summed in float, from tap 0 to tap 3. Float addition depends on order, so regrouping
            // the terms could change the final word.
            for (int i = 0; i < 4; ++i) sum += v.weight[i] * float(ReaderRow(source, v.index[i])[c]);
            line[c] = sum;
        }
        for (int32_t x = 0; x < newW; ++x) {
            const CubicTaps h = CubicTapsAt(x, srcW, newW);
            // Starting at 0.5 makes the final truncation round to nearest: 99.6 becomes 100.1,
            // then 100.
            double acc[3] = {0.5, 0.5, 0.5};
            for (int i = 0; i < 4; ++i)
                for (int ch = 0; ch < 3; ++ch)
                    acc[ch] += double(h.weight[i]) * double(line[3 * size_t(h.index[i]) + ch]);
            uint32_t c[3];
            // Clamped before the cast, because converting a negative double to an unsigned integer
            // is undefined.
            for (int ch = 0; ch < 3; ++ch) c[ch] = acc[ch] <= 0 ? 0 : acc[ch] >= 255 ? 255 : uint32_t(acc[ch]);
            WriterRow(result, y)[x] = (c[0] << 16) | (c[1] << 8) | c[2];
        }
    }
}

TEST(CubicFastPath, MatchesThePlainPassesAcrossSizesAndFactors) {
    const int32_t sources[][2] = {{1, 1}, {1, 7}, {7, 1}, {2, 2}, {5, 3}, {6, 11}, {16, 4}, {17, 9}, {33, 21}};
    const double factors[] = {1.0001, 1.37, 2, 2.5, 3, 4.71};
    uint32_t seed = 3;
    for (const auto& size : sources)
        for (double fx : factors)
            for (double fy : {1.2, 2.0, 3.3}) {
                // The added 1 makes both sides strictly larger than the source, even where the
                // factor alone would not: 1 * 1.0001 truncates to 1 and becomes 2.
                const int32_t newW = int32_t(size[0] * fx) + 1, newH = int32_t(size[1] * fy) + 1;
                SCOPED_TRACE(testing::Message() << size[0] << "x" << size[1] << " to " << newW << "x" << newH);
                PlainPicture source(size[0], size[1]);
                source.fillMixed(++seed);
                PlainResult b(newW, newH);
                PlainCubic(source.reader, b.writer);
                // The horizontal pass has an AVX path, the vertical one an AVX2 path.
                AtEveryLevel({Level::Avx, Level::Avx2}, [&](Level) {
                    // A fresh result per level, so words left by the previous level can't hide a
                    // pixel that was not written.
                    PlainResult a(newW, newH);
                    ASSERT_TRUE(ScaleCubic(source.reader, a.writer));
                    EXPECT_EQ(Words(a.writer), Words(b.writer));
                    EXPECT_TRUE(a.spareRowUntouched());
                });
            }
}

// ---- Box scaling: 64-bit block sums and one division per component ---------

void PlainBox(const PictureReader& source, const PictureWriter& result) {
    // Blocks are the factor rounded up, so they overlap when it is fractional: 13 columns to 5
    // give 2.6, blocks of 3 starting at 0, 2, 5, 7 and 10. When an axis grows the block is 1 wide
    // and source pixels repeat.
    const double fx = double(source.width) / result.width, fy = double(source.height) / result.height;
    const int32_t bx = int32_t(ceil(fx)), by = int32_t(ceil(fy));
    const uint64_t n = uint64_t(bx) * by;
    for (int32_t y = 0; y < result.height; ++y)
        for (int32_t x = 0; x < result.width; ++x) {
            // Keeps the whole block inside the source even if the product rounds upwards.
            const int32_t sx0 = std::min(int32_t(fx * x), source.width - bx);
            const int32_t sy0 = std::min(int32_t(fy * y), source.height - by);
            uint64_t sum[3] = {0, 0, 0};
            for (int32_t sy = sy0; sy < sy0 + by; ++sy)
                for (int32_t sx = sx0; sx < sx0 + bx; ++sx)
                    for (int c = 0; c < 3; ++c) sum[c] += ReaderRow(source, sy)[3 * sx + c];
            // The division truncates, so a block of 1 and 2 has mean 1.
            WriterRow(result, y)[x] = uint32_t(sum[0] / n) << 16 | uint32_t(sum[1] / n) << 8 | uint32_t(sum[2] / n);
        }
}

// Column sums are tried on both sides of the 16-bit limit: 514 rows to 2 make blocks of 257, whose
// largest sum 257 * 255 = 65535 just fits, while 260 rows to 1 can reach 66300.
TEST(BoxFastPath, MatchesThePlainBlockMeans) {
    // Whole and fractional factors, growth along one axis, rows too wide for
    // one SSE2 step or not a multiple of it, blocks whose sums outgrow the
    // quotient table (300 columns) and blocks too tall for 16-bit column
    // sums (600 rows).
    const int32_t cases[][4] = {{12, 9, 4, 3},  {13, 7, 5, 2},  {31, 17, 10, 6},  {40, 30, 13, 10}, {7, 5, 14, 2},
                                {9, 40, 3, 50}, {1, 1, 1, 1},   {6, 6, 6, 6},     {300, 2, 1, 1},   {301, 3, 2, 2},
                                {3, 600, 2, 1}, {5, 700, 2, 2}, {257, 260, 1, 1}, {33, 514, 4, 2}};
    uint32_t seed = 11;
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c[0] << "x" << c[1] << " to " << c[2] << "x" << c[3]);
        PlainPicture source(c[0], c[1]);
        source.fillMixed(++seed);
        PlainResult a(c[2], c[3]), b(c[2], c[3]);
        ScaleBox(source.reader, a.writer);
        PlainBox(source.reader, b.writer);
        EXPECT_EQ(Words(a.writer), Words(b.writer));
        EXPECT_TRUE(a.spareRowUntouched());
    }
}

// Every sum at its largest: white blocks of each size stay white, black stay black.
TEST(BoxFastPath, ExtremeBlocksKeepTheirLevels) {
    // The third level sets full channels beside an empty one, so a carry between channels would
    // show.
    for (uint32_t level : {0x000000u, 0xFFFFFFu, 0xFF00FFu})
        for (const auto& size : {std::pair<int32_t, int32_t>{256, 257}, {771, 3}, {3, 771}}) {
            PlainPicture source(size.first, size.second);
            for (int32_t y = 0; y < size.second; ++y)
                for (int32_t x = 0; x < size.first; ++x) source.set(x, y, level);
            // A single result pixel makes the whole picture one block.
            PlainResult r(1, 1);
            ScaleBox(source.reader, r.writer);
            // The mean must be exact: a quotient even slightly short of 255 would truncate to 254.
            EXPECT_EQ(r.pixel(0, 0), level) << size.first << "x" << size.second;
        }
}

}  // namespace
