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
void PaletteClose(REALobject) {}

uint32_t GetPaletteCol(REALobject palette, int32_t i) {
    const PaletteRecord* record = RecordOf(palette);
    return record ? PaletteColor(*record, i) : 0;
}

void SetPaletteCol(REALobject palette, int32_t i, uint32_t color) {
    if (PaletteRecord* record = RecordOf(palette)) SetPaletteColor(record, i, color);
}

// A view, not a copy: valid only while the palette lives.
REALmemoryBlock PaletteMem(REALobject palette) {
    PaletteRecord* record = RecordOf(palette);
    return record ? REALPtrToMemoryBlock(record->entries) : nullptr;
}

int32_t PaletteCountColors(REALobject palette) {
    const PaletteRecord* record = RecordOf(palette);
    return record ? CountDistinctColors(*record) : 0;
}

// The palette's colours do not go to the picture; only its depth follows Count.
REALpicture PaletteNewPicture(REALobject palette, int32_t width, int32_t height) {
    const PaletteRecord* record = RecordOf(palette);
    const int32_t depth = record ? PaletteDepth(record->count) : 0;
    return depth ? REALNewPicture(width, height, depth) : nullptr;
}

REALobject NewGrayPaletteKRV() { return NewFilledPalette(FillGreyRamp); }
REALobject NewWebPaletteKRV() { return NewFilledPalette(FillWebCube); }
REALobject NewRedPaletteKRV() { return NewFilledPalette(FillRedRamp); }
REALobject NewGreenPaletteKRV() { return NewFilledPalette(FillGreenRamp); }
REALobject NewBluePaletteKRV() { return NewFilledPalette(FillBlueRamp); }
REALobject NewSystemPaletteKRV() { return nullptr; }
REALobject NewWindowsPaletteKRV() { return NewFilledPalette(FillWindowsColors); }
REALobject NewPalmPaletteKRV() { return NewFilledPalette(FillPalmColors); }

REALobject NewPaletteKRV(int32_t count) {
    REALobject palette = NewFilledPalette(nullptr);
    if (palette) RecordOf(palette)->count = count;   // stored unchanged
    return palette;
}
