// Free rotation: whole quarter turns through the quarter-turn pictures, the
// rest as three table-driven shears; rows take their shares by multiplication
// (SSE2, or AVX2 for long runs) where it gives the table's, and so do stage
// 2's strips of columns where each column's does.
#include "picture/geometry/free_rotation.h"

#include <emmintrin.h>
#include <math.h>
#include <stddef.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>
#include <xmmintrin.h>

#include "host/host_services.h"
#include "picture/access/picture_bands.h"
#include "picture/access/processor.h"
#include "picture/access/rows.h"
#include "picture/access/shared_read.h"
#include "picture/geometry/free_rotation_paths.h"
#include "picture/geometry/quarter_turns.h"

namespace {

constexpr double kPi = 3.141592653589793;

// The share trunc(c * w) each channel value c passes on: one line's weight is
// fixed, so it is looked up, never recomputed.  A table a quarter of a page,
// so that the vertical stage's columns keep theirs in the cache.
struct ShareTable {
    uint8_t part[256];
};

// What c keeps, c - trunc(c * w).
inline uint32_t Keep(const ShareTable& t, uint32_t c) { return c - t.part[c]; }

void FillShares(ShareTable* table, double w) {
    for (int32_t c = 0; c < 256; ++c) {
        const int32_t part = int32_t(c * w);  // 0 <= w < 1, so 0 <= part <= c
        table->part[c] = uint8_t(part);
    }
}

inline int64_t Clamp(int64_t v, int64_t lo, int64_t hi) { return v < lo ? lo : v > hi ? hi : v; }

inline uint32_t BackgroundChannel(uint32_t background, int shift) { return (background >> shift) & 0xFF; }

// A stage pixel stored as a writer word, or as the three bytes a reader
// holds (the fourth byte dropped, as a 24-bit host picture drops it).
inline void StorePixel(uint32_t* at, uint32_t v) { *at = v; }
inline void StorePixel(uint8_t* at, uint32_t v) {
    at[0] = uint8_t(v >> 16);
    at[1] = uint8_t(v >> 8);
    at[2] = uint8_t(v);
}

// A multiplier M < 2^22 in 16-bit lanes: M >> 16 and M & 0xFFFF.
struct Multiplier {
    __m128i high, low;
};

// The shares c * M >> 22 of eight channel values in 16-bit lanes, as
// (c * (M >> 16) + (c * (M & 0xFFFF) >> 16)) >> 6: the same whole part, and
// no sum above 255 * 63 + 254.
inline __m128i SharesOf8(__m128i c, __m128i high, __m128i low) {
    return _mm_srli_epi16(_mm_add_epi16(_mm_mullo_epi16(c, high), _mm_mulhi_epu16(c, low)), 6);
}

// The shares of 16 channel values at once, which ShareMultiplier has checked
// give the table's every share.
inline __m128i Shares16(__m128i v, const Multiplier& m) {
    const __m128i zero = _mm_setzero_si128();
    return _mm_packus_epi16(SharesOf8(_mm_unpacklo_epi8(v, zero), m.high, m.low),
                            SharesOf8(_mm_unpackhi_epi8(v, zero), m.high, m.low));
}

// The same with a multiplier of its own for each channel value, laid out as
// LaneMultiplierAt places them for a group of 16.
inline __m128i SharesOfLanes(__m128i v, const uint16_t* lanes) {
    const __m128i zero = _mm_setzero_si128();
    const __m128i* m = reinterpret_cast<const __m128i*>(lanes);
    return _mm_packus_epi16(SharesOf8(_mm_unpacklo_epi8(v, zero), _mm_loadu_si128(m), _mm_loadu_si128(m + 1)),
                            SharesOf8(_mm_unpackhi_epi8(v, zero), _mm_loadu_si128(m + 2), _mm_loadu_si128(m + 3)));
}

// Where the high half of channel byte q's multiplier goes (its low half 8
// further on): each group of 16 bytes holds the highs of its first eight,
// their lows, then the highs and lows of the next eight.
inline size_t LaneMultiplierAt(size_t q) {
    const size_t r = q % 16;
    return 32 * (q / 16) + r + (r < 8 ? 0 : 8);
}

// Whether c * M >> 22 gives every share of the table.
bool MultiplierGivesShares(const ShareTable& t, uint32_t M, Multiplier* m) {
    m->high = _mm_set1_epi16(int16_t(M >> 16));
    m->low = _mm_set1_epi16(int16_t(uint16_t(M)));
    const __m128i ramp = _mm_setr_epi8(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
    for (int32_t c = 0; c < 256; c += 16) {
        const __m128i got = Shares16(_mm_add_epi8(_mm_set1_epi8(char(c)), ramp), *m);
        const __m128i want = _mm_loadu_si128(reinterpret_cast<const __m128i*>(t.part + c));
        if (_mm_movemask_epi8(_mm_cmpeq_epi8(got, want)) != 0xFFFF) return false;
    }
    return true;
}

// A multiplier whose products give every share of the table, or false (then
// the table serves alone).  ceil(w * 2^22) errs by less than 2^-22 per unit,
// too much where some c * w lies just below a whole number (as for w just
// below 1 or 1/2, every other column at 30 degrees); then the least M with
// c * M >= part(c) * 2^22 for every c, which lies below w * 2^22 unless some
// c * w also lies just above one.
bool ShareMultiplier(const ShareTable& t, double w, Multiplier* m) {
    const double scaled = ceil(w * 4194304.0);
    if (scaled >= 0 && scaled < 4194304.0 && MultiplierGivesShares(t, uint32_t(scaled), m)) return true;
    uint32_t least = 0;
    for (uint32_t c = 1; c < 256; ++c) {
        const uint32_t M = ((uint32_t(t.part[c]) << 22) + c - 1) / c;
        least = M > least ? M : least;
    }
    return least < 4194304u && MultiplierGivesShares(t, least, m);
}

// The SSE2 row of ShareRun's paths: no wider steps, every byte its own.
int32_t NoWiderShareSteps(const uint8_t*, uint8_t*, int32_t, uint16_t, uint16_t, uint32_t) { return 0; }

// A run of n channel bytes of a line, each value less its share plus the
// share of the value one pixel before; the three before the run gave
// pr, pg, pb.
void ShareRun(const uint8_t* in, uint8_t* out, int32_t n, const ShareTable& t, const Multiplier& m, uint32_t pr,
              uint32_t pg, uint32_t pb) {
    static const LevelPath<free_rotation::ShareStepsFn> kPaths[] = {{Level::Avx2, free_rotation::ShareStepsAvx2},
                                                                    {Level::Sse2, NoWiderShareSteps}};
    int32_t i = ChoosePath(kPaths)(in, out, n, uint16_t(_mm_extract_epi16(m.high, 0)),
                                   uint16_t(_mm_extract_epi16(m.low, 0)), pr | pg << 8 | pb << 16);
    if (i > 0) {
        pr = t.part[in[i - 3]];
        pg = t.part[in[i - 2]];
        pb = t.part[in[i - 1]];
    }
    __m128i last = _mm_slli_si128(_mm_cvtsi32_si128(int32_t(pr | pg << 8 | pb << 16)), 13);
    for (; i + 16 <= n; i += 16) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + i));
        const __m128i part = Shares16(v, m);
        const __m128i before = _mm_or_si128(_mm_slli_si128(part, 3), _mm_srli_si128(last, 13));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), _mm_add_epi8(_mm_sub_epi8(v, part), before));
        last = part;
    }
    const uint32_t first[3] = {pr, pg, pb};
    for (; i < n; ++i) out[i] = uint8_t(Keep(t, in[i]) + (i >= 3 ? t.part[in[i - 3]] : first[i]));
}

// The moved pixels of a row, when the destination is one run: reader bytes
// straight, writer words through a few hundred bytes on the stack.
inline bool OneRun(const uint8_t*, ptrdiff_t step) { return step == 3; }
inline bool OneRun(const uint32_t*, ptrdiff_t step) { return step == 1; }

void ShareRow(const uint8_t* in, uint8_t* out, int32_t count, const ShareTable& t, const Multiplier& m, uint32_t pr,
              uint32_t pg, uint32_t pb) {
    ShareRun(in, out, 3 * count, t, m, pr, pg, pb);
}
void ShareRow(const uint8_t* in, uint32_t* out, int32_t count, const ShareTable& t, const Multiplier& m, uint32_t pr,
              uint32_t pg, uint32_t pb) {
    constexpr int32_t kChunk = 256;
    uint8_t chunk[3 * kChunk];
    for (int32_t i = 0; i < count; i += kChunk) {
        const int32_t n = count - i < kChunk ? count - i : kChunk;
        ShareRun(in + 3 * ptrdiff_t(i), chunk, 3 * n, t, m, pr, pg, pb);
        RgbRowToWords(chunk, out + i, n);
        const uint8_t* lastPixel = in + 3 * ptrdiff_t(i + n - 1);
        pr = t.part[lastPixel[0]];
        pg = t.part[lastPixel[1]];
        pb = t.part[lastPixel[2]];
    }
}

// One line of either shear: L source pixels `sourceStep` bytes apart, N
// destination pixels `resultStep` elements apart.  Moved pixels land at k ... k + L - 1,
// the carried-over remainder at k + L; every other destination keeps the
// background.  Only destinations inside 0 ... N - 1 are written, each once.
template <class Pixel>
void ShearLine(const uint8_t* source, ptrdiff_t sourceStep, int32_t L, Pixel* result, ptrdiff_t resultStep, int32_t N,
               int32_t k, double w, uint32_t background) {
    const int64_t first = k, remainder = int64_t(k) + L;

    // Background before the first moved pixel and after the remainder, as passed in.
    for (int64_t j = 0, end = Clamp(first, 0, N); j < end; ++j) StorePixel(result + j * resultStep, background);
    for (int64_t j = Clamp(remainder + 1, 0, N); j < N; ++j) StorePixel(result + j * resultStep, background);

    // Source pixels whose destination i + k lies inside the line.
    const int64_t iStart = Clamp(-first, 0, L), iEnd = Clamp(int64_t(N) - first, iStart, L);

    ShareTable t;
    FillShares(&t, w);
    const uint32_t bgR = BackgroundChannel(background, 16), bgG = BackgroundChannel(background, 8),
                   bgB = BackgroundChannel(background, 0);
    // The first stored pixel takes the share of the pixel before it, dropped or not.
    uint32_t pr = t.part[bgR], pg = t.part[bgG], pb = t.part[bgB];
    if (iStart > 0) {
        const uint8_t* before = source + (iStart - 1) * sourceStep;
        pr = t.part[before[0]];
        pg = t.part[before[1]];
        pb = t.part[before[2]];
    }
    const uint8_t* p = source + iStart * sourceStep;
    Pixel* out = result + (first + iStart) * resultStep;
    Multiplier m;
    if (sourceStep == 3 && OneRun(out, resultStep) && iEnd - iStart >= 16 && ShareMultiplier(t, w, &m)) {
        // A row: the shares by multiplication, 16 channel values at a time.
        ShareRow(p, out, int32_t(iEnd - iStart), t, m, pr, pg, pb);
        const uint8_t* lastPixel = source + (iEnd - 1) * sourceStep;
        pr = t.part[lastPixel[0]];
        pg = t.part[lastPixel[1]];
        pb = t.part[lastPixel[2]];
    } else {
        for (int64_t i = iStart; i < iEnd; ++i, p += sourceStep, out += resultStep) {
            const uint8_t r = p[0], g = p[1], b = p[2];
            StorePixel(out, PackColor(Keep(t, r) + pr, Keep(t, g) + pg, Keep(t, b) + pb));
            pr = t.part[r];
            pg = t.part[g];
            pb = t.part[b];
        }
    }

    // The last pixel's share plus the rest of the background.  Inside the line
    // only when iEnd == L, so pr, pg, pb are then the last pixel's share.
    if (remainder >= 0 && remainder < N)
        StorePixel(result + remainder * resultStep, PackColor(Keep(t, bgR) + pr, Keep(t, bgG) + pg, Keep(t, bgB) + pb));
}

// n pixels of background; pattern holds 16 of them as reader bytes.
inline void FillBackground(uint32_t* out, int32_t n, uint32_t background, const uint8_t*) {
    for (int32_t i = 0; i < n; ++i) out[i] = background;
}
inline void FillBackground(uint8_t* out, int32_t n, uint32_t, const uint8_t* pattern) {
    int32_t i = 0;
    for (; i + 16 <= n; i += 16) memcpy(out + 3 * i, pattern, 48);
    memcpy(out + 3 * i, pattern, 3 * size_t(n - i));
}

// Columns sheared together by the vertical stage, so that each source row it
// reads serves many of them and each result row it writes is one long run: a
// column alone touches a new page at every pixel.  Narrow, because a strip's
// columns begin about s rows apart: 32 of them keep the source rows a band
// reads in the first-level cache, where 256 spread over 128 rows and missed
// it on most pixels.  Their tables live on the heap; should that fail,
// narrower strips on the stack give the same pixels.
constexpr int32_t kStrip = 32, kStackStrip = 16;
static_assert(3 * kStrip % 16 == 0, "each strip begins a group of lane multipliers");

struct StripScratch {
    int32_t k[kStrip];
    const uint8_t* at[kStrip];
    uint32_t carried[kStrip];
    ShareTable tables[kStrip];
};

// A run of stage 2's result rows: writer words, or reader bytes in a band
// of rows that stage 3 reads straight away.
struct WordRows {
    const PictureWriter& writer;
    uint32_t* operator()(int64_t j, int32_t c) const { return WriterRow(writer, int32_t(j)) + c; }
    static constexpr ptrdiff_t kStep = 1;
};
struct BandRows {
    uint8_t* band;
    ptrdiff_t rowBytes;
    int64_t firstRow;
    uint8_t* operator()(int64_t j, int32_t c) const { return band + (j - firstRow) * rowBytes + 3 * ptrdiff_t(c); }
    static constexpr ptrdiff_t kStep = 3;
};

// One strip of stage 2: source columns c0 ... c0 + n - 1, column i moved down
// by k[i] with the shares of tables[i] and, where lanes is given, the
// multipliers of its three channels where LaneMultiplierAt(3 * i ...) puts
// them (the strip begins a group of 16 channel bytes).  at and
// carried hold, for each column of the inner rows, its next source pixel and
// the shares of the one above it as red << 16 | green << 8 | blue.
struct Strip {
    const PictureReader& source;
    int32_t c0, n;
    const int32_t* k;
    const ShareTable* tables;
    const uint16_t* lanes;
    const uint8_t** at;
    uint32_t* carried;
    uint32_t background;
};

// The result rows a strip reaches: some column has a pixel in top ... bottom;
// every column a moved pixel with a source pixel above it in inner ... innerEnd - 1,
// both clamped to the rows being made.
struct StripReach {
    int64_t top, bottom, inner, innerEnd;
    uint8_t pattern[48];  // 16 background pixels as reader bytes
};

StripReach ReachOf(const Strip& s, int64_t j0, int64_t j1) {
    int64_t kMin = s.k[0], kMax = s.k[0];
    for (int32_t i = 1; i < s.n; ++i) {
        kMin = s.k[i] < kMin ? s.k[i] : kMin;
        kMax = s.k[i] > kMax ? s.k[i] : kMax;
    }
    const int64_t L = s.source.height;
    StripReach reach;
    reach.top = kMin;
    reach.bottom = kMax + L;
    reach.inner = Clamp(kMax + 1, j0, j1);
    reach.innerEnd = Clamp(kMin + L, reach.inner, j1);
    for (int32_t i = 0; i < 16; ++i) StorePixel(reach.pattern + 3 * i, s.background);
    return reach;
}

// Column i at result row j, where it may begin or end: background outside it,
// its first pixel taking the background's share, the remainder the last pixel's.
// Always inlined: a call per pixel costs more than the pixel.
__attribute__((always_inline)) inline uint32_t EdgePixel(const Strip& s, int32_t i, int64_t j) {
    const int64_t L = s.source.height, r = j - s.k[i];
    if (r < 0 || r > L) return s.background;
    const ShareTable& t = s.tables[i];
    const ptrdiff_t step = s.source.rowBytes;
    const uint8_t* column = s.source.base + 3 * ptrdiff_t(s.c0 + i);
    const uint32_t bg = s.background;
    if (r == L) {
        const uint8_t* last = column + (L - 1) * step;
        return PackColor(Keep(t, BackgroundChannel(bg, 16)) + t.part[last[0]],
                         Keep(t, BackgroundChannel(bg, 8)) + t.part[last[1]],
                         Keep(t, BackgroundChannel(bg, 0)) + t.part[last[2]]);
    }
    const uint8_t* p = column + r * step;
    if (r == 0)
        return PackColor(Keep(t, p[0]) + t.part[BackgroundChannel(bg, 16)],
                         Keep(t, p[1]) + t.part[BackgroundChannel(bg, 8)],
                         Keep(t, p[2]) + t.part[BackgroundChannel(bg, 0)]);
    return PackColor(Keep(t, p[0]) + t.part[p[0 - step]], Keep(t, p[1]) + t.part[p[1 - step]],
                     Keep(t, p[2]) + t.part[p[2 - step]]);
}

// A row above or below the inner rows, each pixel on its own; a row no
// column reaches is background throughout, 16 pixels a copy.
template <class Rows>
void ShearEdgeRow(const Strip& strip, const StripReach& reach, const Rows& rows, int64_t j) {
    const Strip s = strip;  // a local copy, which no stored pixel may alias and force reread
    auto* out = rows(j, s.c0);
    if (j < reach.top || j > reach.bottom) {
        FillBackground(out, s.n, s.background, reach.pattern);
        return;
    }
    for (int32_t i = 0; i < s.n; ++i, out += Rows::kStep) StorePixel(out, EdgePixel(s, i, j));
}

// Each column's first inner pixel, and the shares of the pixel above it.
void StartInnerColumns(const Strip& s, int64_t inner) {
    const ptrdiff_t step = s.source.rowBytes;
    for (int32_t i = 0; i < s.n; ++i) {
        s.at[i] = s.source.base + 3 * ptrdiff_t(s.c0 + i) + (inner - s.k[i]) * step;
        const uint8_t* above = s.at[i] - step;
        const ShareTable& t = s.tables[i];
        s.carried[i] = uint32_t(t.part[above[0]]) << 16 | uint32_t(t.part[above[1]]) << 8 | t.part[above[2]];
    }
}

// The source row the last columns reach a few result rows after j: each is a new page.
inline void PrefetchAhead(const Strip& s, const StripReach& reach, int64_t j) {
    const int64_t ahead = j - reach.top + 6;
    if (ahead >= s.source.height) return;
    const uint8_t* row = s.source.base + 3 * ptrdiff_t(s.c0) + ahead * s.source.rowBytes;
    // Every cache line the strip's bytes touch, the first and last ones part.
    const uintptr_t first = reinterpret_cast<uintptr_t>(row) & ~uintptr_t(63);
    const uintptr_t last = reinterpret_cast<uintptr_t>(row + 3 * s.n - 1);
    for (uintptr_t line = first; line <= last; line += 64)
        _mm_prefetch(reinterpret_cast<const char*>(line), _MM_HINT_T0);
}

// Inner rows by the tables: each column's pixel less its share plus the share carried down.
template <class Rows>
void ShearInnerRows(const Strip& s, const StripReach& reach, const Rows& rows) {
    const ptrdiff_t step = s.source.rowBytes;
    for (int64_t j = reach.inner; j < reach.innerEnd; ++j) {
        PrefetchAhead(s, reach, j);
        auto* out = rows(j, s.c0);
        for (int32_t i = 0; i < s.n; ++i, out += Rows::kStep) {
            const ShareTable& t = s.tables[i];
            const uint8_t* p = s.at[i];
            const uint8_t r = p[0], g = p[1], b = p[2];
            const uint32_t before = s.carried[i];
            StorePixel(out, PackColor(Keep(t, r) + (before >> 16), Keep(t, g) + ((before >> 8) & 0xFF),
                                      Keep(t, b) + (before & 0xFF)));
            s.carried[i] = uint32_t(t.part[r]) << 16 | uint32_t(t.part[g]) << 8 | t.part[b];
            s.at[i] = p + step;
        }
    }
}

// Inner rows as reader bytes with a multiplier for every column: each row's
// pixels gathered into one run, then shared 16 channel values at a time.
// The gather is one load and one store a pixel: three byte moves took a
// tenth longer in all.
void ShearInnerRowsByLanes(const Strip& s, const StripReach& reach, const BandRows& rows) {
    uint8_t here[3 * kStrip + 1], above[3 * kStrip];
    for (int32_t i = 0; i < s.n; ++i) {
        above[3 * i] = uint8_t(s.carried[i] >> 16);
        above[3 * i + 1] = uint8_t(s.carried[i] >> 8);
        above[3 * i + 2] = uint8_t(s.carried[i]);
    }
    const int32_t bytes = 3 * s.n;
    const ptrdiff_t step = s.source.rowBytes;
    for (int64_t j = reach.inner; j < reach.innerEnd; ++j) {
        PrefetchAhead(s, reach, j);
        // Four bytes a pixel, the fourth the next column's or overwritten by
        // it; the last column's three alone, as its row may end there.
        int32_t i = 0;
        for (; i + 1 < s.n; ++i) {
            const uint8_t* p = s.at[i];
            memcpy(here + 3 * i, p, 4);
            s.at[i] = p + step;
        }
        const uint8_t* p = s.at[i];
        memcpy(here + 3 * i, p, 3);
        s.at[i] = p + step;
        uint8_t* out = rows(j, s.c0);
        int32_t b = 0;
        for (; b + 16 <= bytes; b += 16) {
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(here + b));
            const __m128i part = SharesOfLanes(v, s.lanes + 2 * b);
            const __m128i before = _mm_loadu_si128(reinterpret_cast<const __m128i*>(above + b));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out + b), _mm_add_epi8(_mm_sub_epi8(v, part), before));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(above + b), part);
        }
        for (; b < bytes; ++b) {
            const uint8_t part = s.tables[b / 3].part[here[b]];
            out[b] = uint8_t(here[b] - part + above[b]);
            above[b] = part;
        }
    }
}

// Stage 2 over the strip's columns and result rows j0 ... j1 - 1: the same
// pixels ShearLine gives each column alone.
template <class Rows>
void ShearStrip(const Strip& s, const Rows& rows, int64_t j0, int64_t j1) {
    // Where the columns begin and end decides which rows can carry shares down.
    const StripReach reach = ReachOf(s, j0, j1);
    // Above the inner rows columns begin at different rows: each pixel on its own.
    for (int64_t j = j0; j < reach.inner; ++j) ShearEdgeRow(s, reach, rows, j);
    // Inner rows: every column has a pixel above, so its shares carry down.
    if (reach.inner < reach.innerEnd) {
        StartInnerColumns(s, reach.inner);
        // Reader bytes by multipliers where every column has them; the rest by the tables.
        if constexpr (Rows::kStep == 3) {
            if (s.lanes) ShearInnerRowsByLanes(s, reach, rows);
            else ShearInnerRows(s, reach, rows);
        } else {
            ShearInnerRows(s, reach, rows);
        }
    }
    // Below them columns end at different rows.
    for (int64_t j = reach.innerEnd; j < j1; ++j) ShearEdgeRow(s, reach, rows, j);
}

inline void SplitOffset(double d, int32_t* k, double* w) {
    const double whole = floor(d);
    *k = int32_t(whole);
    *w = d - whole;
}

// A trunc'd stage size as a picture size, or false; a writer's rows must fit
// its 32-bit rowBytes.
bool PictureSize(double size, int32_t* out) {
    if (!(size >= 1 && size <= double(INT32_MAX / 4))) return false;
    *out = int32_t(size);
    return true;
}

}  // namespace

void HorizSkew(const PictureReader& source, const PictureWriter& result, int32_t row, int32_t k, double w,
               uint32_t background) {
    ShearLine(ReaderRow(source, row), 3, source.width, WriterRow(result, row), 1, result.width, k, w, background);
}

void VertSkew(const PictureReader& source, const PictureWriter& result, int32_t column, int32_t k, double w,
              uint32_t background) {
    ShearLine(source.base + ptrdiff_t(column) * 3, source.rowBytes, source.height, WriterRow(result, 0) + column,
              result.rowBytes / 4, result.height, k, w, background);
}

ShearPlan PlanShears(int32_t width, int32_t height, double theta) {
    ShearPlan plan = {};
    plan.width = width;
    plan.height = height;
    plan.radians = (kPi * theta) / 180;
    plan.s = sin(plan.radians);
    plan.t = tan(0.5 * plan.radians);
    const double c = cos(plan.radians), W = width, H = height;
    plan.valid = width >= 1 && height >= 1 && PictureSize(W + trunc(plan.t * H), &plan.width1) &&
                 PictureSize(trunc(plan.s * W + c * H) + 1, &plan.height2) &&
                 PictureSize(trunc(plan.s * H + c * W) + 1, &plan.width3);
    return plan;
}

namespace {

// Stage 1: row i moves right by (i + 0.5) * t.  The source holds rows
// y0 ... y0 + height - 1 of the picture, a band of it or the whole.
template <class Rows>
void ShearRowsOne(const ShearPlan& plan, const PictureReader& source, int32_t y0, const Rows& rows, int32_t height,
                  int32_t width, uint32_t background) {
    for (int32_t i = 0; i < height; ++i) {
        int32_t k;
        double w;
        SplitOffset((y0 + i + 0.5) * plan.t, &k, &w);
        ShearLine(ReaderRow(source, i), 3, source.width, rows(y0 + i, 0), Rows::kStep, width, k, w, background);
    }
}

// Stage 2's offset and shares of each of `count` columns: column 0 moves down
// by s * (W - 1), each next column s less.
// Where `lanes` is given, also each column's multiplier for its three
// channels, and in multiplied[i] whether column i has one.
void PlanColumns(const ShearPlan& plan, int32_t count, int32_t* k, ShareTable* tables, double* d,
                 uint16_t* lanes = nullptr, uint8_t* multiplied = nullptr) {
    for (int32_t i = 0; i < count; ++i, *d -= plan.s) {
        double w;
        SplitOffset(*d, &k[i], &w);
        FillShares(&tables[i], w);
        Multiplier m;
        if (lanes) {
            multiplied[i] = ShareMultiplier(tables[i], w, &m);
            const uint16_t high = multiplied[i] ? uint16_t(_mm_extract_epi16(m.high, 0)) : 0;
            const uint16_t low = multiplied[i] ? uint16_t(_mm_extract_epi16(m.low, 0)) : 0;
            for (size_t q = 3 * size_t(i); q < 3 * size_t(i) + 3; ++q) {
                lanes[LaneMultiplierAt(q)] = high;
                lanes[LaneMultiplierAt(q) + 8] = low;
            }
        }
    }
}

// Rows of the result whose stage 2 rows fit in a band a core's cache holds.
constexpr int32_t kBandRows = 64;

// Stages 2 and 3 a band of rows at a time: stage 2's rows, as the reader
// bytes a 24-bit host picture would hold, go straight to stage 3.
void ShearBands(const ShearPlan& plan, const PictureReader& stage1, const int32_t* k, const ShareTable* tables,
                const uint16_t* lanes, const uint8_t* multiplied, uint8_t* band, ptrdiff_t bandRowBytes,
                const PictureWriter& result, uint32_t background) {
    const uint8_t* at[kStrip];
    uint32_t carried[kStrip];
    const int32_t width1 = stage1.width;
    double d = -plan.s * (plan.width - 1) * plan.t;  // stage 3: each next row t further right
    for (int32_t j0 = 0; j0 < result.height; j0 += kBandRows) {
        const int32_t j1 = result.height - j0 < kBandRows ? result.height : j0 + kBandRows;
        const BandRows rows = {band, bandRowBytes, j0};
        for (int32_t c0 = 0; c0 < width1; c0 += kStrip) {
            const int32_t n = width1 - c0 < kStrip ? width1 - c0 : kStrip;
            // Multipliers only where every column of the strip has one.
            bool all = true;
            for (int32_t i = 0; i < n && all; ++i) all = multiplied[c0 + i] != 0;
            const Strip strip = {
                stage1, c0, n, k + c0, tables + c0, all ? lanes + 6 * ptrdiff_t(c0) : nullptr, at, carried, background};
            ShearStrip(strip, rows, j0, j1);
        }
        for (int32_t j = j0; j < j1; ++j, d += plan.t) {
            int32_t k3;
            double w;
            SplitOffset(d, &k3, &w);
            ShearLine(rows(j, 0), 3, width1, WriterRow(result, j), 1, result.width, k3, w, background);
        }
    }
}

}  // namespace

void Rotate45part1(const ShearPlan& plan, const PictureReader& source, const PictureWriter& result,
                   uint32_t background) {
    ShearRowsOne(plan, source, 0, WordRows{result}, result.height, result.width, background);
}

void Rotate45part2(const ShearPlan& plan, const PictureReader& stage1, const PictureWriter& result,
                   uint32_t background) {
    StripScratch* heap = static_cast<StripScratch*>(malloc(sizeof(StripScratch)));
    int32_t stackK[kStackStrip];
    const uint8_t* stackAt[kStackStrip];
    uint32_t stackCarried[kStackStrip];
    ShareTable stackTables[kStackStrip];
    int32_t* k = heap ? heap->k : stackK;
    const uint8_t** at = heap ? heap->at : stackAt;
    uint32_t* carried = heap ? heap->carried : stackCarried;
    ShareTable* tables = heap ? heap->tables : stackTables;
    const int32_t strip = heap ? kStrip : kStackStrip;

    double d = plan.s * (plan.width - 1);
    for (int32_t c0 = 0; c0 < result.width; c0 += strip) {
        const int32_t n = result.width - c0 < strip ? result.width - c0 : strip;
        PlanColumns(plan, n, k, tables, &d);
        const Strip strip = {stage1, c0, n, k, tables, nullptr, at, carried, background};
        ShearStrip(strip, WordRows{result}, 0, result.height);
    }
    free(heap);
}

// Stage 3: row 0 moves by -s * (W - 1) * t, each next row t further right.
void Rotate45part3(const ShearPlan& plan, const PictureReader& stage2, const PictureWriter& result,
                   uint32_t background) {
    double d = -plan.s * (plan.width - 1) * plan.t;
    for (int32_t i = 0; i < result.height; ++i, d += plan.t) {
        int32_t k;
        double w;
        SplitOffset(d, &k, &w);
        HorizSkew(stage2, result, i, k, w, background);
    }
}

namespace {

// The stages between source and result: stage 1 held whole as the reader
// bytes a 24-bit host picture would give, each column's plan, and a band of
// stage 2 at a time.
class ShearStages {
public:
    explicit ShearStages(const ShearPlan& plan)
        : rowBytes_((3 * ptrdiff_t(plan.width1) + 3) & ~ptrdiff_t(3)),
          stage1_(static_cast<uint8_t*>(AllocatePixels(size_t(rowBytes_), size_t(plan.height)))),
          columns_(stage1_ ? static_cast<uint8_t*>(AllocatePixels(size_t(plan.width1) + 1, kColumnBytes)) : nullptr),
          band_(columns_ ? static_cast<uint8_t*>(AllocatePixels(size_t(rowBytes_), kBandRows)) : nullptr) {}
    ~ShearStages() {
        free(band_);
        free(columns_);
        free(stage1_);
    }
    ShearStages(const ShearStages&) = delete;
    ShearStages& operator=(const ShearStages&) = delete;
    explicit operator bool() const { return band_ != nullptr; }

    // What the stages allocate for the plan.
    static double Bytes(const ShearPlan& plan) {
        const double rowBytes = 3.0 * plan.width1 + 3;
        return rowBytes * plan.height + double(kColumnBytes) * (plan.width1 + 1.0) + rowBytes * kBandRows;
    }

    // Stage 1 rows y0 ... from the same rows of the picture, held in rows.
    void first(const ShearPlan& plan, const PictureReader& rows, int32_t y0, uint32_t background) {
        ShearRowsOne(plan, rows, y0, BandRows{stage1_, rowBytes_, 0}, rows.height, plan.width1, background);
    }

    // Stages 2 and 3 from stage 1 into result, a writer of plan.width3 by plan.height2.
    void rest(const ShearPlan& plan, const PictureWriter& result, uint32_t background) {
        PictureReader read1;
        memset(&read1, 0, sizeof read1);
        read1.base = stage1_;
        read1.rowBytes = int32_t(rowBytes_);
        read1.width = plan.width1;
        read1.height = plan.height;
        const size_t w1 = size_t(plan.width1);
        int32_t* k = reinterpret_cast<int32_t*>(columns_);
        ShareTable* tables = reinterpret_cast<ShareTable*>(columns_ + 4 * w1);
        uint8_t* multiplied = columns_ + (4 + sizeof(ShareTable)) * w1;
        // Last, on a 16-byte boundary: the groups of 16 channel bytes round up.
        uint16_t* lanes = reinterpret_cast<uint16_t*>(columns_ + (((5 + sizeof(ShareTable)) * w1 + 15) & ~size_t(15)));
        double d = plan.s * (plan.width - 1);
        PlanColumns(plan, plan.width1, k, tables, &d, lanes, multiplied);
        ShearBands(plan, read1, k, tables, lanes, multiplied, band_, rowBytes_, result, background);
    }

private:
    // Each column's offset, share table, whether it has multipliers and their
    // halves for its three channels; one column more holds the lanes' rounding.
    static constexpr size_t kColumnBytes = sizeof(int32_t) + sizeof(ShareTable) + 1 + 6 * sizeof(uint16_t);
    const ptrdiff_t rowBytes_;
    uint8_t* const stage1_;
    uint8_t* const columns_;
    uint8_t* const band_;
};

// Stage 1 is (W + t H) x H whatever the result: near a quarter turn (t near
// 1) on a picture much taller than wide it is about H x H, so a thin picture
// turned by 89.5 degrees needs hundreds of times its result's bytes.  What a
// 32-bit process can allocate in one block bounds the stages on every target.
constexpr double kMaxStageBytes = double(INT32_MAX);

// No side of a stage exceeds a writer's, and the stages' bytes are bounded.
bool StagesFit(const ShearPlan& plan) {
    if (!plan.valid || plan.width1 > kMaxPictureSide || plan.height > kMaxPictureSide ||
        plan.height2 > kMaxPictureSide || plan.width3 > kMaxPictureSide)
        return false;
    return ShearStages::Bytes(plan) <= kMaxStageBytes;
}

bool StagesFit(const ShearPlan& plan, const PictureReader& source) {
    return StagesFit(plan) && source.width == plan.width && source.height == plan.height;
}

}  // namespace

bool ShearThreeInto(const ShearPlan& plan, const PictureReader& source, const PictureWriter& result,
                    uint32_t background) {
    if (!StagesFit(plan, source) || result.width != plan.width3 || result.height != plan.height2) return false;
    ShearStages stages(plan);
    if (!stages) return false;
    stages.first(plan, source, 0, background);
    stages.rest(plan, result, background);
    return true;
}

namespace {

// The shears of a width x height picture (the source, or the source as a
// quarter turn leaves it) by theta into a new picture, stage 1 filled by
// feed(stages).  The result's writer, the largest buffer, then the stages
// are taken before feed reads a pixel: a rotation too large refuses at once.
template <class Feed>
REALpicture ShearInto(int32_t width, int32_t height, double theta, uint32_t background, Feed feed) {
    const ShearPlan plan = PlanShears(width, height, theta);
    // The stages stand for host pictures, and no host picture has a side
    // above 32767: a rotation whose stages would have one is refused.
    if (!StagesFit(plan)) return nullptr;
    PictureWriter result;
    if (!NewPictureWriter(&result, plan.width3, plan.height2)) return nullptr;
    bool done = false;
    {
        ShearStages stages(plan);
        done = stages && feed(plan, stages);
        if (done) stages.rest(plan, result, background);
    }
    if (!done) {
        FreePictureWriter(&result);
        return nullptr;
    }
    return RenderPictureWriter(&result);
}

// Turned rows y0 ... y0 + band.height - 1 of source, as a quarter turn
// would leave them, into band: so the shears read the turn without a turned
// picture made and read back.  Rotate90 puts source (x, y) at (y, W-1-x), so
// turned row Y is source column W-1-Y top down; Rotate270 puts it at
// (H-1-y, x), column Y bottom up.  Source rows go outermost: each gives the
// band's rows a run of adjacent pixels.
void GatherQuarterTurnRows(Turn turn, const PictureReader& source, int32_t y0, const PictureReader& band) {
    const int32_t w = source.width, h = source.height;
    const bool counter = turn == Turn::Rotate90;
    // Turned row y0 + i is source column first + i * step.
    const ptrdiff_t first = 3 * ptrdiff_t(counter ? w - 1 - y0 : y0), step = counter ? -3 : 3;
    for (int32_t y = 0; y < h; ++y) {
        const uint8_t* from = ReaderRow(source, y) + first;
        uint8_t* to = band.base + 3 * ptrdiff_t(counter ? y : h - 1 - y);
        for (int32_t i = 0; i < band.height; ++i, from += step, to += band.rowBytes)
            to[0] = from[0], to[1] = from[1], to[2] = from[2];
    }
}

// A half turn's rows: band row i is row rows.height - 1 - i of rows reversed.
void GatherHalfTurnRows(const PictureReader& rows, const PictureReader& band) {
    for (int32_t i = 0; i < band.height; ++i) {
        const uint8_t* from = ReaderRow(rows, rows.height - 1 - i) + 3 * ptrdiff_t(rows.width - 1);
        uint8_t* to = band.base + ptrdiff_t(i) * band.rowBytes;
        for (int32_t x = 0; x < rows.width; ++x, from -= 3, to += 3) to[0] = from[0], to[1] = from[1], to[2] = from[2];
    }
}

// Turned rows a stage-1 band holds: the band's bytes stay in a core's cache.
constexpr int32_t kTurnedBandRows = 32;

// A quarter or half turn, then the shears of the turned picture by theta.  A
// quarter turn's rows are the source's columns, so the source is read whole
// once; a half turn's are its rows from the bottom up, read a band at a time.
REALpicture ShearTurned(REALpicture picture, Turn turn, double theta, uint32_t background) {
    int32_t width = 0, height = 0;
    if (!DescribedPictureSize(picture, &width, &height)) return nullptr;
    const bool swap = SwapsAxes(turn);
    const int32_t turnedWidth = swap ? height : width, turnedHeight = swap ? width : height;
    return ShearInto(turnedWidth, turnedHeight, theta, background, [&](const ShearPlan& plan, ShearStages& stages) {
        PictureReader band = {};
        band.rowBytes = (3 * turnedWidth + 3) & ~3;
        band.width = turnedWidth;
        WorkBuffer<uint8_t> rows(size_t(band.rowBytes) * kTurnedBandRows);
        band.base = rows.data();
        if (!rows) return false;
        if (turn == Turn::Rotate180) {
            PictureBands bands;
            if (!OpenPictureBands(&bands, picture)) return false;
            bool read = bands.width == width && bands.height == height;
            const int32_t most = SharedBandRows(width), step = most < kTurnedBandRows ? most : kTurnedBandRows;
            for (int32_t y0 = 0; read && y0 < height; y0 += step) {
                band.height = height - y0 < step ? height - y0 : step;
                PictureReader view;
                read = PictureBandAt(&bands, height - y0 - band.height, band.height, &view);
                if (!read) break;
                GatherHalfTurnRows(view, band);
                stages.first(plan, band, y0, background);
            }
            ClosePictureBands(&bands);
            return read;
        }
        PictureReader source;
        if (!GetPictureReader(&source, picture)) return false;
        const bool read = source.width == width && source.height == height;
        for (int32_t y0 = 0; read && y0 < turnedHeight; y0 += kTurnedBandRows) {
            band.height = turnedHeight - y0 < kTurnedBandRows ? turnedHeight - y0 : kTurnedBandRows;
            GatherQuarterTurnRows(turn, source, y0, band);
            stages.first(plan, band, y0, background);
        }
        ClosePictureReader(&source);
        return read;
    });
}

}  // namespace

REALpicture Rotate45(REALpicture picture, double theta, uint32_t background) {
    int32_t width = 0, height = 0;
    if (!DescribedPictureSize(picture, &width, &height)) return nullptr;
    // Stage 1 takes the picture's rows a band at a time, so no copy of it is
    // held beside the stages.
    return ShearInto(width, height, theta, background, [&](const ShearPlan& plan, ShearStages& stages) {
        PictureBands bands[1];
        if (!OpenPictureBands(&bands[0], picture)) return false;
        const bool done = bands[0].width == width && bands[0].height == height &&
                          ForEachBandOf(bands, width, height, [&](const PictureReader* rows, int32_t y, int32_t) {
                              stages.first(plan, rows[0], y, background);
                              return true;
                          });
        ClosePictureBands(&bands[0]);
        return done;
    });
}

REALpicture RotateKRV(REALpicture picture, double angle, uint32_t background) {
    if (!picture || !isfinite(angle)) return nullptr;

    // Remove whole turns.  A tiny negative angle plus 360 rounds to 360: no turn.
    double a = fmod(angle, 360.0);
    if (a < 0) a += 360.0;
    if (a >= 360.0) a = 0;

    // Whole quarter turns exactly; the residue strictly between 0 and 90 by shears.
    struct Quarter {
        double start;
        REALpicture (*turn)(REALpicture);
        Turn shearedTurn;
    };
    // (The first row's turn is never used: its residue is sheared as it is.)
    static const Quarter kQuarters[] = {{0, CloneKRV, Turn::Rotate90},
                                        {90, Rotate90KRV, Turn::Rotate90},
                                        {180, Rotate180KRV, Turn::Rotate180},
                                        {270, Rotate270KRV, Turn::Rotate270}};
    const Quarter* q = &kQuarters[0];
    for (const Quarter& candidate : kQuarters)
        if (a >= candidate.start) q = &candidate;
    if (a == q->start) return q->turn(picture);
    const double theta = a - q->start;
    return q->start == 0 ? Rotate45(picture, theta, background)
                         : ShearTurned(picture, q->shearedTurn, theta, background);
}
