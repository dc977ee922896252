// PictureMinMaxKRV: the registered class over the min/max search.
#pragma once

#include "host/rb_plugin.h"
#include "picture/analysis/min_max.h"

// Members, written against the instance record.
void PictureMinMaxConstructor(MinMaxRecord& record);
void PictureMinMaxClose(MinMaxRecord& record);

// Searches that set both sides of their groups (the FindMax methods too).
bool PictureMinMaxFindAll(MinMaxRecord& record, REALpicture picture);
bool PictureMinMaxFindRed(MinMaxRecord& record, REALpicture picture);
bool PictureMinMaxFindGreen(MinMaxRecord& record, REALpicture picture);
bool PictureMinMaxFindBlue(MinMaxRecord& record, REALpicture picture);
bool PictureMinMaxFindSum(MinMaxRecord& record, REALpicture picture);
// Searches that leave the maxima alone.
bool PictureMinMaxFindMinAll(MinMaxRecord& record, REALpicture picture);
bool PictureMinMaxFindMinRed(MinMaxRecord& record, REALpicture picture);
bool PictureMinMaxFindMinGreen(MinMaxRecord& record, REALpicture picture);
bool PictureMinMaxFindMinBlue(MinMaxRecord& record, REALpicture picture);
bool PictureMinMaxFindMinSum(MinMaxRecord& record, REALpicture picture);
