// The picture plugin's vocabulary: every class, extension method and global
// function REALbasic code can name, registered in this order.
#include "host/host_services.h"
#include "picture/access/access.h"
#include "picture/entry/fixed_answers.h"
#include "picture/geometry/quarter_turns.h"
#include "picture/tone/blending.h"
#include "picture/tone/brightness.h"
#include "picture/tone/colour_counting.h"
#include "picture/tone/invert_autolevel.h"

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
    {Fn(PictureHasMask), nullptr, "HasMaskKRV as boolean", 0},
    {Fn(AbsBrightnessPicture3), nullptr, "ChangeBrightnessAbsoluteKRV(r as double, g as double, b as double) as picture", 0},
    {Fn(LinBrightnessPicture3), nullptr, "ChangeBrightnessLinearKRV(r as double, g as double, b as double) as picture", 0},
    {Fn(AbsBrightnessPicture1), nullptr, "ChangeBrightnessAbsoluteKRV(x as double) as picture", 0},
    {Fn(LinBrightnessPicture1), nullptr, "ChangeBrightnessLinearKRV(x as double) as picture", 0},
    {Fn(TransformPicture), nullptr, "ChangeCustomKRV(a as double, b as double) as picture", 0},
    {Fn(ContrastPicture1), nullptr, "ChangeContrastKRV(x as double) as picture", 0},
    {Fn(ContrastPicture3), nullptr, "ChangeContrastKRV(xr as double, xg as double, xb as double) as picture", 0},
    {Fn(GetPicturePaletteKRV), Fn(SetPicturePaletteKRV), "PaletteKRV as PaletteKRV", 0},
    {Fn(DataTypeKRV), nullptr, "DataTypeKRV as integer", 0},
    {Fn(DataHandleKRV), nullptr, "DataHandleKRV as integer", 0},
    {Fn(MakeHBITMAPKRV), nullptr, "MakeHBITMAPKRV as integer", 0},
    {Fn(InvertPicture), nullptr, "InvertKRV(left as integer,top as integer,width as integer,height as integer) as picture", 0},
    {Op(Rotate90), nullptr, "Rotate90KRV as picture", 0},
    {Op(Rotate180), nullptr, "Rotate180KRV as picture", 0},
    {Op(Rotate270), nullptr, "Rotate270KRV as picture", 0},
    {Op(VMirror), nullptr, "VMirrorKRV as picture", 0},
    {Op(HMirror), nullptr, "HMirrorKRV as picture", 0},
    {Op(ClonePicture), nullptr, "CloneKRV as picture", 0},
    {Op(BitmapPicture), nullptr, "BitmapKRV as picture", 0},
    {Fn(GetEmbeddedMask), Fn(SetEmbeddedMask), "EmbeddedMaskKRV(swap as boolean) as picture", 0},
    {Fn(PicHandleKRV), nullptr, "PicHandleKRV as picture", 0},
    {Op(AutoLevelPicture), nullptr, "AutoLevelKRV as picture", 0},
    {Fn(PicHandleDataKRV), nullptr, "PicHandleDataKRV as string", 0},
    {Fn(CountColorKRV), nullptr, "CountColorKRV(col as color) as integer", 0},
    {Fn(CountColorsKRV), nullptr,
     "CountColorsKRV(byref red as memoryblock, byref blue as memoryblock, byref green as memoryblock, byref count as integer)", 0},
    {Fn(TransformColorsKRV), nullptr,
     "TransformColorsKRV(red as memoryblock, blue as memoryblock, green as memoryblock) as picture", 0},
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
    {Fn(CombinePictures), nullptr, "CombinePicturesKRV(red as picture, blue as picture, green as picture) as picture", 0},
    {Fn(BlendPicture), nullptr,
     "BlendPicturesKRV(source as picture, sourcepercent as double, dest as picture, destpercent as double) as picture", 0},
    {Fn(BlendPictureMask), nullptr, "BlendPicturesWithMaskKRV(source as picture, dest as picture, mask as picture) as picture", 0},
    {Fn(TintPicture), nullptr, "TintPictureKRV(source as picture, GreyBase as color, SepiaBase as color) as picture", 0},
};

}  // namespace

void PluginEntry() {
    REALRegisterClassExtension(&graphicsExtension);
    REALRegisterClassExtension(&pictureExtension);
    for (REALmethodDefinition& function : globalFunctions) REALRegisterMethod(&function);
}
