// The min/max search: each row's extremes with SSE2 minimums and maximums,
// then the plain scan of a row that beats the best for its first pixel.
#include "picture/analysis/min_max.h"

#include <emmintrin.h>

#include <array>
#include <utility>

namespace {

constexpr int kGroupCount = 4;   // red, green, blue, sum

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

// The largest and smallest red, green and blue of one row of `width` pixels.
void RowChannelExtremes(const uint8_t* px, int32_t width, int32_t* most, int32_t* least) {
    const int32_t bytes = 3 * width;
    int32_t b = 0;
    for (int ch = 0; ch < 3; ++ch) {
        most[ch] = 0;
        least[ch] = 255;
    }
    if (bytes >= 48) {
        // 48 bytes are 16 whole pixels: byte j of a block is channel j % 3.
        __m128i hi[3], lo[3];
        for (int r = 0; r < 3; ++r) {
            hi[r] = _mm_setzero_si128();
            lo[r] = _mm_set1_epi8(-1);
        }
        for (; b + 48 <= bytes; b += 48)
            for (int r = 0; r < 3; ++r) {
                const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(px + b + 16 * r));
                hi[r] = _mm_max_epu8(hi[r], v);
                lo[r] = _mm_min_epu8(lo[r], v);
            }
        alignas(16) uint8_t hiBytes[48], loBytes[48];
        for (int r = 0; r < 3; ++r) {
            _mm_store_si128(reinterpret_cast<__m128i*>(hiBytes + 16 * r), hi[r]);
            _mm_store_si128(reinterpret_cast<__m128i*>(loBytes + 16 * r), lo[r]);
        }
        for (int j = 0; j < 48; ++j) {
            if (hiBytes[j] > most[j % 3]) most[j % 3] = hiBytes[j];
            if (loBytes[j] < least[j % 3]) least[j % 3] = loBytes[j];
        }
    }
    for (; b < bytes; b += 3)
        for (int ch = 0; ch < 3; ++ch) {
            const int32_t v = px[b + ch];
            most[ch] = v > most[ch] ? v : most[ch];
            least[ch] = v < least[ch] ? v : least[ch];
        }
}

// The largest and smallest red + green + blue of one row.
void RowSumExtremes(const uint8_t* px, int32_t width, int32_t* most, int32_t* least) {
    int32_t hi = 0, lo = 765;
    for (int32_t x = 0; x < width; ++x, px += 3) {
        const int32_t v = px[0] + px[1] + px[2];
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
template <unsigned Groups, bool Maxima>
void Scan(const PictureReader& picture, MinMaxRecord* record) {
    ExtremeGroup found[kGroupCount];
    for (int g = 0; g < kGroupCount; ++g) found[g] = NothingFound(g);

    for (int32_t y = 0; y < picture.height; ++y) {
        const uint8_t* px = ReaderRow(picture, y);
        int32_t most[kGroupCount] = {0, 0, 0, 0}, least[kGroupCount] = {255, 255, 255, 765};
        if (Groups & 7u) RowChannelExtremes(px, picture.width, most, least);
        if (Tracks(Groups, 3)) RowSumExtremes(px, picture.width, &most[3], &least[3]);
        for (int g = 0; g < kGroupCount; ++g) {
            if (!Tracks(Groups, g)) continue;
            ExtremeGroup& f = found[g];
            if (Maxima && most[g] > f.max) f = {FirstWith(px, picture.width, g, most[g]), y, most[g], f.minX, f.minY, f.min};
            if (least[g] < f.min) f = {f.maxX, f.maxY, f.max, FirstWith(px, picture.width, g, least[g]), y, least[g]};
        }
    }
    for (int g = 0; g < kGroupCount; ++g)
        if (Tracks(Groups, g)) Store(GroupOf(record, g), found[g], Maxima);
}

using ScanFn = void (*)(const PictureReader&, MinMaxRecord*);

// Index: groups (0..15) + 16 when maxima are found too.
template <size_t... I>
constexpr std::array<ScanFn, sizeof...(I)> ScanTable(std::index_sequence<I...>) {
    return {Scan<I % 16, (I >= 16)>...};
}
constexpr auto kScans = ScanTable(std::make_index_sequence<32>());

}  // namespace

void StoreNothingFound(MinMaxRecord* record, ExtremeSearch search) {
    for (int g = 0; g < kGroupCount; ++g)
        if (Tracks(search.groups, g)) Store(GroupOf(record, g), NothingFound(g), search.maxima);
}

void ScanExtremes(const PictureReader& picture, ExtremeSearch search, MinMaxRecord* record) {
    kScans[(search.groups & kAllGroups) + (search.maxima ? 16 : 0)](picture, record);
}

bool FindExtremes(MinMaxRecord* record, REALpicture picture, ExtremeSearch search) {
    PictureReader reader;
    if (!GetPictureReader(&reader, picture)) {
        StoreNothingFound(record, search);
        return false;
    }
    ScanExtremes(reader, search, record);
    ClosePictureReader(&reader);
    return true;
}
