// PictureMinMaxKRV's methods: each runs the search for its groups on the
// picture it is given; no pixels of its own.
#include "picture/analysis/min_max_class.h"

// The record owns nothing; a new instance keeps what the host gives it.
void PictureMinMaxConstructor(MinMaxRecord&) {}
void PictureMinMaxClose(MinMaxRecord&) {}

bool PictureMinMaxFindAll(MinMaxRecord& r, REALpicture p) { return FindExtremes(&r, p, {kAllGroups, true}); }
bool PictureMinMaxFindRed(MinMaxRecord& r, REALpicture p) { return FindExtremes(&r, p, {kRedGroup, true}); }
bool PictureMinMaxFindGreen(MinMaxRecord& r, REALpicture p) { return FindExtremes(&r, p, {kGreenGroup, true}); }
bool PictureMinMaxFindBlue(MinMaxRecord& r, REALpicture p) { return FindExtremes(&r, p, {kBlueGroup, true}); }
bool PictureMinMaxFindSum(MinMaxRecord& r, REALpicture p) { return FindExtremes(&r, p, {kSumGroup, true}); }
bool PictureMinMaxFindMinAll(MinMaxRecord& r, REALpicture p) { return FindExtremes(&r, p, {kAllGroups, false}); }
bool PictureMinMaxFindMinRed(MinMaxRecord& r, REALpicture p) { return FindExtremes(&r, p, {kRedGroup, false}); }
bool PictureMinMaxFindMinGreen(MinMaxRecord& r, REALpicture p) { return FindExtremes(&r, p, {kGreenGroup, false}); }
bool PictureMinMaxFindMinBlue(MinMaxRecord& r, REALpicture p) { return FindExtremes(&r, p, {kBlueGroup, false}); }
bool PictureMinMaxFindMinSum(MinMaxRecord& r, REALpicture p) { return FindExtremes(&r, p, {kSumGroup, false}); }
