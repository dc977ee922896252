// PaletteKRV's methods and factories, and the host's new picture of the
// depth its count asks; no pixels.
#include "picture/palette/palette_class.h"

#include "host/host_services.h"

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

void PaletteConstructor(PaletteRecord& palette) { InitPalette(&palette); }

// A palette owns nothing beyond its record.
void PaletteClose(PaletteRecord&) {}

uint32_t GetPaletteCol(PaletteRecord& palette, int32_t i) { return PaletteColor(palette, i); }

void SetPaletteCol(PaletteRecord& palette, int32_t i, uint32_t color) { SetPaletteColor(&palette, i, color); }

// A view, not a copy: valid only while the palette lives.
REALmemoryBlock PaletteMem(PaletteRecord& palette) { return REALPtrToMemoryBlock(palette.entries); }

int32_t PaletteCountColors(PaletteRecord& palette) { return CountDistinctColors(palette); }

// The palette's colours do not go to the picture; only its depth follows Count.
REALpicture PaletteNewPicture(PaletteRecord& palette, int32_t width, int32_t height) {
    const int32_t depth = PaletteDepth(palette.count);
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
    if (palette) RecordOf(palette)->count = count;  // stored unchanged
    return palette;
}
