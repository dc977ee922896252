// PictureMinMaxKRV's methods: each runs the search for its groups on the
// picture it is given; no pixels of its own.
#include "picture/analysis/min_max_class.h"

#include "host/host_services.h"
#include "picture/analysis/min_max.h"

namespace {

bool Find(REALobject object, REALpicture picture, ExtremeSearch search) {
    if (!object) return false;
    return FindExtremes(InstanceRecord<MinMaxRecord>(FindMinMaxClass, object), picture, search);
}

}  // namespace

// The record owns nothing; a new instance keeps what the host gives it.
void FindMinMaxClassConstructor(REALobject) {}
void FindMinMaxClassDestructor(REALobject) {}

bool FindMinMaxAll(REALobject o, REALpicture p) { return Find(o, p, {kAllGroups, true}); }
bool FindMinMaxRed(REALobject o, REALpicture p) { return Find(o, p, {kRedGroup, true}); }
bool FindMinMaxGreen(REALobject o, REALpicture p) { return Find(o, p, {kGreenGroup, true}); }
bool FindMinMaxBlue(REALobject o, REALpicture p) { return Find(o, p, {kBlueGroup, true}); }
bool FindMinMaxSum(REALobject o, REALpicture p) { return Find(o, p, {kSumGroup, true}); }
bool FindMinAll(REALobject o, REALpicture p) { return Find(o, p, {kAllGroups, false}); }
bool FindMinRed(REALobject o, REALpicture p) { return Find(o, p, {kRedGroup, false}); }
bool FindMinGreen(REALobject o, REALpicture p) { return Find(o, p, {kGreenGroup, false}); }
bool FindMinBlue(REALobject o, REALpicture p) { return Find(o, p, {kBlueGroup, false}); }
bool FindMinSum(REALobject o, REALpicture p) { return Find(o, p, {kSumGroup, false}); }
