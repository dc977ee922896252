// PaletteKRV: the registered class over the palette record, and its factories.
#pragma once

#include "host/rb_plugin.h"

// Defined with the registration tables; the host keeps the record offset in it.
extern REALclassDefinition PaletteClass;

void PaletteConstructor(REALobject palette);
void PaletteDestructor(REALobject palette);
uint32_t GetPalColor(REALobject palette, int32_t i);
void SetPalColor(REALobject palette, int32_t i, uint32_t color);
REALmemoryBlock GetMemBlock(REALobject palette);
int32_t CountColors(REALobject palette);
REALpicture NewPalPicture(REALobject palette, int32_t width, int32_t height);

// Factories: a new palette with one reference for the caller, or nil.
REALobject NewGrayPalette();
REALobject NewWebPalette();
REALobject NewRedPalette();
REALobject NewGreenPalette();
REALobject NewBluePalette();
REALobject NewSystemPalette();   // this platform has none: nil
REALobject NewWindowsPalette();
REALobject NewPalmPalette();
REALobject NewRBPalette(int32_t count);
