// Storage facts and the other platforms' picture methods, answered from
// the picture description or fixed; no pixels.
#include "picture/entry/fixed_answers.h"

#include "host/host_services.h"

// A host that describes nothing (storage kind 0, no data) has failed the lock.
int32_t DataTypeKRV(REALpicture picture) {
    REALpictureDescription d;
    if (!picture || !REALLockPictureDescription(picture, &d)) return -1;
    REALUnlockPictureDescription(picture);
    return d.pictureType == 0 && d.pictureData == 0 ? -1 : d.pictureType;
}

int32_t DataHandleKRV(REALpicture picture) {
    REALpictureDescription d;
    if (!picture || !REALLockPictureDescription(picture, &d)) return -1;
    REALUnlockPictureDescription(picture);
    if (d.pictureType == 0 && d.pictureData == 0) return -1;
    return static_cast<int32_t>(d.pictureData);  // an Integer is 32 bits
}

REALpicture PicHandleKRV(REALpicture) { return nullptr; }
REALstring PicHandleDataKRV(REALpicture) { return nullptr; }
int32_t MakeHBITMAPKRV(REALpicture) { return 0; }
REALobject GetPaletteKRV(REALpicture) { return nullptr; }
void SetPaletteKRV(REALpicture, REALobject) {}
void PaintDesktopKRV(REALgraphics) {}
REALpicture BuildPictureWithPicHandleDataKRV(REALstring) { return nullptr; }
REALpicture BuildPictureWithGWorldHandleKRV(int32_t, bool) { return nullptr; }
