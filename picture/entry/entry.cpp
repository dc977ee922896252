// The picture plugin's vocabulary: every class, extension method and global
// function REALbasic code can name, registered in this order.
#include "host/host_services.h"
#include "picture/access/access.h"
#include "picture/entry/fixed_answers.h"
#include "picture/geometry/quarter_turns.h"
#include "picture/interchange/binary_string.h"
#include "picture/interchange/memory_blocks.h"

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
    {Fn(GetPicturePaletteKRV), Fn(SetPicturePaletteKRV), "PaletteKRV as PaletteKRV", 0},
    {Fn(DataTypeKRV), nullptr, "DataTypeKRV as integer", 0},
    {Fn(DataHandleKRV), nullptr, "DataHandleKRV as integer", 0},
    {Fn(MakeHBITMAPKRV), nullptr, "MakeHBITMAPKRV as integer", 0},
    {Op(Rotate90), nullptr, "Rotate90KRV as picture", 0},
    {Op(Rotate180), nullptr, "Rotate180KRV as picture", 0},
    {Op(Rotate270), nullptr, "Rotate270KRV as picture", 0},
    {Op(VMirror), nullptr, "VMirrorKRV as picture", 0},
    {Op(HMirror), nullptr, "HMirrorKRV as picture", 0},
    {Op(ClonePicture), nullptr, "CloneKRV as picture", 0},
    {Op(BitmapPicture), nullptr, "BitmapKRV as picture", 0},
    {Fn(PicHandleKRV), nullptr, "PicHandleKRV as picture", 0},
    {Fn(PicHandleDataKRV), nullptr, "PicHandleDataKRV as string", 0},
    {Fn(CopyRGBtoMemoryblock), nullptr, "CopyRGBtoMemoryblockKRV(destination as memoryblock, offset as integer) as boolean", 0},
    {Fn(CopyRGBXtoMemoryblock), nullptr,
     "CopyARGBtoMemoryblockKRV(destination as memoryblock, offset as integer, LittleEndian as boolean, AlphaValue as integer) as boolean", 0},
    {Fn(CopyRtoMemoryblock), nullptr,
     "CopyRtoMemoryblockKRV(destination as memoryblock, offset as integer, PixelByteSize as integer) as boolean", 0},
    {Fn(CopyGtoMemoryblock), nullptr,
     "CopyGtoMemoryblockKRV(destination as memoryblock, offset as integer, PixelByteSize as integer) as boolean", 0},
    {Fn(CopyBtoMemoryblock), nullptr,
     "CopyBtoMemoryblockKRV(destination as memoryblock, offset as integer, PixelByteSize as integer) as boolean", 0},
};

REALclassDefinition pictureExtension = {
    .version = kPluginInterfaceVersion,
    .name = "Picture",
    .methods = pictureMethods,
    .methodCount = COUNT(pictureMethods),
};

REALmethodDefinition globalFunctions[] = {
    {Fn(MemoryblockRGBtoPicture), nullptr,
     "MemoryblockRGBtoPictureKRV(source as memoryblock, offset as integer, width as integer, height as integer) as picture", 0},
    {Fn(MemoryblockARGBtoPicture), nullptr,
     "MemoryblockARGBtoPictureKRV(source as memoryblock, offset as integer, width as integer, height as integer, LittleEndian as boolean) as picture", 0},
    {Fn(MemoryblockGrayToPicture), nullptr,
     "MemoryblockGrayToPictureKRV(source as memoryblock, offset as integer, width as integer, height as integer, PixelByteSize as integer) as picture", 0},
    {Fn(BuildPictureWithPicHandleDataKRV), nullptr, "BuildPictureWithPicHandleDataKRV(data as string) as picture", 0},
    {Fn(BuildPictureWithGWorldHandleKRV), nullptr,
     "BuildPictureWithGWorldHandleKRV(handle as integer, ByPassOwernerShip as boolean) as picture", 0},
    {Fn(BinaryStringtoPicture), nullptr, "BinaryStringtoPictureKRV(data as String) as Picture", 0},
    {Fn(PicturetoBinaryString), nullptr, "PicturetoBinaryStringKRV(p as picture) as string", 0},
};

}  // namespace

void PluginEntry() {
    REALRegisterClassExtension(&graphicsExtension);
    REALRegisterClassExtension(&pictureExtension);
    for (REALmethodDefinition& function : globalFunctions) REALRegisterMethod(&function);
}
