// The min/max search: each row's extremes in lanes (AVX2 blocks in
// min_max_avx2.cpp), then the plain scan of a row that beats the best for
// its first pixel.
#include "picture/analysis/min_max.h"

#include <emmintrin.h>

#include <array>
#include <utility>

#include "picture/access/picture_bands.h"
#include "picture/access/processor.h"
#include "picture/analysis/min_max_paths.h"

namespace {

constexpr int kGroupCount = 4;  // red, green, blue, sum

ExtremeGroup& GroupOf(MinMaxRecord* record, int g) {
    ExtremeGroup* groups[kGroupCount] = {&record->red, &record->green, &record->blue, &record->sum};
    return *groups[g];
}

// A channel starts its minimum at 255, the sum at 3 * 255.
constexpr int32_t StartingMinimum(int g) { return g == 3 ? 765 : 255; }

ExtremeGroup NothingFound(int g) { return {-1, -1, 0, -1, -1, StartingMinimum(g)}; }

void Store(ExtremeGroup& to, const ExtremeGroup& from, bool maxima) {
    if (maxima) {
        to.maxX = from.maxX;
        to.maxY = from.maxY;
        to.max = from.max;
    }
    to.minX = from.minX;
    to.minY = from.minY;
    to.min = from.min;
}

constexpr bool Tracks(unsigned groups, int g) { return (groups >> g) & 1u; }

__m128i Load(const uint8_t* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }

// 48 bytes are 16 whole pixels: byte j of a block is channel j % 3.
int32_t ChannelBlocksSse2(const uint8_t* px, int32_t bytes, int32_t* most, int32_t* least) {
    if (bytes < 48) return 0;
    // Named, not an array, so the six stay in registers.
    __m128i hi0 = _mm_setzero_si128(), hi1 = hi0, hi2 = hi0;
    __m128i lo0 = _mm_set1_epi8(-1), lo1 = lo0, lo2 = lo0;
    int32_t b = 0;
    for (; b + 48 <= bytes; b += 48) {
        const __m128i v0 = Load(px + b), v1 = Load(px + b + 16), v2 = Load(px + b + 32);
        hi0 = _mm_max_epu8(hi0, v0);
        lo0 = _mm_min_epu8(lo0, v0);
        hi1 = _mm_max_epu8(hi1, v1);
        lo1 = _mm_min_epu8(lo1, v1);
        hi2 = _mm_max_epu8(hi2, v2);
        lo2 = _mm_min_epu8(lo2, v2);
    }
    alignas(16) uint8_t hiBytes[48], loBytes[48];
    const __m128i his[3] = {hi0, hi1, hi2}, los[3] = {lo0, lo1, lo2};
    for (int r = 0; r < 3; ++r) {
        _mm_store_si128(reinterpret_cast<__m128i*>(hiBytes + 16 * r), his[r]);
        _mm_store_si128(reinterpret_cast<__m128i*>(loBytes + 16 * r), los[r]);
    }
    min_max::FoldChannels(hiBytes, loBytes, 48, most, least);
    return b;
}

constexpr min_max::StartMasks<8> kStartMasks = min_max::MakeStartMasks<8>();

__m128i Mask(const uint16_t (&words)[8]) { return _mm_load_si128(reinterpret_cast<const __m128i*>(words)); }

// Every byte of a 16-byte chunk gets the sum of itself and the next two, as
// 16-bit words for the even bytes and for the odd ones; the masks keep the
// words of the pixels' first bytes.
int32_t SumBlocksSse2(const uint8_t* px, int32_t bytes, int32_t* most, int32_t* least) {
    if (bytes < 50) return 0;
    const __m128i low = _mm_set1_epi16(0xFF);
    __m128i top = _mm_setzero_si128(), bottom = _mm_set1_epi16(765);
    int32_t b = 0;
    for (; b + 50 <= bytes; b += 48)
        for (int c = 0; c < 3; ++c) {
            const __m128i u = Load(px + b + 16 * c), v = Load(px + b + 16 * c + 2);
            const __m128i t = _mm_add_epi16(_mm_srli_epi16(u, 8), _mm_and_si128(v, low));
            const __m128i even = _mm_add_epi16(_mm_and_si128(u, low), t);
            const __m128i odd = _mm_add_epi16(t, _mm_srli_epi16(v, 8));
            top = _mm_max_epi16(top, _mm_and_si128(even, Mask(kStartMasks.keep[2 * c])));
            top = _mm_max_epi16(top, _mm_and_si128(odd, Mask(kStartMasks.keep[2 * c + 1])));
            bottom = _mm_min_epi16(bottom, _mm_or_si128(even, Mask(kStartMasks.raise[2 * c])));
            bottom = _mm_min_epi16(bottom, _mm_or_si128(odd, Mask(kStartMasks.raise[2 * c + 1])));
        }
    const int32_t hi = min_max::WordsMax(top), lo = min_max::WordsMin(bottom);
    *most = hi > *most ? hi : *most;
    *least = lo < *least ? lo : *least;
    return b;
}

const LevelPath<min_max::RowBlocks> kRowPaths[] = {
    {Level::Avx2, {min_max::ChannelBlocksAvx2, min_max::SumBlocksAvx2}},
    {Level::Sse2, {ChannelBlocksSse2, SumBlocksSse2}},
};

// The largest and smallest red, green and blue of one row of `width` pixels:
// the widest blocks, then SSE2 ones, then pixel by pixel.
void RowChannelExtremes(const min_max::RowBlocks& wide, const uint8_t* px, int32_t width, int32_t* most,
                        int32_t* least) {
    const int32_t bytes = 3 * width;
    for (int ch = 0; ch < 3; ++ch) {
        most[ch] = 0;
        least[ch] = 255;
    }
    int32_t b = wide.channels(px, bytes, most, least);
    b += ChannelBlocksSse2(px + b, bytes - b, most, least);
    for (; b < bytes; b += 3)
        for (int ch = 0; ch < 3; ++ch) {
            const int32_t v = px[b + ch];
            most[ch] = v > most[ch] ? v : most[ch];
            least[ch] = v < least[ch] ? v : least[ch];
        }
}

// The largest and smallest red + green + blue of one row, the same way.
void RowSumExtremes(const min_max::RowBlocks& wide, const uint8_t* px, int32_t width, int32_t* most, int32_t* least) {
    const int32_t bytes = 3 * width;
    int32_t hi = 0, lo = 765;
    int32_t b = wide.sums(px, bytes, &hi, &lo);
    b += SumBlocksSse2(px + b, bytes - b, &hi, &lo);
    for (; b < bytes; b += 3) {
        const int32_t v = px[b] + px[b + 1] + px[b + 2];
        hi = v > hi ? v : hi;
        lo = v < lo ? v : lo;
    }
    *most = hi;
    *least = lo;
}

// The first x of the row whose group value is `value`; the row holds one.
int32_t FirstWith(const uint8_t* px, int32_t width, int g, int32_t value) {
    for (int32_t x = 0; x < width; ++x, px += 3) {
        const int32_t v = g == 3 ? px[0] + px[1] + px[2] : px[g];
        if (v == value) return x;
    }
    return -1;
}

// The pass for one choice of groups, fixed at compile time so the inner loops
// carry no tests of what to track.  Each row's extremes come first; only a row
// that strictly beats the best so far is searched for its first pixel with
// that value, which is the pixel a strict pixel-by-pixel scan would keep.
// The rows are picture rows first, first + 1, ...; found carries the best
// so far from one band to the next.
template <unsigned Groups, bool Maxima>
void Scan(const PictureReader& rows, int32_t first, ExtremeGroup* found) {
    const min_max::RowBlocks wide = ChoosePath(kRowPaths);
    for (int32_t r = 0; r < rows.height; ++r) {
        const uint8_t* px = ReaderRow(rows, r);
        const int32_t y = first + r;
        int32_t most[kGroupCount] = {0, 0, 0, 0}, least[kGroupCount] = {255, 255, 255, 765};
        if (Groups & 7u) RowChannelExtremes(wide, px, rows.width, most, least);
        if (Tracks(Groups, 3)) RowSumExtremes(wide, px, rows.width, &most[3], &least[3]);
        for (int g = 0; g < kGroupCount; ++g) {
            if (!Tracks(Groups, g)) continue;
            ExtremeGroup& f = found[g];
            if (Maxima && most[g] > f.max)
                f = {FirstWith(px, rows.width, g, most[g]), y, most[g], f.minX, f.minY, f.min};
            if (least[g] < f.min) f = {f.maxX, f.maxY, f.max, FirstWith(px, rows.width, g, least[g]), y, least[g]};
        }
    }
}

using ScanFn = void (*)(const PictureReader&, int32_t, ExtremeGroup*);

// Index: groups (0..15) + 16 when maxima are found too.
template <size_t... I>
constexpr std::array<ScanFn, sizeof...(I)> ScanTable(std::index_sequence<I...>) {
    return {Scan<I % 16, (I >= 16)>...};
}
constexpr auto kScans = ScanTable(std::make_index_sequence<32>());

// A search under way: the best so far of each group, stored at the end.
struct ExtremeScan {
    explicit ExtremeScan(ExtremeSearch s) : search(s), scan(kScans[(s.groups & kAllGroups) + (s.maxima ? 16 : 0)]) {
        for (int g = 0; g < kGroupCount; ++g) found[g] = NothingFound(g);
    }
    void Rows(const PictureReader& rows, int32_t first) { scan(rows, first, found); }
    void StoreInto(MinMaxRecord* record) const {
        for (int g = 0; g < kGroupCount; ++g)
            if (Tracks(search.groups, g)) Store(GroupOf(record, g), found[g], search.maxima);
    }

    ExtremeSearch search;
    ScanFn scan;
    ExtremeGroup found[kGroupCount];
};

}  // namespace

void StoreNothingFound(MinMaxRecord* record, ExtremeSearch search) {
    for (int g = 0; g < kGroupCount; ++g)
        if (Tracks(search.groups, g)) Store(GroupOf(record, g), NothingFound(g), search.maxima);
}

void ScanExtremes(const PictureReader& picture, ExtremeSearch search, MinMaxRecord* record) {
    ExtremeScan scan(search);
    scan.Rows(picture, 0);
    scan.StoreInto(record);
}

bool FindExtremes(MinMaxRecord* record, REALpicture picture, ExtremeSearch search) {
    // A band at a time; nothing is stored until the last band is in.
    ExtremeScan scan(search);
    if (!ReadEachBand(picture, [&](const PictureReader& rows, int32_t y) { scan.Rows(rows, y); })) {
        StoreNothingFound(record, search);
        return false;
    }
    scan.StoreInto(record);
    return true;
}
