// PaletteKRV: the registered class over the palette record, and its factories.
#pragma once

#include "host/rb_plugin.h"

// Defined with the registration tables; the host keeps the record offset in it.
extern REALclassDefinition PaletteClass;

void PaletteConstructor(REALobject palette);
void PaletteClose(REALobject palette);
uint32_t GetPaletteCol(REALobject palette, int32_t i);
void SetPaletteCol(REALobject palette, int32_t i, uint32_t color);
REALmemoryBlock PaletteMem(REALobject palette);
int32_t PaletteCountColors(REALobject palette);
REALpicture PaletteNewPicture(REALobject palette, int32_t width, int32_t height);

// Factories: a new palette with one reference for the caller, or nil.
REALobject NewGrayPaletteKRV();
REALobject NewWebPaletteKRV();
REALobject NewRedPaletteKRV();
REALobject NewGreenPaletteKRV();
REALobject NewBluePaletteKRV();
REALobject NewSystemPaletteKRV();   // this platform has none: nil
REALobject NewWindowsPaletteKRV();
REALobject NewPalmPaletteKRV();
REALobject NewPaletteKRV(int32_t count);
