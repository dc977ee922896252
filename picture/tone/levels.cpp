// Per-channel level tables and lines: the lookups one by one and in pairs,
// the level lines on SSE2 and the choice of paths (AVX2 in levels_avx2.cpp).
#include "picture/tone/levels.h"

#include <emmintrin.h>
#include <stdlib.h>
#include <string.h>

#include "picture/access/processor.h"
#include "picture/access/row_output.h"
#include "picture/access/rows.h"
#include "picture/tone/levels_paths.h"

using levels::LineLanes;

namespace {

// Pictures from this many pixels on look red and green up together, or go
// through the level lines: filling the pair table or fitting the lines costs
// about as much as mapping this many pixels one component at a time.
constexpr int64_t kPairTablePixels = 1 << 16;

inline uint32_t Load16(const uint8_t* p) {
    uint16_t v;
    memcpy(&v, p, 2);
    return v;
}

// Red and green through one table indexed by the pixel's first two bytes
// (red | green << 8), blue through its own: two lookups a pixel.
void MapLevelsInPairs(const PictureReader& source, const PictureWriter& result, const uint16_t* pairs,
                      const LevelTables& t) {
    StreamPixelRows(result, 0, 0, source.width, source.height, [&](int32_t y) {
        const uint8_t* in = ReaderRow(source, y);
        return [pairs, &t, in](int32_t x) {
            const uint8_t* p = in + 3 * x;
            return uint32_t(pairs[Load16(p)]) << 8 | t.blue[p[2]];
        };
    });
}

// The same over words, through a table indexed by green | red << 8: the
// word's middle bytes.
void MapLevelsInPairs(const PictureWords& source, const PictureWriter& result, const uint16_t* pairs,
                      const LevelTables& t) {
    StreamPixelRows(result, 0, 0, source.width, source.height, [&](int32_t y) {
        const uint32_t* in = WordsRow(source, y);
        return [pairs, &t, in](int32_t x) {
            const uint32_t w = in[x];
            return uint32_t(pairs[w >> 8 & 0xFFFF]) << 8 | t.blue[w & 0xFF];
        };
    });
}

void MapLevelsOneByOne(const PictureReader& source, const PictureWriter& result, const LevelTables& t) {
    // Each table entry already in its place in the result word.
    uint32_t red[256], green[256], blue[256];
    for (int i = 0; i < 256; ++i) {
        red[i] = uint32_t(t.red[i]) << 16;
        green[i] = uint32_t(t.green[i]) << 8;
        blue[i] = t.blue[i];
    }
    StreamPixelRows(result, 0, 0, source.width, source.height, [&](int32_t y) {
        const uint8_t* in = ReaderRow(source, y);
        return [&red, &green, &blue, in](int32_t x) {
            const uint8_t* p = in + 3 * x;
            return red[p[0]] | green[p[1]] | blue[p[2]];
        };
    });
}

void MapLevelsOneByOne(const PictureWords& source, const PictureWriter& result, const LevelTables& t) {
    StreamPixelRows(result, 0, 0, source.width, source.height, [&](int32_t y) {
        const uint32_t* in = WordsRow(source, y);
        return [&t, in](int32_t x) {
            const uint32_t w = in[x];
            return PackColor(t.red[w >> 16 & 255], t.green[w >> 8 & 255], t.blue[w & 255]);
        };
    });
}

// The smallest offset that puts every level of the table on the line of
// this slope and shift; false if none does.
bool LineOffset(const uint8_t* table, int32_t slope, int shift, int32_t& offset) {
    int32_t lo = -65535, hi = 65535;
    for (int s = 0; s < 256 && lo <= hi; ++s) {
        const int32_t h = (s * slope) >> 8, t = table[s];
        if (t > 0 && t * (1 << shift) - h > lo) lo = t * (1 << shift) - h;
        if (t < 255 && (t + 1) * (1 << shift) - 1 - h < hi) hi = (t + 1) * (1 << shift) - 1 - h;
    }
    offset = lo;
    return lo <= hi;
}

bool FitsLine(const uint8_t* table, const LevelLine& line) {
    for (int s = 0; s < 256; ++s)
        if (LineLevel(line, s) != table[s]) return false;
    return true;
}

// Slopes tried per shift at most: the table's levels pin the slope to a few
// hundred candidates unless it has almost no levels strictly inside 0 ... 255.
constexpr int32_t kMaxSlopes = 4096;

// Slopes m of the shift that the table's first and last inner levels allow,
// from the nearest one outward.
bool FitShift(const uint8_t* table, int shift, int first, int last, LevelLine& line) {
    const int64_t unit = int64_t(1) << (8 + shift), d = last - first, dt = table[last] - table[first];
    int64_t lo = (dt - 1) * unit / d, hi = ((dt + 1) * unit + d - 1) / d;
    lo = lo < 0 ? 0 : lo;
    hi = hi > 65535 ? 65535 : hi;
    if (lo > hi || hi - lo > kMaxSlopes) return false;
    int64_t centre = (dt * unit + d / 2) / d;
    centre = centre < lo ? lo : centre > hi ? hi : centre;
    auto fits = [&](int64_t m) {
        line.slope = uint16_t(m);
        line.shift = shift;
        return LineOffset(table, int32_t(m), shift, line.offset) && FitsLine(table, line);
    };
    for (int64_t k = 0; centre - k >= lo || centre + k <= hi; ++k) {
        if (centre + k <= hi && fits(centre + k)) return true;
        if (k > 0 && centre - k >= lo && fits(centre - k)) return true;
    }
    return false;
}

LineLanes LanesOf(const LevelLine (&lines)[3], bool wide) {
    LineLanes k;
    for (int v = 0; v < 6; ++v)
        for (int j = 0; j < 16; ++j) {
            const int at = wide ? 32 * (v / 2) + 8 * (v % 2) + j % 8 + 16 * (j / 8) : 8 * v + j;
            const LevelLine& l = lines[at % 3];
            k.slope[v][j] = l.slope;
            k.add[v][j] = uint16_t(l.offset > 0 ? l.offset : 0);
            k.subtract[v][j] = uint16_t(l.offset < 0 ? -l.offset : 0);
            k.scale[v][j] = uint16_t(1 << (16 - l.shift));  // the high half of a multiply shifts right
        }
    return k;
}

// The same for words, the same in every vector: blue, green, red and a
// line that gives 0 for the top byte, lane by lane.
LineLanes WordLanesOf(const LevelLine (&lines)[3]) {
    const LevelLine inWord[4] = {lines[2], lines[1], lines[0], {0, 0, 8}};
    LineLanes k;
    for (int v = 0; v < 6; ++v)
        for (int j = 0; j < 16; ++j) {
            const LevelLine& l = inWord[j % 4];
            k.slope[v][j] = l.slope;
            k.add[v][j] = uint16_t(l.offset > 0 ? l.offset : 0);
            k.subtract[v][j] = uint16_t(l.offset < 0 ? -l.offset : 0);
            k.scale[v][j] = uint16_t(1 << (16 - l.shift));
        }
    return k;
}

inline __m128i Lanes8(const uint16_t* p) { return _mm_load_si128(reinterpret_cast<const __m128i*>(p)); }

// Components s in the high bytes of the lanes, through their lines; the
// unsigned saturations clamp the sum to 0 ... 65535 as LineLevel does.
inline __m128i LineLanes8(__m128i high, const LineLanes& k, int v) {
    const __m128i h = _mm_mulhi_epu16(high, Lanes8(k.slope[v]));
    const __m128i sum = _mm_subs_epu16(_mm_adds_epu16(h, Lanes8(k.add[v])), Lanes8(k.subtract[v]));
    return _mm_mulhi_epu16(sum, Lanes8(k.scale[v]));
}

// Sixteen components through the lines with 8-lane vectors.
struct Block16 {
    static constexpr int32_t kBytes = 16;
    static void Map(const uint8_t* in, const LineLanes& k, int v, uint8_t* out) {
        const __m128i zero = _mm_setzero_si128(), s = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in));
        const __m128i lo = LineLanes8(_mm_unpacklo_epi8(zero, s), k, v),
                      hi = LineLanes8(_mm_unpackhi_epi8(zero, s), k, v + 1);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm_packus_epi16(lo, hi));
    }
};

void LineRunSse2(const uint8_t* in, int32_t n, const LineLanes& k, const LevelTables& t, uint8_t* levels,
                 uint32_t* out) {
    levels::MapLineBytesOf<Block16>(in, 3 * n, k, t, levels);
    RgbRowToWordsStreamed(levels, out, n);
}

void MapLevelLines(const PictureReader& source, const PictureWriter& result, const LevelLine (&lines)[3],
                   const LevelTables& t) {
    static const LevelPath<decltype(&LineRunSse2)> kPaths[] = {{Level::Avx2, levels::LineRunAvx2},
                                                               {Level::Sse2, LineRunSse2}};
    const auto& path = ChooseLevelPath(kPaths);
    const LineLanes k = LanesOf(lines, path.level == Level::Avx2);
    alignas(32) uint8_t levels[3 * kRowWords + 32] = {};
    for (int32_t y = 0; y < result.height; ++y)
        for (int32_t x = 0; x < result.width; x += kRowWords) {
            const int32_t n = result.width - x < kRowWords ? result.width - x : kRowWords;
            const uint8_t* in = ReaderRow(source, y) + 3 * x;
            uint32_t* out = WriterRow(result, y) + x;
            path.function(in, n, k, t, levels, out);
        }
    FinishRows();
}

// A row's words through the lines straight into the writer: in cache they
// would be copied past it once more.
void LineWordsRowSse2(const uint32_t* in, int32_t n, const LineLanes& k, const LevelTables& t, uint32_t* out) {
    StreamRowInGroups(
        out, n, 16, [&](int32_t i) { return levels::LineWordByTables(in[i], t); },
        [&](int32_t i) {
            const __m128i zero = _mm_setzero_si128();
            for (; i + 4 <= n; i += 4) {
                const __m128i s = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + i));
                const __m128i lo = LineLanes8(_mm_unpacklo_epi8(zero, s), k, 0),
                              hi = LineLanes8(_mm_unpackhi_epi8(zero, s), k, 1);
                _mm_stream_si128(reinterpret_cast<__m128i*>(out + i), _mm_packus_epi16(lo, hi));
            }
            return i;
        });
}

void MapLevelLines(const PictureWords& source, const PictureWriter& result, const LevelLine (&lines)[3],
                   const LevelTables& t) {
    static const LevelPath<decltype(&LineWordsRowSse2)> kPaths[] = {{Level::Avx2, levels::LineWordsRowAvx2},
                                                                    {Level::Sse2, LineWordsRowSse2}};
    const auto row = ChoosePath(kPaths);
    const LineLanes k = WordLanesOf(lines);
    for (int32_t y = 0; y < result.height; ++y) row(WordsRow(source, y), result.width, k, t, WriterRow(result, y));
    FinishRows();
}

}  // namespace

int LineLevel(const LevelLine& line, int s) {
    int32_t v = ((s * line.slope) >> 8) + line.offset;
    v = v < 0 ? 0 : v > 65535 ? 65535 : v;
    v >>= line.shift;
    return v > 255 ? 255 : v;
}

bool FitLevelLine(const uint8_t* table, LevelLine& line) {
    int first = -1, last = -1;
    for (int s = 0; s < 256; ++s) {
        if (s > 0 && table[s] < table[s - 1]) return false;  // a line here never falls
        if (table[s] > 0 && table[s] < 255) {
            if (first < 0) first = s;
            last = s;
        }
    }
    if (first == last) {  // flat, or too few inner levels to pin a slope
        line = {0, int32_t(table[0]) << 8, 8};
        return FitsLine(table, line);
    }
    for (int shift = 8; shift >= 1; --shift)
        if (FitShift(table, shift, first, last, line)) return true;
    return false;
}

void LevelMapping::Prepare(const LevelTables& tables, int64_t pixels, bool words) {
    tables_ = tables;
    wordPairs_ = words;
    if (pixels < kPairTablePixels) return;
    if (FitLevelLine(tables.red, lines_[0]) && FitLevelLine(tables.green, lines_[1]) &&
        FitLevelLine(tables.blue, lines_[2])) {
        way_ = Way::Lines;
        return;
    }
    pairs_ = static_cast<uint16_t*>(malloc(65536 * sizeof(uint16_t)));
    if (!pairs_) return;  // one by one instead
    for (int g = 0; g < 256; ++g)
        for (int r = 0; r < 256; ++r)
            pairs_[words ? g | r << 8 : r | g << 8] = uint16_t(tables.red[r] << 8 | tables.green[g]);
    way_ = Way::Pairs;
}

LevelMapping::~LevelMapping() { free(pairs_); }

// A pair table in the other view's order is not used.
void LevelMapping::Map(const PictureReader& source, const PictureWriter& result) const {
    switch (way_) {
        case Way::Lines: return MapLevelLines(source, result, lines_, tables_);
        case Way::Pairs:
            if (!wordPairs_) return MapLevelsInPairs(source, result, pairs_, tables_);
            return MapLevelsOneByOne(source, result, tables_);
        case Way::OneByOne: return MapLevelsOneByOne(source, result, tables_);
    }
}

void LevelMapping::Map(const PictureWords& source, const PictureWriter& result) const {
    switch (way_) {
        case Way::Lines: return MapLevelLines(source, result, lines_, tables_);
        case Way::Pairs:
            if (wordPairs_) return MapLevelsInPairs(source, result, pairs_, tables_);
            return MapLevelsOneByOne(source, result, tables_);
        case Way::OneByOne: return MapLevelsOneByOne(source, result, tables_);
    }
}

void MapLevels(const PictureReader& source, const PictureWriter& result, const LevelTables& t) {
    LevelMapping(t, int64_t(source.width) * source.height).Map(source, result);
}

void MapLevels(const PictureWords& source, const PictureWriter& result, const LevelTables& t) {
    LevelMapping(t, int64_t(source.width) * source.height, true).Map(source, result);
}

REALpicture MapPictureLevels(REALpicture picture, const LevelTables& tables) {
    int32_t width = 0, height = 0;
    if (!DescribedPictureSize(picture, &width, &height)) return nullptr;
    const LevelMapping mapping(tables, int64_t(width) * height, true);
    return ComposePictureWordBand(picture, [&](const PictureWords& source, const PictureWriter& result, int32_t) {
        mapping.Map(source, result);
    });
}
