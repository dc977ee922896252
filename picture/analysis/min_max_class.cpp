// PictureMinMaxKRV's methods: each runs the search for its groups on the
// picture it is given; no pixels of its own.
#include "picture/analysis/min_max_class.h"

#include "host/host_services.h"
#include "picture/analysis/min_max.h"

namespace {

bool Find(REALobject object, REALpicture picture, ExtremeSearch search) {
    if (!object) return false;
    return FindExtremes(InstanceRecord<MinMaxRecord>(PictureMinMaxClass, object), picture, search);
}

}  // namespace

// The record owns nothing; a new instance keeps what the host gives it.
void PictureMinMaxConstructor(REALobject) {}
void PictureMinMaxClose(REALobject) {}

bool PictureMinMaxFindAll(REALobject o, REALpicture p) { return Find(o, p, {kAllGroups, true}); }
bool PictureMinMaxFindRed(REALobject o, REALpicture p) { return Find(o, p, {kRedGroup, true}); }
bool PictureMinMaxFindGreen(REALobject o, REALpicture p) { return Find(o, p, {kGreenGroup, true}); }
bool PictureMinMaxFindBlue(REALobject o, REALpicture p) { return Find(o, p, {kBlueGroup, true}); }
bool PictureMinMaxFindSum(REALobject o, REALpicture p) { return Find(o, p, {kSumGroup, true}); }
bool PictureMinMaxFindMinAll(REALobject o, REALpicture p) { return Find(o, p, {kAllGroups, false}); }
bool PictureMinMaxFindMinRed(REALobject o, REALpicture p) { return Find(o, p, {kRedGroup, false}); }
bool PictureMinMaxFindMinGreen(REALobject o, REALpicture p) { return Find(o, p, {kGreenGroup, false}); }
bool PictureMinMaxFindMinBlue(REALobject o, REALpicture p) { return Find(o, p, {kBlueGroup, false}); }
bool PictureMinMaxFindMinSum(REALobject o, REALpicture p) { return Find(o, p, {kSumGroup, false}); }
