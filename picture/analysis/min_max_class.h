// PictureMinMaxKRV: the registered class over the min/max search.
#pragma once

#include "host/rb_plugin.h"

// Defined with the registration tables; the host keeps the record offset in it.
extern REALclassDefinition PictureMinMaxClass;

void PictureMinMaxConstructor(REALobject object);
void PictureMinMaxClose(REALobject object);

// Searches that set both sides of their groups (the FindMax methods too).
bool PictureMinMaxFindAll(REALobject object, REALpicture picture);
bool PictureMinMaxFindRed(REALobject object, REALpicture picture);
bool PictureMinMaxFindGreen(REALobject object, REALpicture picture);
bool PictureMinMaxFindBlue(REALobject object, REALpicture picture);
bool PictureMinMaxFindSum(REALobject object, REALpicture picture);
// Searches that leave the maxima alone.
bool PictureMinMaxFindMinAll(REALobject object, REALpicture picture);
bool PictureMinMaxFindMinRed(REALobject object, REALpicture picture);
bool PictureMinMaxFindMinGreen(REALobject object, REALpicture picture);
bool PictureMinMaxFindMinBlue(REALobject object, REALpicture picture);
bool PictureMinMaxFindMinSum(REALobject object, REALpicture picture);
