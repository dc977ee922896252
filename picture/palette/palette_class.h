// PaletteKRV: the registered class over the palette record, and its factories.
#pragma once

#include "host/rb_plugin.h"
#include "picture/palette/palette.h"

// Defined with the registration tables; the host keeps the record offset in it.
extern REALclassDefinition PaletteClass;

// Members, written against the instance record.
void PaletteConstructor(PaletteRecord& palette);
void PaletteClose(PaletteRecord& palette);
uint32_t GetPaletteCol(PaletteRecord& palette, int32_t i);
void SetPaletteCol(PaletteRecord& palette, int32_t i, uint32_t color);
REALmemoryBlock PaletteMem(PaletteRecord& palette);
int32_t PaletteCountColors(PaletteRecord& palette);
REALpicture PaletteNewPicture(PaletteRecord& palette, int32_t width, int32_t height);

// Factories: a new palette with one reference for the caller, or nil.
REALobject NewGrayPaletteKRV();
REALobject NewWebPaletteKRV();
REALobject NewRedPaletteKRV();
REALobject NewGreenPaletteKRV();
REALobject NewBluePaletteKRV();
REALobject NewSystemPaletteKRV();  // this platform has none: nil
REALobject NewWindowsPaletteKRV();
REALobject NewPalmPaletteKRV();
REALobject NewPaletteKRV(int32_t count);
