// Picture storage facts, and the methods that concern other platforms' picture
// storage: registered so that code naming them compiles and runs, answering
// nil, 0 or nothing here.
#pragma once

#include "host/rb_plugin.h"

int32_t DataTypeKRV(REALpicture picture);
int32_t DataHandleKRV(REALpicture picture);
REALpicture PicHandleKRV(REALpicture picture);
REALstring PicHandleDataKRV(REALpicture picture);
int32_t MakeHBITMAPKRV(REALpicture picture);
REALobject GetPaletteKRV(REALpicture picture);
void SetPaletteKRV(REALpicture picture, REALobject palette);
void PaintDesktopKRV(REALgraphics graphics);
REALpicture BuildPictureWithPicHandleDataKRV(REALstring data);
REALpicture BuildPictureWithGWorldHandleKRV(int32_t handle, bool byPassOwnership);
