#include "picture/analysis/min_max.h"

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

// The pass for one choice of groups, fixed at compile time so the inner loop
// carries no tests of what to track.
template <unsigned Groups, bool Maxima>
void Scan(const PictureReader& picture, MinMaxRecord* record) {
    ExtremeGroup found[kGroupCount];
    for (int g = 0; g < kGroupCount; ++g) found[g] = NothingFound(g);

    // Strict comparisons keep the first pixel in scan order among equals.
    for (int32_t y = 0; y < picture.height; ++y) {
        const uint8_t* px = ReaderRow(picture, y);
        for (int32_t x = 0; x < picture.width; ++x, px += 3) {
            const int32_t value[kGroupCount] = {px[0], px[1], px[2], px[0] + px[1] + px[2]};
            for (int g = 0; g < kGroupCount; ++g) {
                if (!Tracks(Groups, g)) continue;
                ExtremeGroup& f = found[g];
                if (Maxima && value[g] > f.max) f = {x, y, value[g], f.minX, f.minY, f.min};
                if (value[g] < f.min) f = {f.maxX, f.maxY, f.max, x, y, value[g]};
            }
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
