// Palettes: the record and the fixed tables the factories fill; no pixels.
#include "picture/palette/palette.h"

#include <algorithm>
#include <iterator>

namespace {

// Packs the channels as 0xRRGGBB without masking, so each argument must be 0..255; a larger one
// would spill into the channel above it.
constexpr uint32_t Rgb(uint32_t r, uint32_t g, uint32_t b) { return (r << 16) | (g << 8) | b; }

// Every entry i is i times one channel step: 0x010101 for grey.
void FillRamp(PaletteRecord* palette, uint32_t step) {
    // The largest product is 255 * 0x010101 = 0xFFFFFF, so no channel carries into the next and
    // the top byte stays zero.
    for (uint32_t i = 0; i < kPaletteEntries; ++i) palette->entries[i] = i * step;
}

// The fixed table of the Windows palette, 256 distinct colours.
const uint32_t kWindowsColors[kPaletteEntries] = {
    0xFFFFFF, 0x808080, 0x800000, 0x808000, 0x008000, 0x008080, 0x000080, 0x800080,  // 0..7
    0x808040, 0x004040, 0x0080FF, 0x004080, 0x4000FF, 0x804000, 0xC0C0C0, 0xFF0000,  // 8..15
    0xFFFF00, 0x00FF00, 0x00FFFF, 0x0000FF, 0xFF00FF, 0xFFFF80, 0x00FF80, 0x80FFFF,  // 16..23
    0x8080FF, 0xFF0080, 0xFF8040, 0xC0DCC0, 0xA6CAF0, 0xA4C8F0, 0x939393, 0x9D9D9D,  // 24..31
    0xA7A7A7, 0xB0B0B0, 0xBABABA, 0xC4C4C4, 0xCECECE, 0xD7D7D7, 0xE1E1E1, 0xEBEBEB,  // 32..39
    0xF5F5F5, 0x031303, 0x062706, 0x093A09, 0x0C4E0C, 0x0F620F, 0x127512, 0x158915,  // 40..47
    0x189C18, 0x1BB01B, 0x1EC41E, 0x21D721, 0x24EB24, 0x38FF38, 0x49FF49, 0x59FF59,  // 48..55
    0x6AFF6A, 0x7AFF7A, 0x8BFF8B, 0x9BFF9B, 0xACFFAC, 0xBCFFBC, 0xCDFFCD, 0xDDFFDD,  // 56..63
    0xEEFFEE, 0x030313, 0x060627, 0x09093A, 0x0C0C4E, 0x0F0F62, 0x121275, 0x151589,  // 64..71
    0x18189C, 0x1B1BB0, 0x1E1EC4, 0x2121D7, 0x2424EB, 0x3838FF, 0x4949FF, 0x5959FF,  // 72..79
    0x6A6AFF, 0x7A7AFF, 0x8B8BFF, 0x9B9BFF, 0xACACFF, 0xBCBCFF, 0xCDCDFF, 0xDDDDFF,  // 80..87
    0xEEEEFF, 0x131303, 0x272706, 0x3A3A09, 0x4E4E0C, 0x62620F, 0x757512, 0x898915,  // 88..95
    0x9C9C18, 0xB0B01B, 0xC4C41E, 0xD7D721, 0xEBEB24, 0xFFFF38, 0xFFFF49, 0xFFFF59,  // 96..103
    0xFFFF6A, 0xFFFF7A, 0xFFFF8B, 0xFFFF9B, 0xFFFFAC, 0xFFFFBC, 0xFFFFCD, 0xFFFFDD,  // 104..111
    0xFFFFEE, 0x0D0313, 0x1B0627, 0x29093A, 0x370C4E, 0x450F62, 0x531275, 0x601589,  // 112..119
    0x6E189C, 0x7C1BB0, 0x8A1EC4, 0x9821D7, 0xA624EB, 0xB938FF, 0xBF49FF, 0xC559FF,  // 120..127
    0xCB6AFF, 0xD07AFF, 0xD68BFF, 0xDC9BFF, 0xE2ACFF, 0xE7BCFF, 0xEDCDFF, 0xF3DDFF,  // 128..135
    0xF9EEFF, 0x031313, 0x062727, 0x093A3A, 0x0C4E4E, 0x0F6262, 0x127575, 0x158989,  // 136..143
    0x189C9C, 0x1BB0B0, 0x1EC4C4, 0x21D7D7, 0x24EBEB, 0x38FFFF, 0x49FFFF, 0x59FFFF,  // 144..151
    0x6AFFFF, 0x7AFFFF, 0x8BFFFF, 0x9BFFFF, 0xACFFFF, 0xBCFFFF, 0xCDFFFF, 0xDDFFFF,  // 152..159
    0xEEFFFF, 0x120A03, 0x241506, 0x372009, 0x492B0C, 0x5C350F, 0x6E4012, 0x814B15,  // 160..167
    0x935618, 0xA6601B, 0xB86B1E, 0xCB7621, 0xDD8124, 0xF19438, 0xF29D49, 0xF3A659,  // 168..175
    0xF4AF6A, 0xF5B87A, 0xF6C18B, 0xF8C99B, 0xF9D2AC, 0xFADBBC, 0xFBE4CD, 0xFCEDDD,  // 176..183
    0xFDF6EE, 0x130303, 0x270606, 0x3A0909, 0x4E0C0C, 0x620F0F, 0x751212, 0x891515,  // 184..191
    0x9C1818, 0xB01B1B, 0xC41E1E, 0xD72121, 0xEB2424, 0xFF3838, 0xFF4949, 0xFF5959,  // 192..199
    0xFF6A6A, 0xFF7A7A, 0xFF8B8B, 0xFF9B9B, 0xFFACAC, 0xFFBCBC, 0xFFCDCD, 0xFFDDDD,  // 200..207
    0xFFEEEE, 0x120C08, 0x251810, 0x382419, 0x4A3021, 0x5D3C29, 0x704832, 0x82543A,  // 208..215
    0x956042, 0xA86C4B, 0xBA7853, 0xCD845B, 0xE2986F, 0xE4A17B, 0xE7A987, 0xE9B293,  // 216..223
    0xEBBA9F, 0xEEC3AB, 0xF0CBB7, 0xF3D4C3, 0xF5DCCF, 0xF7E5DB, 0xFAEDE7, 0xFCF6F3,  // 224..231
    0x121418, 0x242830, 0x363C48, 0x485060, 0x757D8E, 0x9197A5, 0xACB1BB, 0xC8CBD2,  // 232..239
    0xE3E5E8, 0x10140F, 0x21281E, 0x323C2D, 0x42503C, 0x53644B, 0x7D8E75, 0x97A591,  // 240..247
    0xB1BBAC, 0xCBD2C8, 0xE5E8E3, 0x0B0404, 0x72837C, 0xFFFBF0, 0xA0A0A4, 0x000000,  // 248..255
};

// Palm entries 215..229, after the 215 cube colours; 230..255 are black.
const uint32_t kPalmExtras[] = {
    Rgb(17, 17, 17),    Rgb(34, 34, 34),    Rgb(68, 68, 68),    Rgb(85, 85, 85),    Rgb(119, 119, 119),
    Rgb(136, 136, 136), Rgb(170, 170, 170), Rgb(187, 187, 187), Rgb(221, 221, 221), Rgb(238, 238, 238),
    Rgb(204, 204, 204), Rgb(136, 0, 0),     Rgb(136, 0, 136),   Rgb(0, 136, 0),     Rgb(0, 136, 136),
};
// Both the cube loop's bound and the index where the extras begin, so the two parts meet without a
// gap or overlap.
constexpr int32_t kPalmCubeEntries = 215;

}  // namespace

// The fills leave count alone, so a palette keeps 256 from here even when the web cube writes only
// 216 entries. NewPaletteKRV overwrites count afterwards.
void InitPalette(PaletteRecord* palette) {
    palette->count = kPaletteEntries;
    palette->reserved = -1;
}

// The step decides which channels receive i: entry 200 is 0xC8C8C8 here and 0xC80000 in the red
// ramp.
void FillGreyRamp(PaletteRecord* p) { FillRamp(p, 0x010101); }
void FillRedRamp(PaletteRecord* p) { FillRamp(p, 0x010000); }
void FillGreenRamp(PaletteRecord* p) { FillRamp(p, 0x000100); }
void FillBlueRamp(PaletteRecord* p) { FillRamp(p, 0x000001); }

// The 6 x 6 x 6 cube from white at entry 0 to black at 215, blue fastest.
void FillWebCube(PaletteRecord* palette) {
    // Counting down from 215 turns the rising loops into a falling table. For r = 1, g = 2, b = 3
    // the index is 215 - 51 = 164 and the colour 0x336699. Entries 216..255 keep what they held.
    for (uint32_t r = 0; r < 6; ++r)
        for (uint32_t g = 0; g < 6; ++g)
            for (uint32_t b = 0; b < 6; ++b) palette->entries[215 - (36 * r + 6 * g + b)] = Rgb(51 * r, 51 * g, 51 * b);
}

void FillWindowsColors(PaletteRecord* palette) {
    // Both arrays are sized by kPaletteEntries, so the copy replaces every entry and cannot
    // overrun.
    std::copy(std::begin(kWindowsColors), std::end(kWindowsColors), palette->entries);
}

// Cube levels descend from 255 in steps of 51; green changes fastest, then
// blue within a half (levels 0-2, then 3-5), then red.  The cube's black, which
// would be entry 215, gives way to the extras.
void FillPalmColors(PaletteRecord* palette) {
    // Takes 0..5, giving 255 down to 0; a larger l would wrap, as the arithmetic is unsigned.
    auto level = [](uint32_t l) { return 255 - 51 * l; };
    for (int32_t i = 0; i < kPalmCubeEntries; ++i) {
        // A half is 6 reds * 3 blues * 6 greens = 108 entries. Entry 130 has half 1, red 1, blue 0
        // and green 4, so its blue level is 3 and its colour Rgb(204, 51, 102).
        const uint32_t half = i / 108, red = i % 108 / 18, blue = i % 18 / 6, green = i % 6;
        palette->entries[i] = Rgb(level(red), level(green), level(3 * half + blue));
    }
    // std::copy returns the position after the last extra, entry 230, so the fill below starts
    // there and leaves no old colours behind.
    uint32_t* rest = std::copy(std::begin(kPalmExtras), std::end(kPalmExtras), palette->entries + kPalmCubeEntries);
    std::fill(rest, palette->entries + kPaletteEntries, 0u);
}

// The unsigned cast gives negative indexes a defined result: -1 reads entry 255, and 256 reads
// entry 0. Count plays no part.
uint32_t PaletteColor(const PaletteRecord& palette, int32_t i) {
    return palette.entries[static_cast<uint32_t>(i) & 0xFF];
}

// Stores all 32 bits, top byte included, and accepts an index at or beyond Count without raising
// Count.
void SetPaletteColor(PaletteRecord* palette, int32_t i, uint32_t color) {
    palette->entries[static_cast<uint32_t>(i) & 0xFF] = color;
}

int32_t CountDistinctColors(const PaletteRecord& palette) {
    const int32_t n = palette.count;
    // Also keeps a negative count away from the copy below, where it would form an invalid range.
    if (n <= 1) return n;
    // Only 256 entries exist; a larger Count counts among them.
    const int32_t used = std::min(n, kPaletteEntries);
    // A local copy, because sorting in place would reorder the palette's own entries.
    uint32_t sorted[kPaletteEntries];
    std::copy(palette.entries, palette.entries + used, sorted);
    // std::unique drops only adjacent repeats, so equal values must be brought together first: 5,
    // 3, 5 sorts to 3, 5, 5 and counts as 2.
    std::sort(sorted, sorted + used);
    return static_cast<int32_t>(std::unique(sorted, sorted + used) - sorted);
}

// Picks the smallest of 1, 2, 4 and 8 bits whose range holds count: 16 gives 4, 17 gives 8.
// PaletteNewPicture turns the 0 into nil.
int32_t PaletteDepth(int32_t count) {
    if (count < 1 || count > 256) return 0;
    // The tests run from the largest bound down, each relying on those before it, so their order
    // matters.
    if (count > 16) return 8;
    if (count > 4) return 4;
    if (count > 2) return 2;
    return 1;
}
