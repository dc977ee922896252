// PictureMinMaxKRV: the registered class over the min/max search.
#pragma once

#include "host/rb_plugin.h"

// Defined with the registration tables; the host keeps the record offset in it.
extern REALclassDefinition FindMinMaxClass;

void FindMinMaxClassConstructor(REALobject object);
void FindMinMaxClassDestructor(REALobject object);

// Searches that set both sides of their groups (the FindMax methods too).
bool FindMinMaxAll(REALobject object, REALpicture picture);
bool FindMinMaxRed(REALobject object, REALpicture picture);
bool FindMinMaxGreen(REALobject object, REALpicture picture);
bool FindMinMaxBlue(REALobject object, REALpicture picture);
bool FindMinMaxSum(REALobject object, REALpicture picture);
// Searches that leave the maxima alone.
bool FindMinAll(REALobject object, REALpicture picture);
bool FindMinRed(REALobject object, REALpicture picture);
bool FindMinGreen(REALobject object, REALpicture picture);
bool FindMinBlue(REALobject object, REALpicture picture);
bool FindMinSum(REALobject object, REALpicture picture);
