// Palettes: a table of 256 colours and a count, and the fixed palettes the
// factories fill it with.  No pixels are touched here.
#pragma once

#include <stdint.h>

constexpr int32_t kPaletteEntries = 256;

// The instance record of PaletteKRV.  Entry i is a REALbasic color, stored
// at byte 4 * i of the table in the machine's byte order.
struct PaletteRecord {
    int32_t count;  // the "Count" property
    int32_t reserved;  // -1 from the constructor; nothing reads it
    uint32_t entries[kPaletteEntries];
};
static_assert(sizeof(PaletteRecord) == 1032, "count, reserved word, 1024-byte table");

// What the constructor sets; the entries stay as the host made them.
void InitPalette(PaletteRecord* palette);

// The factories' fills; each writes only the entries it names.
void FillGreyRamp(PaletteRecord* palette);
void FillRedRamp(PaletteRecord* palette);
void FillGreenRamp(PaletteRecord* palette);
void FillBlueRamp(PaletteRecord* palette);
void FillWebCube(PaletteRecord* palette);  // entries 0..215
void FillWindowsColors(PaletteRecord* palette);
void FillPalmColors(PaletteRecord* palette);

// Entry (i mod 256): the low eight bits of i pick it, so no index is out of range.
uint32_t PaletteColor(const PaletteRecord& palette, int32_t i);
void SetPaletteColor(PaletteRecord* palette, int32_t i, uint32_t color);

// Distinct whole 32-bit values among entries 0..Count-1, never reading past
// the 256 entries; a Count of 1 or less is returned unchanged.
int32_t CountDistinctColors(const PaletteRecord& palette);

// The bit depth of a picture for this many colours, or 0 when there is none
// (Count of 0 or less, or above 256).
int32_t PaletteDepth(int32_t count);
