// The filter kernels' fast paths (tables, SSE2 lanes, whole-number sums)
// against their plain per-pixel expressions, on seeded random pictures of odd
// sizes, single rows and columns, regions and spreads of parameters.
#include <gtest/gtest.h>

#include <math.h>
#include <stdint.h>

#include <algorithm>
#include <limits>
#include <memory>
#include <random>
#include <vector>

#include "picture/access/processor.h"
#include "picture/filters/convolution.h"
#include "picture/filters/lut3d.h"
#include "picture/filters/matrix.h"
#include "picture/filters/matrix3d.h"
#include "picture/filters/sepia.h"
#include "picture/filters/tap_sums.h"
#include "tests/support/levels.h"
#include "tests/support/plain_pictures.h"
#include "tests/support/random.h"

namespace {

const struct Size { int32_t w, h; } kSizes[] = {{1, 1}, {1, 9}, {9, 1}, {5, 3}, {7, 7}, {37, 11}, {1031, 3}, {2053, 6}};

const FilterRegion kRegions[] = {{0, 0, 0, 0}, {1, 1, 0, 0}, {3, 2, 30, 9}, {2, 0, 1030, 2}};

// Runs fast and plain on the same source and compares every word.
template <class Fast, class Plain>
void ExpectSame(const PlainPicture& source, int32_t w, int32_t h, const Fast& fast, const Plain& plain,
                const char* what) {
    PlainResult a(w, h), b(w, h);
    fast(source.reader, a.writer);
    plain(source.reader, b.writer);
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x)
            ASSERT_EQ(a.pixel(x, y), b.pixel(x, y)) << what << " at " << x << "," << y << " of " << w << "x" << h;
    EXPECT_TRUE(a.spareRowUntouched()) << what;
}

// With widths either side of a 16-pixel block as well, so that rows meet the
// 16-byte boundaries of the stores at every phase, and either side of four
// and eight pixels, the groups that need a fifth or a ninth to read.
const Size kStoreSizes[] = {{1, 1}, {1, 9},  {9, 1},  {3, 4},  {4, 4},   {5, 3},    {6, 4},   {7, 7},
                            {8, 4}, {13, 4}, {15, 4}, {17, 5}, {37, 11}, {1031, 3}, {2053, 6}};

TEST(FilterFastPaths, SepiaTablesAgreeWithThe64BitExpression) {
    const double factors[][3] = {{0.299, 0.587, 0.114},
                                 {-0.5, 0, 0},
                                 {1.0, 1.0, 1.0},
                                 {-1.7, 0.3, 2.9},
                                 {0.0009, -0.0009, 0},
                                 {300.0, -2.5, 7},
                                 {1e7, 0, 0},
                                 {-1e7, 1e7, 0.5},
                                 {NAN, 0.5, 0.5},
                                 {1e30, 0, 0},
                                 {0.25, 0.5, 0.25},
                                 // weights at the 16-bit ends, grey levels near +-8192
                                 {31.9, -31.9, 0},
                                 {31.99, 0, 0},
                                 {32.0, 0, 0},
                                 {-31.99, 0, -0.1}};
    const int32_t offsets[][3] = {
        {0, 0, 0},           {40, 20, -20}, {-300, 300, 5}, {INT32_MAX / 2, INT32_MIN / 2, 0}, {16384, -16385, -8134},
        {8200, -8200, 16385}};
    uint32_t seed = 1;
    AtEveryLevel({Level::Avx2}, [&](Level level) {
        for (const Size& z : kStoreSizes)
            for (const FilterRegion& region : kRegions)
                for (const auto& f : factors)
                    for (const auto& o : offsets) {
                        PlainPicture source(z.w, z.h);
                        source.fillRandom(seed++);
                        SepiaRecord s{};
                        s.region = region;
                        s.factorRed = f[0];
                        s.factorGreen = f[1];
                        s.factorBlue = f[2];
                        s.sepiaRed = o[0];
                        s.sepiaGreen = o[1];
                        s.sepiaBlue = o[2];
                        ExpectSame(
                            source, z.w, z.h, [&](auto& r, auto& w) { ToneSepia(r, w, s); },
                            [&](auto& r, auto& w) { ToneSepiaPlain(r, w, s); }, LevelName(level));
                    }
    });
}

TEST(FilterFastPaths, ColourMatrixTablesAndLanesAgreeWithThePerPixelSums) {
    // Weights of a few decimals put many sums on whole numbers, where any other
    // order of the additions, or a fused multiply-add, truncates differently.
    const double decimal[3][3] = {{0.9, 0.2, -0.1}, {0.1, 0.8, 0.15}, {-0.05, 0.25, 0.85}};
    Random random(5);
    std::uniform_real_distribution<double> weight(-2.0, 2.0), offset(-300.0, 300.0);
    uint32_t seed = 50;
    AtEveryLevel({Level::Avx2, Level::Avx512}, [&](Level level) {
        for (const Size& z : kStoreSizes)
            for (const FilterRegion& region : kRegions)
                for (int trial = 0; trial < 9; ++trial) {
                    PlainPicture source(z.w, z.h);
                    source.fillRandom(seed++);
                    Matrix3DRecord m{};
                    m.region = region;
                    for (int y = 0; y < 3; ++y)
                        for (int x = 0; x < 3; ++x)
                            m.matrix[y * kMatrixSide + x] = trial >= 7 ? decimal[y][x] : weight(random);
                    if (trial == 8)
                        for (int k = 0; k < 3; ++k) {
                            m.matrix[k * kMatrixSide + 3] = 10.0 * k - 10.0;
                            m.matrix[3 * kMatrixSide + k] = 0.5 * k;
                        }
                    else if (trial < 7 && trial % 3 != 0)
                        for (int k = 0; k < 3; ++k) {
                            m.matrix[k * kMatrixSide + 3] = trial == 1 && k != 1 ? 0.0 : offset(random);
                            m.matrix[3 * kMatrixSide + k] = offset(random);
                        }
                    if (trial == 5) {
                        // Sums that are whole, infinite and not a number.
                        m.matrix[0] = 0.25;
                        m.matrix[1] = 0.5;
                        m.matrix[2] = 0.25;
                        m.matrix[kMatrixSide + 1] = std::numeric_limits<double>::infinity();
                        m.matrix[2 * kMatrixSide + 2] = -std::numeric_limits<double>::infinity();
                        m.matrix[2 * kMatrixSide + 3] = -5.0;  // infinity times a zero input gives NaN
                        m.matrix[kMatrixSide + 3] = NAN;
                    }
                    if (trial == 6) {
                        // Sums far beyond 32 bits either way, and ones just past the top channel.
                        m.matrix[0] = 1e10;
                        m.matrix[kMatrixSide + 1] = -3e9;
                        m.matrix[2 * kMatrixSide + 2] = 255.0 / 254.0;
                        m.matrix[3 * kMatrixSide + 1] = 2.5e9;
                    }
                    ExpectSame(
                        source, z.w, z.h, [&](auto& r, auto& w) { TransformColors3D(r, w, m); },
                        [&](auto& r, auto& w) { TransformColors3DPlain(r, w, m); }, LevelName(level));
                }
    });
}

// Every width up to a few groups past a 16-byte boundary, with spans that
// start and end at odd columns, so each phase of the ends around the groups
// runs; and weights either side of the sums that reach 2^31, where the
// lanes must hold sums to 255 before truncating.
TEST(FilterFastPaths, ColourMatrixLanesAgreeAtEveryWidthAndAtTheTopOfTheSums) {
    const double kTop = 2147483648.0;
    const struct Entries {
        double red, green, blue, inRed, outBlue;
    } kMatrices[] = {
        {0.9, 0.2, -0.1, 0, 0},  // pure matrix, many whole sums
        {-1.5, 2.25, 0.75, 7.5, -20.25},  // offsets on
        {kTop / 255.0, 0, 0, 0, 0},  // red 255 reaches 2^31 exactly
        {kTop / 255.0 - 1.0, 0, 0, 0, 0},  // just below: held by the packs
        {kTop / 256.0, 0, 0, 1.0, 0},  // 2^31 through the input offset
        {0.5, 0.5, 0, 0, kTop - 128.0},  // through the output offset
        {-kTop, 0, 0, 0, 0},  // far below 0
    };
    const FilterRegion kSpans[] = {{0, 0, 0, 0}, {1, 0, 0, 0}, {3, 1, 0, 2}, {0, 0, -1, 0}};
    uint32_t seed = 700;
    AtEveryLevel({Level::Avx2, Level::Avx512}, [&](Level level) {
        for (int32_t w = 1; w <= 70; ++w)
            for (const FilterRegion& span : kSpans)
                for (const Entries& e : kMatrices) {
                    FilterRegion region = span;
                    if (region.maxX < 0) region.maxX = w - 2;  // ends one column short when it can
                    PlainPicture source(w, 3);
                    source.fillRandom(seed++);
                    for (int32_t x = 0; x < w; ++x) source.set(x, 1, x % 2 ? 0xFFFFFF : 0xFEFEFE);
                    Matrix3DRecord m{};
                    m.region = region;
                    for (int k = 0; k < 3; ++k) {
                        m.matrix[k * kMatrixSide + 0] = e.red;
                        m.matrix[k * kMatrixSide + 1] = e.green;
                        m.matrix[k * kMatrixSide + 2] = e.blue;
                    }
                    m.matrix[0 * kMatrixSide + 3] = e.inRed;
                    m.matrix[3 * kMatrixSide + 2] = e.outBlue;
                    ExpectSame(
                        source, w, 3, [&](auto& r, auto& out) { TransformColors3D(r, out, m); },
                        [&](auto& r, auto& out) { TransformColors3DPlain(r, out, m); }, LevelName(level));
                }
    });
}

TEST(FilterFastPaths, Lut3DTablesAndLanesAgreeWithTheTetrahedronFormulas) {
    Random random(9);
    std::uniform_real_distribution<double> entry(-60.0, 320.0);
    uint32_t seed = 80;
    for (int table = 0; table < 3; ++table) {
        auto lut = std::make_unique<Lut3DRecord>();
        *lut = {};
        for (int r = 0; r < kLutNodes; ++r)
            for (int g = 0; g < kLutNodes; ++g)
                for (int b = 0; b < kLutNodes; ++b)
                    for (int k = 0; k < 3; ++k) {
                        const int node[3] = {r, g, b};
                        // Identity (whole values a hair off), random, and a table with a NaN entry
                        // and NaN beyond the top node, where no value may reach.
                        double v = table == 0 ? 17.0 * node[k] : entry(random);
                        if (table == 2 && ((r == 3 && g == 4 && b == 5) || r > 15 || g > 15 || b > 15)) v = NAN;
                        SetPictureLut3DTable(*lut, r, g, b, k, v);
                    }
        // Each level over every size and region: empty regions take no path.
        AtEveryLevel({Level::Avx}, [&](Level level) {
            for (const Size& z : kSizes)
                for (const FilterRegion& region : kRegions) {
                    PlainPicture source(z.w, z.h);
                    source.fillRandom(seed++);
                    // Ties of the fractions, the top value and multiples of 17.
                    const uint32_t ties[] = {0x000000, 0xFFFFFF, 0x111111, 0x223344, 0x122334, 0x443322,
                                             0x332244, 0x13131F, 0xFF0011, 0x39393A, 0x7F7F80, 0xEEFFEE};
                    for (int32_t x = 0; x < z.w && x < 12; ++x) source.set(x, 0, ties[x]);
                    lut->region = region;
                    ExpectSame(
                        source, z.w, z.h, [&](auto& r, auto& w) { MapLut3D(r, w, *lut); },
                        [&](auto& r, auto& w) { MapLut3DPlain(r, w, *lut); }, LevelName(level));
                }
        });
    }
}

TEST(FilterFastPaths, MatrixWholeNumberLanesAgreeWithThe64BitSums) {
    Random random(3);
    std::uniform_int_distribution<int32_t> small(-9, 9), any(-300, 300);
    // Within 16 bits, switched off, at the 16-bit ends and beyond them, and
    // large enough to leave 32 bits.
    const int32_t extremes[] = {255, 256, 1000000, 254, -32768, 32767, -32769, -100000, INT32_MIN};
    const int32_t displacements[] = {0, -10, 37, 300000, INT32_MIN + 5};
    const double scales[] = {1.0, 0.5, -1.0, 1.0000000001, 0.00390625, NAN};
    uint32_t seed = 200;
    int kind = 0;
    for (const Size& z : kSizes)
        for (const FilterRegion& region : kRegions)
            for (int trial = 0; trial < 10; ++trial, ++kind) {
                PlainPicture source(z.w, z.h);
                source.fillRandom(seed++);
                MatrixRecord m{};
                m.region = region;
                for (int i = 0; i < kKernelSide * kKernelSide; ++i)
                    m.weights[i] = trial < 2 ? small(random) / 3 : trial < 4 ? small(random) : any(random);
                if (trial >= 6) m.weights[random() % 25] = extremes[kind % 9];
                if (trial == 9) m.weights[random() % 25] = extremes[(kind + 4) % 9];
                m.displacement = displacements[kind % 5];
                m.scaleFactor = scales[kind % 6];
                const int32_t channels = 1 + kind % 7;
                ExpectSame(
                    source, z.w, z.h, [&](auto& r, auto& w) { FilterMatrix(r, w, m, channels); },
                    [&](auto& r, auto& w) { FilterMatrixPlain(r, w, m, channels); }, "5x5 kernel");
            }
}

TEST(FilterFastPaths, ConvolutionWholeNumberPassesAgreeWithTheFloatingPointSums) {
    Random random(17);
    std::uniform_int_distribution<int> numerator(-40, 90), power(0, 12);
    // Kernels that scale to whole numbers (small, negative, large, finely
    // divided), ones that do not, and ones at the edge of 16 bits.
    auto kernel = [&](int kind, double* c, int32_t n) {
        for (int32_t i = 0; i < n; ++i) {
            switch (kind % 6) {
                case 0: c[i] = ldexp(numerator(random), -power(random)); break;
                case 1: c[i] = (i == n / 2) ? 1.0 : 0.0; break;
                case 2: c[i] = ldexp(numerator(random), -20); break;
                case 3: c[i] = numerator(random) * 400.0; break;  // whole but too heavy for 32 bits
                case 4: c[i] = numerator(random) / 3.0; break;  // not a multiple of a power of 2
                default: c[i] = ldexp(32767.0 - i, -15); break;
            }
        }
    };
    // The shared sizes, and widths whose lines fall either side of the 16
    // and 32 bytes the lanes take.
    std::vector<Size> sizes(std::begin(kSizes), std::end(kSizes));
    for (int32_t w : {6, 10, 11, 12, 13, 17, 21, 23}) sizes.push_back({w, 7});
    // The tap sums at AVX2; the vertical pass's words go out through the row
    // conversions (SSSE3).
    AtEveryLevel({Level::Ssse3, Level::Avx2}, [&](Level level) {
        uint32_t seed = 300;
        int kind = 0;
        for (const Size& z : sizes)
            for (int32_t n : {0, 1, 2, 3, 4, 5, 7, 8, 13, 20})
                for (int trial = 0; trial < 4; ++trial, ++kind) {
                    PlainPicture source(z.w, z.h);
                    source.fillRandom(seed++);
                    ConvolutionRecord k{};
                    k.valueCount = n;
                    kernel(kind, k.hor, n);
                    kernel(trial == 3 ? kind + 1 : kind, k.ver, n);
                    const int32_t channels = kind % 9;
                    PlainResult a(z.w, z.h), b(z.w, z.h);
                    ASSERT_TRUE(Convolve(source.reader, a.writer, k, channels));
                    ASSERT_TRUE(ConvolvePlain(source.reader, b.writer, k, channels));
                    for (int32_t y = 0; y < z.h; ++y)
                        for (int32_t x = 0; x < z.w; ++x)
                            ASSERT_EQ(a.pixel(x, y), b.pixel(x, y))
                                << "n " << n << " kind " << kind << " channels " << channels << " at " << x << "," << y
                                << " of " << z.w << "x" << z.h << " " << LevelName(level);
                    EXPECT_TRUE(a.spareRowUntouched());
                }
    });
}

// Every lane width against the plain sums, on lines of byte counts either
// side of the 16 and 32 bytes the lanes take, at odd offsets, with weights
// at the ends of signed bytes and past them, offsets and shifts beyond 16.
TEST(FilterFastPaths, TapSumLanesAgreeWithThePlainSums) {
    // Kernels that read the same both ways, with each of their terms (the
    // pairs, the centre) shifted or multiplied in turn, and zero taps left
    // out before the mirror is seen.
    const int64_t kMirrored3[][3] = {{1, 2, 1}, {1, -2, 1}, {-1, 4, -1}, {3, 10, 3}};
    const int64_t kMirrored5[][5] = {{16, 8, 32, 8, 16}, {3, 1, 1, 1, 3}, {2, 3, 8, 3, 2},   {-2, 6, 4, 6, -2},
                                     {1, 4, 6, 4, 1},    {5, 2, 7, 2, 5}, {1, -3, 6, -3, 1}, {-1, -2, 5, -2, -1},
                                     {0, 1, 2, 1, 0},    {1, 0, 2, 1, 0}};
    Random random(23);
    std::vector<uint8_t> bytes(1200);
    for (uint8_t& b : bytes) b = uint8_t(random());
    bytes[5] = bytes[6] = 255;
    const int32_t lengths[] = {0, 1, 15, 16, 17, 31, 32, 33, 47, 48, 49, 63, 64, 65, 97, 1031};
    AtEveryLevel({Level::Avx2}, [&](Level level) {
        for (int count : {1, 2, 3, 4, 5, 9, 20, 25})
            for (int trial = 0; trial < 24; ++trial) {
                // Weights sharing a budget of 128 (the most 16 bits allow), or
                // one tap taking all of it either way.
                ByteTap taps[kMaxTaps];
                int64_t weights[kMaxTaps];
                int64_t budget = 128;
                for (int t = 0; t < count; ++t) {
                    const int64_t most = budget / (count - t);
                    weights[t] = trial % 6 == 5 ? 0 : std::uniform_int_distribution<int64_t>(-most, most)(random);
                    budget -= weights[t] < 0 ? -weights[t] : weights[t];
                }
                if (trial % 6 == 5) weights[count / 2] = trial % 12 == 5 ? 128 : -128;
                if (count == 3 && trial < 4) std::copy_n(kMirrored3[trial], 3, weights);
                if (count == 5 && trial < 10) std::copy_n(kMirrored5[trial], 5, weights);
                ASSERT_TRUE(TapsFit16(weights, count, 0));
                int64_t spare = 32767;
                for (int t = 0; t < count; ++t) spare -= 255 * (weights[t] < 0 ? -weights[t] : weights[t]);
                const int32_t add = int32_t(std::uniform_int_distribution<int64_t>(-spare, spare)(random));
                const int shift = trial % 18;
                for (int32_t length : lengths) {
                    const int offset = trial % 7;
                    for (int t = 0; t < count; ++t)
                        taps[t] = {bytes.data() + offset + 3 * t + (t % 2) * 5, int32_t(weights[t])};
                    std::vector<uint8_t> out(length + 40, 0xA5);
                    SumClampTaps16(taps, count, length, add, shift, out.data() + 3);
                    for (int32_t j = 0; j < length; ++j) {
                        int32_t s = add;
                        for (int t = 0; t < count; ++t) s += taps[t].weight * taps[t].line[j];
                        s >>= shift;
                        ASSERT_EQ(s < 0     ? 0
                                  : s > 255 ? 255
                                            : s,
                                  out[3 + j])
                            << "byte " << j << " of " << length << ", " << count << " taps, trial " << trial << " "
                            << LevelName(level);
                    }
                    for (size_t j = 0; j < out.size(); ++j) {
                        if (j < 3 || j >= size_t(3 + length)) {
                            ASSERT_EQ(0xA5, out[j]) << "written outside at " << j;
                        }
                    }
                }
            }
    });
}

}  // namespace
