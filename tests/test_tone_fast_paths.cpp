// The tone kernels' fast paths against the plain per-pixel expressions, on
// seeded random pictures of odd sizes (wider than one row run, so the runs
// and their tails show) and spreads of parameters.
#include <gtest/gtest.h>

#include <vector>

#include "picture/access/processor.h"
#include "picture/access/rows.h"
#include "picture/tone/blend.h"
#include "picture/tone/brightness.h"
#include "picture/tone/colour_counting.h"
#include "picture/tone/combine.h"
#include "picture/tone/invert_autolevel.h"
#include "picture/tone/tint.h"
#include "tests/support/levels.h"
#include "tests/support/plain_pictures.h"
#include "tests/support/random.h"

namespace {

// The plain per-pixel loops the fast kernels must agree with.
void TintPlain(const PictureReader& source, uint32_t greyBase, uint32_t sepiaBase, const PictureWriter& result) {
    for (int32_t y = 0; y < result.height; ++y) {
        const uint8_t* in = ReaderRow(source, y);
        uint32_t* out = WriterRow(result, y);
        for (int32_t x = 0; x < result.width; ++x, in += 3) out[x] = TintPixel(in, greyBase, sepiaBase);
    }
}

void BlendWeightedPlain(const PictureReader& source, int32_t sourceWeight, const PictureReader& dest,
                        int32_t destWeight, const PictureWriter& result) {
    for (int32_t y = 0; y < result.height; ++y) {
        const uint8_t* s = ReaderRow(source, y);
        const uint8_t* d = ReaderRow(dest, y);
        uint32_t* out = WriterRow(result, y);
        for (int32_t x = 0; x < result.width; ++x, s += 3, d += 3)
            out[x] = PackColor(BlendLevel(s[0], d[0], sourceWeight, destWeight),
                               BlendLevel(s[1], d[1], sourceWeight, destWeight),
                               BlendLevel(s[2], d[2], sourceWeight, destWeight));
    }
}

void BlendMaskedPlain(const PictureReader& source, const PictureReader& dest, const PictureReader& mask,
                      const PictureWriter& result) {
    for (int32_t y = 0; y < result.height; ++y) {
        const uint8_t *s = ReaderRow(source, y), *d = ReaderRow(dest, y), *m = ReaderRow(mask, y);
        uint32_t* out = WriterRow(result, y);
        for (int32_t x = 0; x < result.width; ++x, s += 3, d += 3, m += 3) {
            // Black mask shows the source, white the dest; at most 255.
            const uint32_t w = (uint32_t(m[0]) + m[1] + m[2]) / 3, v = 255 - w;
            out[x] = PackColor((s[0] * v + d[0] * w) / 255, (s[1] * v + d[1] * w) / 255, (s[2] * v + d[2] * w) / 255);
        }
    }
}

const struct Size { int32_t w, h; } kSizes[] = {{1, 1}, {5, 3}, {1031, 3}, {2049, 2}};

TEST(ToneFastPaths, TintAgreesWithTheExtendedExpression) {
    // Whole-number levels (255 and 0 components, greys) and generic ones.
    const uint32_t greys[] = {0x000000, 0xFFFFFF, 0x4C961D, 0xFF0000, 0x010101, 0x7F7F7F, 0x123456, 0xFEFDFC};
    const uint32_t sepias[] = {0xFFFFFF, 0xF0C8A0, 0x000000, 0xFF00FF, 0x808080, 0x0A0B0C, 0xFF7001};
    // Widths either side of the 4-, 8- and 16-pixel groups, and a view one pixel
    // in, so rows start at odd offsets.
    const Size sizes[] = {{1, 1}, {5, 3}, {15, 3}, {17, 3}, {33, 3}, {35, 2}, {1031, 3}, {2049, 2}};
    uint32_t seed = 1;
    AtEveryLevel({Level::Avx2Fma, Level::Avx512}, [&](Level) {
        for (const Size& z : sizes)
            for (uint32_t g : greys)
                for (uint32_t s : sepias) {
                    PlainPicture source(z.w, z.h);
                    source.fillRandom(seed++);
                    // Greys and black, where the levels come out whole.
                    for (int32_t x = 0; x < z.w && x < 256; ++x) source.set(x, 0, x * 0x010101u);
                    PictureReader inside = source.reader;
                    inside.base += 3;
                    inside.width -= 1;
                    PlainResult fast(z.w, z.h), plain(z.w, z.h), shifted(z.w > 1 ? z.w - 1 : 1, z.h);
                    Tint(source.reader, g, s, fast.writer);
                    TintPlain(source.reader, g, s, plain.writer);
                    if (z.w > 1) Tint(inside, g, s, shifted.writer);
                    for (int32_t y = 0; y < z.h; ++y)
                        for (int32_t x = 0; x < z.w; ++x) {
                            ASSERT_EQ(fast.pixel(x, y), plain.pixel(x, y))
                                << std::hex << "grey " << g << " sepia " << s << std::dec << " at " << x << "," << y;
                            if (x > 0) {
                                ASSERT_EQ(shifted.pixel(x - 1, y), plain.pixel(x, y)) << "one in, at " << x << "," << y;
                            }
                        }
                    EXPECT_TRUE(fast.spareRowUntouched());
                    EXPECT_TRUE(shifted.spareRowUntouched());
                }
    });
}

// Pixels whose level for some channel lies on a whole number, where the
// extended expression decides between m and m - 1: up to 64 found among
// random colours.
std::vector<uint32_t> WholeLevelColors(uint32_t grey, uint32_t sepia, Random& random) {
    std::vector<uint32_t> found;
    for (int tries = 0; tries < 200000 && found.size() < 64; ++tries) {
        const uint32_t color = random.next() & 0xFFFFFF;
        uint32_t n = 0;
        for (int i = 0; i < 3; ++i) n += ((grey >> (16 - 8 * i)) & 255) * ((color >> (16 - 8 * i)) & 255);
        for (int i = 0; i < 3; ++i) {
            const uint32_t z = n * ((sepia >> (16 - 8 * i)) & 255);
            if (z != 0 && z % 65025 == 0 && z / 65025 <= 255) {
                found.push_back(color);
                break;
            }
        }
    }
    return found;
}

// Pictures with at least as many pixels as weighted sums, whose words the
// SSE2 path looks up: random, a grey ramp, and every seventh pixel on a
// whole-number level.
void ExpectTintAgreesAtEveryLevel(int32_t w, int32_t h, uint32_t grey, uint32_t sepia, uint32_t stream) {
    PlainPicture source(w, h);
    source.fillRandom(stream);
    Random random(stream);
    const std::vector<uint32_t> whole = WholeLevelColors(grey, sepia, random);
    for (int32_t i = 0; i < w * h; ++i) {
        const int32_t x = i % w, y = i / w;
        if (y == 1) source.set(x, y, (i & 255) * 0x010101u);
        else if (i % 7 == 3 && !whole.empty()) source.set(x, y, whole[random.next() % whole.size()]);
    }
    PlainResult plain(w, h);
    TintPlain(source.reader, grey, sepia, plain.writer);
    AtEveryLevel({Level::Avx2Fma, Level::Avx512}, [&](Level) {
        PlainResult fast(w, h);
        Tint(source.reader, grey, sepia, fast.writer);
        for (int32_t y = 0; y < h; ++y)
            for (int32_t x = 0; x < w; ++x)
                ASSERT_EQ(fast.pixel(x, y), plain.pixel(x, y))
                    << std::hex << "grey " << grey << " sepia " << sepia << std::dec << " " << w << "x" << h << " at "
                    << x << "," << y;
        EXPECT_TRUE(fast.spareRowUntouched());
    });
}

TEST(ToneFastPaths, TintAgreesOnPicturesWorthATable) {
    // Every width up to 70 around the four-, eight- and sixteen-pixel groups, tall
    // enough for the table of 0x030201's 1531 weighted sums.
    for (int32_t w = 1; w <= 70; ++w)
        for (uint32_t s : {0xFFFFFFu, 0xF0C8A0u, 0x33CC11u})
            ExpectTintAgreesAtEveryLevel(w, 1531 / w + 2, 0x030201, s, 1000 + w);
    // 196000 pixels: past the largest table, 195076 sums for white.
    const uint32_t greys[] = {0xFFFFFF, 0x4C961D, 0xFF0000, 0x7F7F7F, 0x123456, 0xFEFDFC, 0x333333};
    const uint32_t sepias[] = {0xFFFFFF, 0xF0C8A0, 0x000000, 0x808080, 0xFF7001, 0x55AA33};
    uint32_t stream = 2000;
    for (uint32_t g : greys)
        for (uint32_t s : sepias) ExpectTintAgreesAtEveryLevel(700, 280, g, s, stream++);
}

TEST(ToneFastPaths, MaskBlendAgreesWithThePixelRule) {
    uint32_t seed = 300;
    AtEveryLevel({Level::Avx2}, [&](Level) {
        for (const Size& z : kSizes) {
            PlainPicture s(z.w, z.h), d(z.w, z.h), m(z.w, z.h);
            s.fillRandom(seed++);
            d.fillRandom(seed++);
            m.fillRandom(seed++);
            // Extremes: white and black pictures and masks, and every mask sum.
            for (int32_t x = 0; x < z.w && x < 766; ++x) {
                s.set(x, 0, x & 1 ? 0xFFFFFF : 0);
                d.set(x, 0, x & 2 ? 0xFFFFFF : 0);
                const uint32_t sum = uint32_t(x), r = sum < 255 ? sum : 255, g = sum - r < 255 ? sum - r : 255;
                m.set(x, 0, r << 16 | g << 8 | (sum - r - g));
            }
            PlainResult plain(z.w, z.h), fromWords(z.w, z.h);
            BlendMaskedPlain(s.reader, d.reader, m.reader, plain.writer);
            const PlainWords ws(s), wd(d), wm(m);
            BlendMasked(ws.words, wd.words, wm.words, fromWords.writer);
            for (int32_t y = 0; y < z.h; ++y)
                for (int32_t x = 0; x < z.w; ++x) ASSERT_EQ(fromWords.pixel(x, y), plain.pixel(x, y)) << x << "," << y;
            EXPECT_TRUE(fromWords.spareRowUntouched());
        }
    });
}

TEST(ToneFastPaths, WeightedBlendAgreesWithThe64BitRule) {
    // Weights inside and just outside 16 bits, negative ones, zero.
    const int32_t weights[] = {0, 1, 512, 1024, -1024, 1300, -700, 32767, -32768, 32768, -32769, 102400, INT32_MIN};
    uint32_t seed = 100;
    AtEveryLevel({Level::Avx2}, [&](Level) {
        for (const Size& z : kSizes)
            for (int32_t ws : weights)
                for (int32_t wd : weights) {
                    PlainPicture s(z.w, z.h), d(z.w, z.h);
                    s.fillRandom(seed++);
                    d.fillRandom(seed++);
                    PlainResult plain(z.w, z.h), fromWords(z.w, z.h);
                    BlendWeightedPlain(s.reader, ws, d.reader, wd, plain.writer);
                    const PlainWords sw(s), dw(d);
                    BlendWeighted(sw.words, ws, dw.words, wd, fromWords.writer);
                    for (int32_t y = 0; y < z.h; ++y)
                        for (int32_t x = 0; x < z.w; ++x)
                            ASSERT_EQ(fromWords.pixel(x, y), plain.pixel(x, y))
                                << ws << " " << wd << " at " << x << "," << y;
                    EXPECT_TRUE(fromWords.spareRowUntouched());
                }
    });
}

TEST(ToneFastPaths, LuminanceThroughWholeNumbersOnEveryColour) {
    // Rows of 256 blues as words (top bytes set, as an ARGB pixmap's alpha,
    // which no level may take) and as bytes, taken several at a time and
    // then one by one from an odd start; the bytes end where the vector ends.
    uint32_t words[256];
    uint8_t levels[256], fromBytes[256];
    std::vector<uint8_t> rgb(3 * 256);
    AtEveryLevel({Level::Ssse3, Level::Avx2}, [&](Level level) {
        for (int r = 0; r < 256; ++r)
            for (int g = 0; g < 256; ++g) {
                for (int b = 0; b < 256; ++b) {
                    words[b] = uint32_t(r ^ b ^ 0x80) << 24 | PackColor(r, g, b);
                    rgb[3 * b] = uint8_t(r), rgb[3 * b + 1] = uint8_t(g), rgb[3 * b + 2] = uint8_t(b);
                }
                WordLuminances(words, 3, levels);
                WordLuminances(words + 3, 253, levels + 3);
                // Of 249 pixels, a group of eight at 240 would load a byte past the end.
                RowLuminances(rgb.data(), 7, fromBytes);
                RowLuminances(rgb.data() + 21, 249, fromBytes + 7);
                for (int b = 0; b < 256; ++b) {
                    const int plain = Luminance(r, g, b);
                    if (FastLuminance(r, g, b) != plain || levels[b] != plain || fromBytes[b] != plain)
                        FAIL() << LevelName(level) << " " << r << "," << g << "," << b;
                }
            }
    });
}

TEST(ToneFastPaths, InvertCombineAndLookupAgreeWithThePlainExpressions) {
    uint32_t seed = 7;
    AtEveryLevel({Level::Ssse3}, [&](Level) {
        for (const Size& z : kSizes) {
            PlainPicture a(z.w, z.h), b(z.w, z.h), c(z.w, z.h);
            a.fillRandom(seed++);
            b.fillRandom(seed++);
            c.fillRandom(seed++);
            // Rectangles from the left edge, inside, and reaching past the right.
            const int32_t rects[][4] = {{0, 0, z.w, z.h}, {1, 0, z.w - 2, z.h}, {z.w / 2, 1, z.w, 1}, {-3, -1, 5, 2}};
            for (const auto& q : rects) {
                PlainResult out(z.w, z.h);
                InvertRect(a.reader, out.writer, q[0], q[1], q[2], q[3]);
                for (int32_t y = 0; y < z.h; ++y)
                    for (int32_t x = 0; x < z.w; ++x) {
                        const bool inside = x >= q[0] && x < q[0] + q[2] && y >= q[1] && y < q[1] + q[3];
                        ASSERT_EQ(out.pixel(x, y), inside ? ~a.color(x, y) & 0xFFFFFF : 0u) << x << "," << y;
                    }
            }
            // From the words a band is read as: top bytes set, rows padded.
            const PlainWords wa(a), wb(b), wc(c);
            PlainResult combined(z.w, z.h);
            CombineChannels(wa.words, wb.words, wc.words, combined.writer);
            for (int32_t y = 0; y < z.h; ++y)
                for (int32_t x = 0; x < z.w; ++x)
                    ASSERT_EQ(combined.pixel(x, y),
                              (a.color(x, y) & 0xFF0000) | (b.color(x, y) & 0xFF00) | (c.color(x, y) & 0xFF))
                        << x << "," << y;
            EXPECT_TRUE(combined.spareRowUntouched());
            LevelTables t;
            for (int i = 0; i < 256; ++i) {
                t.red[i] = uint8_t(i * 7 + 3);
                t.green[i] = uint8_t(255 - i);
                t.blue[i] = uint8_t(i * i);
            }
            PlainResult mapped(z.w, z.h);
            MapLevels(a.reader, mapped.writer, t);
            for (int32_t y = 0; y < z.h; ++y)
                for (int32_t x = 0; x < z.w; ++x) {
                    const uint32_t v = a.color(x, y);
                    ASSERT_EQ(mapped.pixel(x, y), PackColor(t.red[v >> 16], t.green[(v >> 8) & 255], t.blue[v & 255]));
                }
            EXPECT_TRUE(mapped.spareRowUntouched());
        }
    });
}

TEST(ToneFastPaths, LookupInPairsOnLargePictures) {
    // Large enough for red and green to be looked up together; odd width,
    // so rows start at every word alignment.
    const Size sizes[] = {{257, 256}, {1031, 70}};
    uint32_t seed = 31;
    for (const Size& z : sizes) {
        PlainPicture a(z.w, z.h);
        a.fillRandom(seed++);
        LevelTables t;
        for (int i = 0; i < 256; ++i) {
            t.red[i] = uint8_t(i * 5 + 1);
            t.green[i] = uint8_t(i ^ 0x5A);
            t.blue[i] = uint8_t(255 - i * i);
        }
        PlainResult mapped(z.w, z.h);
        MapLevels(a.reader, mapped.writer, t);
        for (int32_t y = 0; y < z.h; ++y)
            for (int32_t x = 0; x < z.w; ++x) {
                const uint32_t v = a.color(x, y);
                ASSERT_EQ(mapped.pixel(x, y), PackColor(t.red[v >> 16], t.green[(v >> 8) & 255], t.blue[v & 255]))
                    << z.w << "x" << z.h << " at " << x << "," << y;
            }
        EXPECT_TRUE(mapped.spareRowUntouched());
    }
}

// The tone adjustments over spreads of parameters: their tables as lines,
// and pictures mapped through the lines, or through the lookups where a
// table has none, against the per-component expression.
struct ToneCase {
    ToneAdjustment adjustment;
    ChannelTone red, green, blue;
    bool lines;  // every channel's table is expected to have a line
};

const ToneCase kToneCases[] = {
    {ToneAdjustment::Absolute, {20.5, 0}, {-15, 0}, {35, 0}, true},
    {ToneAdjustment::Absolute, {0.9, 0}, {-0.5, 0}, {300, 0}, true},
    {ToneAdjustment::Absolute, {-300, 0}, {255, 0}, {-254.9, 0}, true},
    {ToneAdjustment::Linear, LinearTone(40), LinearTone(-30), LinearTone(60), true},
    {ToneAdjustment::Linear, LinearTone(4), LinearTone(255), LinearTone(-255), true},
    {ToneAdjustment::Linear, LinearTone(0), LinearTone(-1), LinearTone(128), true},
    {ToneAdjustment::Contrast, {0.3, 0}, {-0.2, 0}, {0.5, 0}, true},
    {ToneAdjustment::Contrast, {0, 0}, {1, 0}, {-1, 0}, true},
    {ToneAdjustment::Custom, {1.2, -10}, {1.2, -10}, {1.2, -10}, true},
    {ToneAdjustment::Custom, {0.5, 0.25}, {1.75, -100.5}, {0.999, 0.5}, true},
    {ToneAdjustment::Custom, {40, -5000}, {1, 0}, {100, -10000}, true},
    // Falling levels, a step and wrapped low bytes have no line.
    {ToneAdjustment::Contrast, {-2, 0}, {0.3, 0}, {0.3, 0}, false},
    {ToneAdjustment::Custom, {300, -30000}, {1, 0}, {1, 0}, false},
    {ToneAdjustment::Linear, LinearTone(300), LinearTone(0), LinearTone(0), false},
};

TEST(ToneFastPaths, ToneTablesAsLevelLines) {
    for (const ToneCase& c : kToneCases) {
        const LevelTables t = ToneTables(c.adjustment, c.red, c.green, c.blue);
        bool all = true;
        for (const uint8_t* table : {t.red, t.green, t.blue}) {
            LevelLine line;
            if (!FitLevelLine(table, line)) {
                all = false;
                continue;
            }
            for (int s = 0; s < 256; ++s) ASSERT_EQ(LineLevel(line, s), table[s]) << "level " << s;
        }
        EXPECT_EQ(all, c.lines) << "adjustment " << int(c.adjustment) << " red " << c.red.a;
    }
    // Tables that are no line.
    uint8_t wrapped[256], curve[256];
    for (int s = 0; s < 256; ++s) {
        wrapped[s] = uint8_t(s * 7 + 3);
        curve[s] = uint8_t(s * s / 255);
    }
    LevelLine line;
    EXPECT_FALSE(FitLevelLine(wrapped, line));
    EXPECT_FALSE(FitLevelLine(curve, line));
}

TEST(ToneFastPaths, LevelLinesAndLookupsMapLikeTheTables) {
    // Large enough for the lines; widths either side of a 16-pixel block and
    // of a row run, and a view one pixel in, so rows start at odd offsets.
    const Size sizes[] = {{257, 256}, {15, 4400}, {17, 3900}, {1031, 70}};
    uint32_t seed = 51;
    // The lines at AVX2; below it the SSE2 lines, whose words go out through
    // the row conversions (SSSE3 where in use).
    AtEveryLevel({Level::Ssse3, Level::Avx2}, [&](Level) {
        for (const Size& z : sizes)
            for (const ToneCase& c : kToneCases) {
                PlainPicture a(z.w, z.h);
                a.fillRandom(seed++);
                const LevelTables t = ToneTables(c.adjustment, c.red, c.green, c.blue);
                PictureReader inside = a.reader;
                inside.base += 3;
                inside.width -= 1;
                PlainResult mapped(z.w, z.h), shifted(z.w - 1, z.h);
                MapLevels(a.reader, mapped.writer, t);
                MapLevels(inside, shifted.writer, t);
                for (int32_t y = 0; y < z.h; ++y)
                    for (int32_t x = 0; x < z.w; ++x) {
                        const uint32_t v = a.color(x, y);
                        const uint32_t want = PackColor(t.red[v >> 16], t.green[(v >> 8) & 255], t.blue[v & 255]);
                        ASSERT_EQ(mapped.pixel(x, y), want) << z.w << "x" << z.h << " at " << x << "," << y;
                        if (x > 0) {
                            ASSERT_EQ(shifted.pixel(x - 1, y), want) << "one in, at " << x << "," << y;
                        }
                    }
                EXPECT_TRUE(mapped.spareRowUntouched());
                EXPECT_TRUE(shifted.spareRowUntouched());
            }
    });
}

TEST(ToneFastPaths, HistogramsCountEveryPixelOfOddWidths) {
    uint32_t seed = 11;
    for (const Size& z : kSizes) {
        PlainPicture a(z.w, z.h);
        a.fillRandom(seed++);
        uint32_t r[256] = {}, g[256] = {}, b[256] = {}, er[256] = {}, eg[256] = {}, eb[256] = {};
        r[5] = g[6] = b[7] = 1;  // counts are added to what the counters hold
        er[5] = eg[6] = eb[7] = 1;
        ASSERT_TRUE(CountLevels(PlainWords(a).words, r, g, b));
        for (int32_t y = 0; y < z.h; ++y)
            for (int32_t x = 0; x < z.w; ++x) {
                const uint32_t v = a.color(x, y);
                ++er[v >> 16];
                ++eg[(v >> 8) & 255];
                ++eb[v & 255];
            }
        for (int i = 0; i < 256; ++i) {
            ASSERT_EQ(r[i], er[i]) << i;
            ASSERT_EQ(g[i], eg[i]) << i;
            ASSERT_EQ(b[i], eb[i]) << i;
        }
    }
}

// Over words as bands give them (top bytes set, rows padded), the level
// lookups, auto level and the inversion give the reader kernels' words bit
// for bit:
// the level lines on every path (pictures of 2^16 pixels and more), the
// pair table, and one by one on small pictures.
TEST(ToneFastPaths, WordKernelsGiveTheReaderKernelsWords) {
    using A = ToneAdjustment;
    LevelTables scrambled;
    for (int i = 0; i < 256; ++i) {
        scrambled.red[i] = uint8_t(i * 7 + 3);
        scrambled.green[i] = uint8_t(255 - i);
        scrambled.blue[i] = uint8_t(i * i);
    }
    const struct {
        const char* what;
        LevelTables tables;
    } kTables[] = {{"brightness", ToneTables(A::Absolute, {20.5, 0}, {-15, 0}, {35, 0})},
                   {"contrast", ToneTables(A::Contrast, {0.3, 0}, {-0.2, 0}, {0.5, 0})},
                   {"custom", ToneTables(A::Custom, {1.2, -10}, {0.8, 30}, {1, 0})},
                   {"linear", ToneTables(A::Linear, LinearTone(40), LinearTone(-30), LinearTone(60))},
                   {"scrambled", scrambled}};
    // Rows of a width either side of the lines' steps, four words (SSE2) and
    // eight (AVX2), tall enough for the lines; rows of an odd width start in
    // the writer on every word of a 32-byte line, so the words before the
    // first aligned step and after the last are taken as well.
    const Size sizes[] = {{1, 1},     {5, 3},     {1031, 64}, {259, 256}, {3, 21846},
                          {4, 16384}, {5, 13108}, {7, 9363},  {8, 8192},  {9, 7282}};
    // The reader kernels' row conversions take SSSE3.
    AtEveryLevel({Level::Avx2, Level::Ssse3}, [&](Level) {
        uint32_t seed = 50;
        for (const Size& z : sizes) {
            PlainPicture a(z.w, z.h);
            a.fillMixed(seed++);
            const PlainWords words(a);
            for (const auto& c : kTables) {
                SCOPED_TRACE(testing::Message() << c.what << ", " << z.w << "x" << z.h);
                PlainResult fromReader(z.w, z.h), fromWords(z.w, z.h);
                MapLevels(a.reader, fromReader.writer, c.tables);
                MapLevels(words.words, fromWords.writer, c.tables);
                for (int32_t y = 0; y < z.h; ++y)
                    for (int32_t x = 0; x < z.w; ++x)
                        ASSERT_EQ(fromReader.pixel(x, y), fromWords.pixel(x, y)) << x << "," << y;
                EXPECT_TRUE(fromWords.fourthBytesZero());
                EXPECT_TRUE(fromWords.spareRowUntouched());
                // Into a view one word in of a wider writer: the words either
                // side of each row stay 0.
                PlainResult framed(z.w + 2, z.h);
                PictureWriter inside = framed.writer;
                inside.base += 4;
                inside.width = z.w;
                MapLevels(words.words, inside, c.tables);
                for (int32_t y = 0; y < z.h; ++y) {
                    ASSERT_EQ(framed.pixel(0, y), 0u) << "before row " << y;
                    ASSERT_EQ(framed.pixel(z.w + 1, y), 0u) << "after row " << y;
                    for (int32_t x = 0; x < z.w; ++x)
                        ASSERT_EQ(fromReader.pixel(x, y), framed.pixel(x + 1, y)) << "framed, " << x << "," << y;
                }
            }
            // Auto level: its luminance count and then its stretch, on the
            // picture and on a dim copy whose narrow span stretches far.
            PlainPicture dim(z.w, z.h);
            for (int32_t y = 0; y < z.h; ++y)
                for (int32_t x = 0; x < z.w; ++x) dim.set(x, y, (a.color(x, y) >> 2 & 0x3F3F3F) + 0x202020);
            const PlainWords dimWords(dim);
            for (const auto* p : {&a, &dim}) {
                SCOPED_TRACE(testing::Message()
                             << (p == &a ? "auto level" : "auto level, dim") << ", " << z.w << "x" << z.h);
                const PictureWords& w = p == &a ? words.words : dimWords.words;
                const LevelSpan fromReader = FindLevelSpan(p->reader), fromWords = FindLevelSpan(w);
                EXPECT_EQ(fromReader.lo, fromWords.lo);
                EXPECT_EQ(fromReader.hi, fromWords.hi);
                PlainResult readerResult(z.w, z.h), wordsResult(z.w, z.h);
                AutoLevel(p->reader, readerResult.writer);
                AutoLevel(w, wordsResult.writer);
                for (int32_t y = 0; y < z.h; ++y)
                    for (int32_t x = 0; x < z.w; ++x)
                        ASSERT_EQ(readerResult.pixel(x, y), wordsResult.pixel(x, y)) << x << "," << y;
                EXPECT_TRUE(wordsResult.fourthBytesZero());
                EXPECT_TRUE(wordsResult.spareRowUntouched());
            }
            const int32_t rects[][4] = {{0, 0, z.w, z.h}, {1, 0, z.w - 2, z.h}, {z.w / 2, 1, z.w, 1}, {-3, -1, 5, 2}};
            for (const auto& q : rects) {
                PlainResult fromReader(z.w, z.h), fromWords(z.w, z.h);
                InvertRect(a.reader, fromReader.writer, q[0], q[1], q[2], q[3]);
                InvertRect(words.words, fromWords.writer, q[0], q[1], q[2], q[3]);
                for (int32_t y = 0; y < z.h; ++y)
                    for (int32_t x = 0; x < z.w; ++x)
                        ASSERT_EQ(fromReader.pixel(x, y), fromWords.pixel(x, y)) << x << "," << y;
            }
        }
    });
}

}  // namespace
