// The picture plugin's vocabulary: every class, extension method and global
// function REALbasic code can name, registered in this order.
#include "host/host_services.h"
#include "picture/access/access.h"
#include "picture/entry/fixed_answers.h"
#include "picture/geometry/free_rotation.h"
#include "picture/geometry/quarter_turns.h"
#include "picture/geometry/scaling.h"
#include "picture/geometry/scrolling.h"

namespace {

// A function pointer as the host's method record holds it; the template
// arguments pick one overload where a name has several.
template <class R, class... A>
REALproc Fn(R (*f)(A...)) {
    return reinterpret_cast<REALproc>(f);
}
using PictureOp = REALpicture (*)(REALpicture);
REALproc Op(PictureOp f) { return reinterpret_cast<REALproc>(f); }

#define COUNT(a) static_cast<uint32_t>(sizeof(a) / sizeof((a)[0]))

REALmethodDefinition graphicsMethods[] = {
    {Fn(PaintDesktopKRV), nullptr, "PaintDesktopKRV", 0},
};

REALclassDefinition graphicsExtension = {
    .version = kPluginInterfaceVersion,
    .name = "graphics",
    .methods = graphicsMethods,
    .methodCount = COUNT(graphicsMethods),
};

REALmethodDefinition pictureMethods[] = {
    {Fn(ScrollVerticalKRV), nullptr, "ScrollVerticalKRV(delta as integer, wrap as boolean, scrollmask as boolean) as boolean", 0},
    {Fn(ScrollHorizontalKRV), nullptr, "ScrollHorizontalKRV(delta as integer, wrap as boolean, scrollmask as boolean) as boolean", 0},
    {Fn(ScrollKRV), nullptr, "ScrollKRV(deltaX as integer, deltaY as integer, wrap as boolean, scrollmask as boolean) as boolean", 0},
    {Fn(GetPicturePaletteKRV), Fn(SetPicturePaletteKRV), "PaletteKRV as PaletteKRV", 0},
    {Fn(DataTypeKRV), nullptr, "DataTypeKRV as integer", 0},
    {Fn(DataHandleKRV), nullptr, "DataHandleKRV as integer", 0},
    {Fn(MakeHBITMAPKRV), nullptr, "MakeHBITMAPKRV as integer", 0},
    {Op(Rotate90), nullptr, "Rotate90KRV as picture", 0},
    {Op(Rotate180), nullptr, "Rotate180KRV as picture", 0},
    {Op(Rotate270), nullptr, "Rotate270KRV as picture", 0},
    {Fn(Rotate), nullptr, "RotateKRV(angle as double,background as color) as picture", 0},
    {Op(VMirror), nullptr, "VMirrorKRV as picture", 0},
    {Op(HMirror), nullptr, "HMirrorKRV as picture", 0},
    {Op(ClonePicture), nullptr, "CloneKRV as picture", 0},
    {Op(BitmapPicture), nullptr, "BitmapKRV as picture", 0},
    {Fn(ScalePicture), nullptr, "ScaleKRV(width as integer, height as integer, AntiAlias as boolean) as picture", 0},
    {Fn(PicHandleKRV), nullptr, "PicHandleKRV as picture", 0},
    {Fn(PicHandleDataKRV), nullptr, "PicHandleDataKRV as string", 0},
};

REALclassDefinition pictureExtension = {
    .version = kPluginInterfaceVersion,
    .name = "Picture",
    .methods = pictureMethods,
    .methodCount = COUNT(pictureMethods),
};

REALmethodDefinition globalFunctions[] = {
    {Fn(BuildPictureWithPicHandleDataKRV), nullptr, "BuildPictureWithPicHandleDataKRV(data as string) as picture", 0},
    {Fn(BuildPictureWithGWorldHandleKRV), nullptr,
     "BuildPictureWithGWorldHandleKRV(handle as integer, ByPassOwernerShip as boolean) as picture", 0},
};

}  // namespace

void PluginEntry() {
    REALRegisterClassExtension(&graphicsExtension);
    REALRegisterClassExtension(&pictureExtension);
    for (REALmethodDefinition& function : globalFunctions) REALRegisterMethod(&function);
}
