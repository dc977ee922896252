// PaletteKRV's methods and factories, and the host's new picture of the
// depth its count asks; no pixels.
#include "picture/palette/palette_class.h"

#include "host/host_services.h"
#include "picture/palette/palette.h"

namespace {

PaletteRecord* RecordOf(REALobject palette) {
    return palette ? InstanceRecord<PaletteRecord>(PaletteClass, palette) : nullptr;
}

// A constructed instance (Count 256) with the fill applied to its entries.
REALobject NewFilledPalette(void (*fill)(PaletteRecord*)) {
    REALobject palette = REALnewInstance("PaletteKRV");
    if (palette && fill) fill(RecordOf(palette));
    return palette;
}

}  // namespace

void PaletteConstructor(REALobject palette) {
    if (PaletteRecord* record = RecordOf(palette)) InitPalette(record);
}

// A palette owns nothing beyond its record.
void PaletteDestructor(REALobject) {}

uint32_t GetPalColor(REALobject palette, int32_t i) {
    const PaletteRecord* record = RecordOf(palette);
    return record ? PaletteColor(*record, i) : 0;
}

void SetPalColor(REALobject palette, int32_t i, uint32_t color) {
    if (PaletteRecord* record = RecordOf(palette)) SetPaletteColor(record, i, color);
}

// A view, not a copy: valid only while the palette lives.
REALmemoryBlock GetMemBlock(REALobject palette) {
    PaletteRecord* record = RecordOf(palette);
    return record ? REALPtrToMemoryBlock(record->entries) : nullptr;
}

int32_t CountColors(REALobject palette) {
    const PaletteRecord* record = RecordOf(palette);
    return record ? CountDistinctColors(*record) : 0;
}

// The palette's colours do not go to the picture; only its depth follows Count.
REALpicture NewPalPicture(REALobject palette, int32_t width, int32_t height) {
    const PaletteRecord* record = RecordOf(palette);
    const int32_t depth = record ? PaletteDepth(record->count) : 0;
    return depth ? REALNewPicture(width, height, depth) : nullptr;
}

REALobject NewGrayPalette() { return NewFilledPalette(FillGreyRamp); }
REALobject NewWebPalette() { return NewFilledPalette(FillWebCube); }
REALobject NewRedPalette() { return NewFilledPalette(FillRedRamp); }
REALobject NewGreenPalette() { return NewFilledPalette(FillGreenRamp); }
REALobject NewBluePalette() { return NewFilledPalette(FillBlueRamp); }
REALobject NewSystemPalette() { return nullptr; }
REALobject NewWindowsPalette() { return NewFilledPalette(FillWindowsColors); }
REALobject NewPalmPalette() { return NewFilledPalette(FillPalmColors); }

REALobject NewRBPalette(int32_t count) {
    REALobject palette = NewFilledPalette(nullptr);
    if (palette) RecordOf(palette)->count = count;   // stored unchanged
    return palette;
}
