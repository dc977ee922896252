// The picture plugin's vocabulary: every class, extension method and global
// function REALbasic code can name, registered in this order.
#include <stddef.h>

#include "host/host_services.h"
#include "picture/access/access.h"
#include "picture/analysis/min_max.h"
#include "picture/analysis/min_max_class.h"
#include "picture/entry/fixed_answers.h"
#include "picture/geometry/free_rotation.h"
#include "picture/geometry/quarter_turns.h"
#include "picture/geometry/scaling.h"
#include "picture/geometry/scrolling.h"
#include "picture/interchange/binary_string.h"
#include "picture/interchange/memory_blocks.h"
#include "picture/palette/palette.h"
#include "picture/palette/palette_class.h"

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

// A property the host reads and writes itself at its offset in the record.
#define DIRECT(name, type, Record, field) \
    {nullptr, name, type, 0, REALDirectStorage, REALDirectStorage, offsetof(Record, field)}

REALproperty paletteProperties[] = {
    DIRECT("Count", "Integer", PaletteRecord, count),
};

REALmethodDefinition paletteMethods[] = {
    {Fn(GetPalColor), Fn(SetPalColor), "Col(i as integer) as color", 0},
    {Fn(GetMemBlock), nullptr, "Mem as Memoryblock", 0},
    {Fn(CountColors), nullptr, "CountColors as integer", 0},
    {Fn(PaletteDestructor), nullptr, "Close", 0},
    {Fn(NewPalPicture), nullptr, "NewPicture(width as integer,height as integer) as picture", 0},
};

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
    {Fn(NewGrayPalette), nullptr, "NewGrayPaletteKRV as PaletteKRV", 0},
    {Fn(NewWebPalette), nullptr, "NewWebPaletteKRV as PaletteKRV", 0},
    {Fn(NewRedPalette), nullptr, "NewRedPaletteKRV as PaletteKRV", 0},
    {Fn(NewGreenPalette), nullptr, "NewGreenPaletteKRV as PaletteKRV", 0},
    {Fn(NewBluePalette), nullptr, "NewBluePaletteKRV as PaletteKRV", 0},
    {Fn(NewSystemPalette), nullptr, "NewSystemPaletteKRV as PaletteKRV", 0},
    {Fn(NewWindowsPalette), nullptr, "NewWindowsPaletteKRV as PaletteKRV", 0},
    {Fn(NewPalmPalette), nullptr, "NewPalmPaletteKRV as PaletteKRV", 0},
    {Fn(NewRBPalette), nullptr, "NewPaletteKRV(count as integer) as PaletteKRV", 0},
    {Fn(BinaryStringtoPicture), nullptr, "BinaryStringtoPictureKRV(data as String) as Picture", 0},
    {Fn(PicturetoBinaryString), nullptr, "PicturetoBinaryStringKRV(p as picture) as string", 0},
};

// The six properties of one group, in record order.
#define EXTREME_GROUP(Group, member)                                 \
    DIRECT(Group "MaxX", "Integer", MinMaxRecord, member.maxX),      \
    DIRECT(Group "MaxY", "Integer", MinMaxRecord, member.maxY),      \
    DIRECT(Group "Max", "Integer", MinMaxRecord, member.max),        \
    DIRECT(Group "MinX", "Integer", MinMaxRecord, member.minX),      \
    DIRECT(Group "MinY", "Integer", MinMaxRecord, member.minY),      \
    DIRECT(Group "Min", "Integer", MinMaxRecord, member.min)

REALproperty minMaxProperties[] = {
    EXTREME_GROUP("Red", red),
    EXTREME_GROUP("Green", green),
    EXTREME_GROUP("Blue", blue),
    EXTREME_GROUP("Sum", sum),
};

// The FindMax methods set both sides of their groups, exactly as the plain ones.
REALmethodDefinition minMaxMethods[] = {
    {Fn(FindMinMaxAll), nullptr, "FindAll(p as picture) as boolean", 0},
    {Fn(FindMinMaxRed), nullptr, "FindRed(p as picture) as boolean", 0},
    {Fn(FindMinMaxGreen), nullptr, "FindGreen(p as picture) as boolean", 0},
    {Fn(FindMinMaxBlue), nullptr, "FindBlue(p as picture) as boolean", 0},
    {Fn(FindMinMaxSum), nullptr, "FindSum(p as picture) as boolean", 0},
    {Fn(FindMinRed), nullptr, "FindMinRed(p as picture) as boolean", 0},
    {Fn(FindMinGreen), nullptr, "FindMinGreen(p as picture) as boolean", 0},
    {Fn(FindMinBlue), nullptr, "FindMinBlue(p as picture) as boolean", 0},
    {Fn(FindMinSum), nullptr, "FindMinSum(p as picture) as boolean", 0},
    {Fn(FindMinAll), nullptr, "FindMinAll(p as picture) as boolean", 0},
    {Fn(FindMinMaxRed), nullptr, "FindMaxRed(p as picture) as boolean", 0},
    {Fn(FindMinMaxGreen), nullptr, "FindMaxGreen(p as picture) as boolean", 0},
    {Fn(FindMinMaxBlue), nullptr, "FindMaxBlue(p as picture) as boolean", 0},
    {Fn(FindMinMaxSum), nullptr, "FindMaxSum(p as picture) as boolean", 0},
    {Fn(FindMinMaxAll), nullptr, "FindMaxAll(p as picture) as boolean", 0},
    {Fn(FindMinMaxClassDestructor), nullptr, "Close", 0},
};

}  // namespace

REALclassDefinition PaletteClass = {
    .version = kPluginInterfaceVersion,
    .name = "PaletteKRV",
    .dataSize = sizeof(PaletteRecord),
    .constructor = PaletteConstructor,
    .destructor = PaletteDestructor,
    .properties = paletteProperties,
    .propertyCount = COUNT(paletteProperties),
    .methods = paletteMethods,
    .methodCount = COUNT(paletteMethods),
};

REALclassDefinition FindMinMaxClass = {
    .version = kPluginInterfaceVersion,
    .name = "PictureMinMaxKRV",
    .dataSize = sizeof(MinMaxRecord),
    .constructor = FindMinMaxClassConstructor,
    .destructor = FindMinMaxClassDestructor,
    .properties = minMaxProperties,
    .propertyCount = COUNT(minMaxProperties),
    .methods = minMaxMethods,
    .methodCount = COUNT(minMaxMethods),
};

void PluginEntry() {
    REALRegisterClass(&PaletteClass);
    REALRegisterClassExtension(&graphicsExtension);
    REALRegisterClassExtension(&pictureExtension);
    for (REALmethodDefinition& function : globalFunctions) REALRegisterMethod(&function);
    REALRegisterClass(&FindMinMaxClass);
}
