// Inverting through the row conversions, and the auto level: luminance in
// SSE2 lanes with whole-number checks, the stretch through the level tables.
#include "picture/tone/invert_autolevel.h"

#include <algorithm>

#include "picture/access/processor.h"
#include "picture/access/row_output.h"
#include "picture/access/rows.h"
#include "picture/tone/invert_autolevel_paths.h"

#include <emmintrin.h>

namespace {

// The rectangle clipped to the picture, in 64 bits (left + width may not
// fit 32): invert(x0, y, n) for each of its rows; nothing where it is empty.
template <class Invert>
void ForEachRectRow(int32_t pictureWidth, int32_t pictureHeight, int32_t left, int32_t top, int32_t width,
                    int32_t height, Invert invert) {
    const int64_t x0 = std::max<int64_t>(left, 0), y0 = std::max<int64_t>(top, 0);
    const int64_t x1 = std::min<int64_t>(int64_t(left) + width, pictureWidth);
    const int64_t y1 = std::min<int64_t>(int64_t(top) + height, pictureHeight);
    if (x0 >= x1 || y0 >= y1) return;
    for (int64_t y = y0; y < y1; ++y) invert(int32_t(x0), int32_t(y), int32_t(x1 - x0));
}

}  // namespace

void InvertRect(const PictureReader& source, const PictureWriter& result, int32_t left, int32_t top, int32_t width,
                int32_t height) {
    ForEachRectRow(source.width, source.height, left, top, width, height, [&](int32_t x, int32_t y, int32_t n) {
        RgbRowToInvertedWordsStreamed(ReaderRow(source, y) + 3 * x, WriterRow(result, y) + x, n);
    });
}

void InvertRect(const PictureWords& source, const PictureWriter& result, int32_t left, int32_t top, int32_t width,
                int32_t height) {
    ForEachRectRow(source.width, source.height, left, top, width, height, [&](int32_t x, int32_t y, int32_t n) {
        const uint32_t* in = WordsRow(source, y) + x;
        uint32_t* out = WriterRow(result, y) + x;
        const __m128i colour = _mm_set1_epi32(0xFFFFFF);
        StreamRowInGroups(
            out, n, 16, [in](int32_t i) { return ~in[i] & 0xFFFFFF; },
            [&](int32_t i) {
                for (; i + 4 <= n; i += 4) {
                    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + i));
                    _mm_stream_si128(reinterpret_cast<__m128i*>(out + i), _mm_andnot_si128(v, colour));
                }
                return i;
            });
    });
    FinishRows();
}

int Luminance(int r, int g, int b) {
    // Double weights, summed in extended precision in this order; they add up
    // to slightly less than 1, so white counts at 254.
    const long double y = (static_cast<long double>(0.177) * r + static_cast<long double>(0.813) * g) +
                          static_cast<long double>(0.01) * b;
    return static_cast<int>(y);
}

int FastLuminance(int r, int g, int b) {
    // The weights are the doubles nearest 177, 813 and 10 thousandths, so
    // the extended sum lies within 1e-13 of m / 1000, m = 177 R + 813 G + 10 B
    // (every term at least 0).  Unless m is a multiple of 1000 it lies at
    // least 0.001 from a whole number and truncates to m / 1000; a multiple
    // other than 0 may fall either side and takes the expression.
    const uint32_t m = 177u * r + 813u * g + 10u * b, y = m / 1000;
    return m != y * 1000 || m == 0 ? int(y) : Luminance(r, g, b);
}

namespace {

void WordLuminancesSse2(const uint32_t* words, int32_t n, uint8_t* levels) {
    int32_t i = 0;
    // m in 32-bit lanes from two multiply-adds of 16-bit pairs: (B, R) by
    // (10, 177) and (G, 0) by (813, 0).  m < 2^18 is exact as a float.  The
    // factor is the float just above the one nearest 1 / 1000, (1 + d) / 1000
    // with d > 1.6e-7: the rounded product lies above m / 1000 (rounding
    // takes off at most 2^-24 of it) by less than 6e-5, and m / 1000 lies at
    // least 1 / 1000 below the next whole number, so the product truncates to
    // the whole part of m / 1000, multiples of 1000 included.
    const __m128i pairs = _mm_set1_epi32(0x00FF00FF), blueRed = _mm_set1_epi32(10 | 177 << 16),
                  green = _mm_set1_epi32(813), thousand = _mm_set1_epi32(1000), zero = _mm_setzero_si128();
    const __m128 thousandth = _mm_set1_ps(0x1.0624ep-10f);
    for (; i + 8 <= n; i += 8) {
        __m128i y[2], whole[2];
        for (int h = 0; h < 2; ++h) {
            const __m128i w = _mm_loadu_si128(reinterpret_cast<const __m128i*>(words + i + 4 * h));
            const __m128i m = _mm_add_epi32(_mm_madd_epi16(_mm_and_si128(w, pairs), blueRed),
                                            _mm_madd_epi16(_mm_and_si128(_mm_srli_epi32(w, 8), pairs), green));
            y[h] = _mm_cvttps_epi32(_mm_mul_ps(_mm_cvtepi32_ps(m), thousandth));
            whole[h] = _mm_andnot_si128(_mm_cmpeq_epi32(m, zero), _mm_cmpeq_epi32(_mm_madd_epi16(y[h], thousand), m));
        }
        const __m128i packed = _mm_packs_epi32(y[0], y[1]);
        _mm_storel_epi64(reinterpret_cast<__m128i*>(levels + i), _mm_packus_epi16(packed, packed));
        // Multiples of 1000 other than 0 take the expression.
        if (_mm_movemask_epi8(_mm_or_si128(whole[0], whole[1])))
            for (int k = 0; k < 8; ++k) {
                const uint32_t v = words[i + k];
                levels[i + k] = uint8_t(FastLuminance((v >> 16) & 255, (v >> 8) & 255, v & 255));
            }
    }
    for (; i < n; ++i) {
        const uint32_t v = words[i];
        levels[i] = uint8_t(FastLuminance((v >> 16) & 255, (v >> 8) & 255, v & 255));
    }
}

void WordLuminancesAvx2(const uint32_t* words, int32_t n, uint8_t* levels) {
    const int32_t done = invert_autolevel::WordLuminancesAvx2(words, n, levels);
    WordLuminancesSse2(words + done, n - done, levels + done);
}

using WordLuminancesPath = decltype(&WordLuminancesSse2);

WordLuminancesPath ChooseWordLuminances() {
    static const LevelPath<WordLuminancesPath> kPaths[] = {{Level::Avx2, WordLuminancesAvx2},
                                                           {Level::Sse2, WordLuminancesSse2}};
    return ChoosePath(kPaths);
}

// The SSE2 path goes through the words.
void RowLuminancesSse2(const uint8_t* rgb, int32_t n, uint8_t* levels) {
    uint32_t words[kRowWords];
    RgbRowToWords(rgb, words, n);
    WordLuminancesSse2(words, n, levels);
}

void RowLuminancesAvx2(const uint8_t* rgb, int32_t n, uint8_t* levels) {
    const int32_t done = invert_autolevel::RgbLuminancesAvx2(rgb, n, levels);
    RowLuminancesSse2(rgb + 3 * done, n - done, levels + done);
}

using RowLuminancesPath = decltype(&RowLuminancesSse2);

RowLuminancesPath ChooseRowLuminances() {
    static const LevelPath<RowLuminancesPath> kPaths[] = {{Level::Avx2, RowLuminancesAvx2},
                                                          {Level::Sse2, RowLuminancesSse2}};
    return ChoosePath(kPaths);
}

}  // namespace

void WordLuminances(const uint32_t* words, int32_t n, uint8_t* levels) { ChooseWordLuminances()(words, n, levels); }

void RowLuminances(const uint8_t* rgb, int32_t n, uint8_t* levels) { ChooseRowLuminances()(rgb, n, levels); }

template <class Luminances>
void LevelCount::AddRows(int32_t width, int32_t height, Luminances luminances) {
    uint8_t levels[kRowWords];
    pixels_ += int64_t(width) * height;
    for (int32_t y = 0; y < height; ++y)
        for (int32_t x = 0; x < width; x += kRowWords) {
            const int32_t n = width - x < kRowWords ? width - x : kRowWords;
            luminances(y, x, n, levels);
            int32_t i = 0;
            for (; i + 4 <= n; i += 4) {
                ++counts_[0][levels[i]];
                ++counts_[1][levels[i + 1]];
                ++counts_[2][levels[i + 2]];
                ++counts_[3][levels[i + 3]];
            }
            for (; i < n; ++i) ++counts_[0][levels[i]];
        }
}

void LevelCount::Add(const PictureReader& rows) {
    const RowLuminancesPath rowLuminances = ChooseRowLuminances();
    AddRows(rows.width, rows.height, [&](int32_t y, int32_t x, int32_t n, uint8_t* levels) {
        rowLuminances(ReaderRow(rows, y) + 3 * x, n, levels);
    });
}

void LevelCount::Add(const PictureWords& rows) {
    const WordLuminancesPath wordLuminances = ChooseWordLuminances();
    AddRows(rows.width, rows.height, [&](int32_t y, int32_t x, int32_t n, uint8_t* levels) {
        wordLuminances(WordsRow(rows, y) + x, n, levels);
    });
}

LevelSpan LevelCount::Span() const {
    uint32_t count[256];
    for (int i = 0; i < 256; ++i) count[i] = counts_[0][i] + counts_[1][i] + counts_[2][i] + counts_[3][i];
    int32_t cum[256];
    int32_t sum = 0;
    for (int i = 0; i < 256; ++i) cum[i] = sum += int32_t(count[i]);
    // The cut-offs are single-precision constants; the product is exact in extended.
    const long double total = cum[255];
    const int32_t lowLimit = static_cast<int32_t>(total * static_cast<long double>(0.005f));
    const int32_t highLimit = static_cast<int32_t>(total * static_cast<long double>(0.995f));
    LevelSpan span = {0, 0};
    for (int i = 0; i < 256; ++i) {
        if (cum[i] <= lowLimit) span.lo = i;
        if (cum[i] <= highLimit) span.hi = i;
    }
    return span;
}

LevelSpan FindLevelSpan(const PictureReader& source) {
    LevelCount count;
    count.Add(source);
    return count.Span();
}

LevelSpan FindLevelSpan(const PictureWords& source) {
    LevelCount count;
    count.Add(source);
    return count.Span();
}

uint8_t StretchLevel(int s, LevelSpan span) {
    if (s <= span.lo) return 0;
    if (s > span.hi) return 255;
    const long double scale = 255.0L / (span.hi - span.lo);  // hi > lo here
    return static_cast<uint8_t>((s - span.lo) * scale);
}

namespace {

LevelTables StretchTables(LevelSpan span) {
    LevelTables tables;
    for (int s = 0; s < 256; ++s) tables.red[s] = tables.green[s] = tables.blue[s] = StretchLevel(s, span);
    return tables;
}

}  // namespace

void AutoLevel(const PictureReader& source, const PictureWriter& result) {
    MapLevels(source, result, StretchTables(FindLevelSpan(source)));
}

void AutoLevel(const PictureWords& source, const PictureWriter& result) {
    MapLevels(source, result, StretchTables(FindLevelSpan(source)));
}

REALpicture InvertKRV(REALpicture picture, int32_t left, int32_t top, int32_t width, int32_t height) {
    // The rectangle's rows within each band, clipped in 64 bits.
    const int64_t top64 = top, bottom64 = int64_t(top) + height;
    return ComposePictureWordBand(picture, [&](const PictureWords& source, const PictureWriter& result, int32_t y) {
        const int64_t from = std::max<int64_t>(top64, y), to = std::min<int64_t>(bottom64, int64_t(y) + result.height);
        if (from < to) InvertRect(source, result, left, int32_t(from - y), width, int32_t(to - from));
    });
}

// Two passes over the bands, the count and then the stretch, so that no
// copy of the whole picture is held.
REALpicture AutoLevelKRV(REALpicture picture) {
    LevelCount count;
    LevelMapping mapping;
    bool ready = false;
    return ComposePictureWordBandPasses(
        picture, [&](const PictureWords& rows, int32_t) { count.Add(rows); },
        [&](const PictureWords& source, const PictureWriter& result, int32_t) {
            if (!ready) mapping.Prepare(StretchTables(count.Span()), count.Pixels(), true);
            ready = true;
            mapping.Map(source, result);
        });
}
