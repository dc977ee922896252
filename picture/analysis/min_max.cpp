// The min/max search over reader rows or words: each row's extremes in
// lanes (AVX2 blocks in min_max_avx2.cpp), then the plain scan of a row that
// beats the best for its first pixel.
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

__m128i Load(const uint32_t* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }

// 16 words a step, per byte as the 48-byte blocks do; the top bytes are
// folded into no channel.
int32_t ChannelWordsSse2(const uint32_t* words, int32_t n, int32_t* most, int32_t* least) {
    if (n < 16) return 0;
    __m128i hi0 = _mm_setzero_si128(), hi1 = hi0, lo0 = _mm_set1_epi8(-1), lo1 = lo0;
    int32_t i = 0;
    for (; i + 16 <= n; i += 16) {
        const __m128i v0 = Load(words + i), v1 = Load(words + i + 4), v2 = Load(words + i + 8),
                      v3 = Load(words + i + 12);
        hi0 = _mm_max_epu8(hi0, _mm_max_epu8(v0, v1));
        lo0 = _mm_min_epu8(lo0, _mm_min_epu8(v0, v1));
        hi1 = _mm_max_epu8(hi1, _mm_max_epu8(v2, v3));
        lo1 = _mm_min_epu8(lo1, _mm_min_epu8(v2, v3));
    }
    alignas(16) uint8_t hiBytes[16], loBytes[16];
    _mm_store_si128(reinterpret_cast<__m128i*>(hiBytes), _mm_max_epu8(hi0, hi1));
    _mm_store_si128(reinterpret_cast<__m128i*>(loBytes), _mm_min_epu8(lo0, lo1));
    min_max::FoldWordChannels(hiBytes, loBytes, 16, most, least);
    return i;
}

// Each word's (B, R) pair added by a multiply-add and G beside it, then
// two steps' sums packed into 16-bit lanes.
int32_t SumWordsSse2(const uint32_t* words, int32_t n, int32_t* most, int32_t* least) {
    if (n < 8) return 0;
    const __m128i pairs = _mm_set1_epi32(0x00FF00FF), low = _mm_set1_epi32(0xFF), ones = _mm_set1_epi16(1);
    __m128i top = _mm_setzero_si128(), bottom = _mm_set1_epi16(765);
    int32_t i = 0;
    for (; i + 8 <= n; i += 8) {
        __m128i sums[2];
        for (int h = 0; h < 2; ++h) {
            const __m128i w = Load(words + i + 4 * h);
            sums[h] =
                _mm_add_epi32(_mm_madd_epi16(_mm_and_si128(w, pairs), ones), _mm_and_si128(_mm_srli_epi32(w, 8), low));
        }
        const __m128i packed = _mm_packs_epi32(sums[0], sums[1]);
        top = _mm_max_epi16(top, packed);
        bottom = _mm_min_epi16(bottom, packed);
    }
    const int32_t hi = min_max::WordsMax(top), lo = min_max::WordsMin(bottom);
    *most = hi > *most ? hi : *most;
    *least = lo < *least ? lo : *least;
    return i;
}

const LevelPath<min_max::RowBlocks> kRowPaths[] = {
    {Level::Avx2, {min_max::ChannelBlocksAvx2, min_max::SumBlocksAvx2}},
    {Level::Sse2, {ChannelBlocksSse2, SumBlocksSse2}},
};

const LevelPath<min_max::WordBlocks> kWordPaths[] = {
    {Level::Avx2, {min_max::ChannelWordsAvx2, min_max::SumWordsAvx2}},
    {Level::Sse2, {ChannelWordsSse2, SumWordsSse2}},
};

min_max::RowBlocks WidestBlocks(const PictureReader&) { return ChoosePath(kRowPaths); }
min_max::WordBlocks WidestBlocks(const PictureWords&) { return ChoosePath(kWordPaths); }
const uint8_t* RowOf(const PictureReader& rows, int32_t y) { return ReaderRow(rows, y); }
const uint32_t* RowOf(const PictureWords& rows, int32_t y) { return WordsRow(rows, y); }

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

// The same over a row of words.
void RowChannelExtremes(const min_max::WordBlocks& wide, const uint32_t* words, int32_t width, int32_t* most,
                        int32_t* least) {
    for (int ch = 0; ch < 3; ++ch) {
        most[ch] = 0;
        least[ch] = 255;
    }
    int32_t i = wide.channels(words, width, most, least);
    i += ChannelWordsSse2(words + i, width - i, most, least);
    for (; i < width; ++i)
        for (int ch = 0; ch < 3; ++ch) {
            const int32_t v = int32_t(words[i] >> (16 - 8 * ch) & 255);
            most[ch] = v > most[ch] ? v : most[ch];
            least[ch] = v < least[ch] ? v : least[ch];
        }
}

int32_t WordSum(uint32_t w) { return int32_t((w >> 16 & 255) + (w >> 8 & 255) + (w & 255)); }

void RowSumExtremes(const min_max::WordBlocks& wide, const uint32_t* words, int32_t width, int32_t* most,
                    int32_t* least) {
    int32_t hi = 0, lo = 765;
    int32_t i = wide.sums(words, width, &hi, &lo);
    i += SumWordsSse2(words + i, width - i, &hi, &lo);
    for (; i < width; ++i) {
        const int32_t v = WordSum(words[i]);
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

int32_t FirstWith(const uint32_t* words, int32_t width, int g, int32_t value) {
    for (int32_t x = 0; x < width; ++x) {
        const int32_t v = g == 3 ? WordSum(words[x]) : int32_t(words[x] >> (16 - 8 * g) & 255);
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
template <class View, unsigned Groups, bool Maxima>
void Scan(const View& rows, int32_t first, ExtremeGroup* found) {
    const auto wide = WidestBlocks(rows);
    for (int32_t r = 0; r < rows.height; ++r) {
        const auto px = RowOf(rows, r);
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

template <class View>
using ScanFn = void (*)(const View&, int32_t, ExtremeGroup*);

// Index: groups (0..15) + 16 when maxima are found too.
template <class View, size_t... I>
constexpr std::array<ScanFn<View>, sizeof...(I)> ScanTable(std::index_sequence<I...>) {
    return {Scan<View, I % 16, (I >= 16)>...};
}
template <class View>
constexpr auto kScans = ScanTable<View>(std::make_index_sequence<32>());

// A search under way: the best so far of each group, stored at the end.
struct ExtremeScan {
    explicit ExtremeScan(ExtremeSearch s) : search(s), scan((s.groups & kAllGroups) + (s.maxima ? 16 : 0)) {
        for (int g = 0; g < kGroupCount; ++g) found[g] = NothingFound(g);
    }
    template <class View>
    void Rows(const View& rows, int32_t first) {
        kScans<View>[scan](rows, first, found);
    }
    void StoreInto(MinMaxRecord* record) const {
        for (int g = 0; g < kGroupCount; ++g)
            if (Tracks(search.groups, g)) Store(GroupOf(record, g), found[g], search.maxima);
    }

    ExtremeSearch search;
    unsigned scan;  // the index into kScans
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

void ScanExtremes(const PictureWords& picture, ExtremeSearch search, MinMaxRecord* record) {
    ExtremeScan scan(search);
    scan.Rows(picture, 0);
    scan.StoreInto(record);
}

bool FindExtremes(MinMaxRecord* record, REALpicture picture, ExtremeSearch search) {
    // A band at a time; nothing is stored until the last band is in.
    ExtremeScan scan(search);
    if (!ReadEachWordBand(picture, [&](const PictureWords& rows, int32_t y) { scan.Rows(rows, y); })) {
        StoreNothingFound(record, search);
        return false;
    }
    scan.StoreInto(record);
    return true;
}
