// The complete REALbasic vocabulary of the picture plugin, letter for letter,
// in registration order.
#include "tests/support/vocabulary.h"

namespace {

// Entries run left to right, then down, and that is the order the vector built from them keeps. It
// is not uniform: SepiaGreen comes before SepiaBlue, but FactorBlue comes before FactorGreen, so
// sorting or regrouping the rows changes the recorded order.
const VocabularyProperty kPictureSepiaKRVProperties[] = {
    {"SourcePicture", "Picture"}, {"DestinationPicture", "Picture"},
    {"MaxX", "Integer"},          {"MinX", "Integer"},
    {"MaxY", "Integer"},          {"MinY", "Integer"},
    {"SepiaRed", "Integer"},      {"SepiaGreen", "Integer"},
    {"SepiaBlue", "Integer"},     {"FactorRed", "Double"},
    {"FactorBlue", "Double"},     {"FactorGreen", "Double"},
};
// A declaration carries its own result type, and has no parentheses when there are no parameters.
// Close has no "as" part because it returns nothing.
const VocabularyMethod kPictureSepiaKRVMethods[] = {
    {"Close", false},
    {"Run as boolean", false},
};

// No MaxX to MinY bounds here, unlike the sepia, table and matrix classes; ValueCount takes their
// place.
const VocabularyProperty kPictureConvolutionKRVProperties[] = {
    {"SourcePicture", "Picture"},
    {"DestinationPicture", "Picture"},
    {"ValueCount", "Integer"},
};
// Run takes a channels argument only in this class. The flag true marks an indexed entry that can
// be assigned as well as read, as Ver and Hor are; Close and Run can only be called.
const VocabularyMethod kPictureConvolutionKRVMethods[] = {
    {"Close", false},
    {"Run(channels as integer) as boolean", false},
    {"Ver(index as integer) as double", true},
    {"Hor(index as integer) as double", true},
};

const VocabularyProperty kPictureLut3DKRVProperties[] = {
    {"SourcePicture", "Picture"}, {"DestinationPicture", "Picture"},
    {"MaxX", "Integer"},          {"MinX", "Integer"},
    {"MaxY", "Integer"},          {"MinY", "Integer"},
};
// Table is addressed by four integers and holds doubles, so its declaration must list all four
// indices before the result type.
const VocabularyMethod kPictureLut3DKRVMethods[] = {
    {"Close", false},
    {"Run as boolean", false},
    {"Table(r as integer, g as integer, b as integer, x as integer) as double", true},
};

const VocabularyProperty kPaletteKRVProperties[] = {
    {"Count", "Integer"},
};
// Col can be assigned one colour at a time, while Mem only returns a block. NewPicture has no
// space after its comma, unlike most declarations here; the text is kept letter for letter, so do
// not even out the spacing.
const VocabularyMethod kPaletteKRVMethods[] = {
    {"Col(i as integer) as color", true},
    {"Mem as Memoryblock", false},
    {"CountColors as integer", false},
    {"Close", false},
    {"NewPicture(width as integer,height as integer) as picture", false},
};

// The same bounds and pictures as PictureMatrix3DKRV, plus Displacement and ScaleFactor, which
// stand between the pictures and the bounds.
const VocabularyProperty kPictureMatrixKRVProperties[] = {
    {"SourcePicture", "Picture"}, {"DestinationPicture", "Picture"},
    {"Displacement", "Integer"},  {"ScaleFactor", "Double"},
    {"MaxX", "Integer"},          {"MinX", "Integer"},
    {"MaxY", "Integer"},          {"MinY", "Integer"},
};
// Matrix holds integers here but doubles in PictureMatrix3DKRV, so the two declarations cannot be
// shared although their indices match.
const VocabularyMethod kPictureMatrixKRVMethods[] = {
    {"Close", false},
    {"Run as boolean", false},
    {"RunRGB(red as boolean, green as boolean, blue as boolean) as boolean", false},
    {"Matrix(x as integer, y as integer) as integer", true},
};

const VocabularyProperty kPictureMatrix3DKRVProperties[] = {
    {"SourcePicture", "Picture"}, {"DestinationPicture", "Picture"},
    {"MaxX", "Integer"},          {"MinX", "Integer"},
    {"MaxY", "Integer"},          {"MinY", "Integer"},
};
const VocabularyMethod kPictureMatrix3DKRVMethods[] = {
    {"Close", false},
    {"Run as boolean", false},
    {"Matrix(x as integer, y as integer) as double", true},
};

// Four groups of six, for red, green, blue and sum. Each group gives the maximum's X, Y and value,
// then the minimum's, so RedMin is the sixth entry and GreenMaxX the seventh.
const VocabularyProperty kPictureMinMaxKRVProperties[] = {
    {"RedMaxX", "Integer"},  {"RedMaxY", "Integer"},   {"RedMax", "Integer"},    {"RedMinX", "Integer"},
    {"RedMinY", "Integer"},  {"RedMin", "Integer"},    {"GreenMaxX", "Integer"}, {"GreenMaxY", "Integer"},
    {"GreenMax", "Integer"}, {"GreenMinX", "Integer"}, {"GreenMinY", "Integer"}, {"GreenMin", "Integer"},
    {"BlueMaxX", "Integer"}, {"BlueMaxY", "Integer"},  {"BlueMax", "Integer"},   {"BlueMinX", "Integer"},
    {"BlueMinY", "Integer"}, {"BlueMin", "Integer"},   {"SumMaxX", "Integer"},   {"SumMaxY", "Integer"},
    {"SumMax", "Integer"},   {"SumMinX", "Integer"},   {"SumMinY", "Integer"},   {"SumMin", "Integer"},
};
// Three runs of five: Find, FindMin and FindMax. The All form opens the first run but closes the
// other two, and Close comes last of all, where most classes here put it first.
const VocabularyMethod kPictureMinMaxKRVMethods[] = {
    {"FindAll(p as picture) as boolean", false},      {"FindRed(p as picture) as boolean", false},
    {"FindGreen(p as picture) as boolean", false},    {"FindBlue(p as picture) as boolean", false},
    {"FindSum(p as picture) as boolean", false},      {"FindMinRed(p as picture) as boolean", false},
    {"FindMinGreen(p as picture) as boolean", false}, {"FindMinBlue(p as picture) as boolean", false},
    {"FindMinSum(p as picture) as boolean", false},   {"FindMinAll(p as picture) as boolean", false},
    {"FindMaxRed(p as picture) as boolean", false},   {"FindMaxGreen(p as picture) as boolean", false},
    {"FindMaxBlue(p as picture) as boolean", false},  {"FindMaxSum(p as picture) as boolean", false},
    {"FindMaxAll(p as picture) as boolean", false},   {"Close", false},
};

const VocabularyMethod kGraphicsMethods[] = {
    {"PaintDesktopKRV", false},
};

// Names repeat: ChangeBrightnessAbsoluteKRV, ChangeBrightnessLinearKRV and ChangeContrastKRV each
// have a one-number and a three-number form, so only the whole declaration identifies an entry.
// Brightness lists the three-number forms first, contrast the single one. Colour parameters are
// not always in red, green, blue order either: CountColorsKRV and TransformColorsKRV take blue
// before green. Long declarations are split into adjacent literals that join with nothing between
// them, so the space before the closing quote must stay: "count as " and "integer)" give "count as
// integer)".
const VocabularyMethod kPictureMethods[] = {
    {"ScrollVerticalKRV(delta as integer, wrap as boolean, scrollmask as boolean) as boolean", false},
    {"ScrollHorizontalKRV(delta as integer, wrap as boolean, scrollmask as boolean) as boolean", false},
    {"ScrollKRV(deltaX as integer, deltaY as integer, wrap as boolean, scrollmask as boolean) as boolean", false},
    {"HasMaskKRV as boolean", false},
    {"ChangeBrightnessAbsoluteKRV(r as double, g as double, b as double) as picture", false},
    {"ChangeBrightnessLinearKRV(r as double, g as double, b as double) as picture", false},
    {"ChangeBrightnessAbsoluteKRV(x as double) as picture", false},
    {"ChangeBrightnessLinearKRV(x as double) as picture", false},
    {"ChangeCustomKRV(a as double, b as double) as picture", false},
    {"ChangeContrastKRV(x as double) as picture", false},
    {"ChangeContrastKRV(xr as double, xg as double, xb as double) as picture", false},
    {"PaletteKRV as PaletteKRV", true},
    {"DataTypeKRV as integer", false},
    {"DataHandleKRV as integer", false},
    {"MakeHBITMAPKRV as integer", false},
    {"InvertKRV(left as integer,top as integer,width as integer,height as integer) as picture", false},
    {"Rotate90KRV as picture", false},
    {"Rotate180KRV as picture", false},
    {"Rotate270KRV as picture", false},
    {"RotateKRV(angle as double,background as color) as picture", false},
    {"VMirrorKRV as picture", false},
    {"HMirrorKRV as picture", false},
    {"CloneKRV as picture", false},
    {"BitmapKRV as picture", false},
    {"ScaleKRV(width as integer, height as integer, AntiAlias as boolean) as picture", false},
    {"EmbeddedMaskKRV(swap as boolean) as picture", true},
    {"PicHandleKRV as picture", false},
    {"AutoLevelKRV as picture", false},
    {"PicHandleDataKRV as string", false},
    {"CountColorKRV(col as color) as integer", false},
    {"CountColorsKRV(byref red as memoryblock, byref blue as memoryblock, byref green as memoryblock, byref count as "
     "integer)",
     false},
    {"TransformColorsKRV(red as memoryblock, blue as memoryblock, green as memoryblock) as picture", false},
    {"CopyRGBtoMemoryblockKRV(destination as memoryblock, offset as integer) as boolean", false},
    {"CopyARGBtoMemoryblockKRV(destination as memoryblock, offset as integer, LittleEndian as boolean, AlphaValue as "
     "integer) as boolean",
     false},
    {"CopyRtoMemoryblockKRV(destination as memoryblock, offset as integer, PixelByteSize as integer) as boolean",
     false},
    {"CopyGtoMemoryblockKRV(destination as memoryblock, offset as integer, PixelByteSize as integer) as boolean",
     false},
    {"CopyBtoMemoryblockKRV(destination as memoryblock, offset as integer, PixelByteSize as integer) as boolean",
     false},
};

// None of these can be assigned. CombinePicturesKRV, BlendPicturesKRV and BlendPicturesWithMaskKRV
// take several pictures, and the bad-argument tests expect nil from such functions when the sizes
// differ.
const VocabularyMethod kGlobalFunctions[] = {
    {"MemoryblockRGBtoPictureKRV(source as memoryblock, offset as integer, width as integer, height as integer) as "
     "picture",
     false},
    {"MemoryblockARGBtoPictureKRV(source as memoryblock, offset as integer, width as integer, height as integer, "
     "LittleEndian as boolean) as picture",
     false},
    {"MemoryblockGrayToPictureKRV(source as memoryblock, offset as integer, width as integer, height as integer, "
     "PixelByteSize as integer) as picture",
     false},
    {"BuildPictureWithPicHandleDataKRV(data as string) as picture", false},
    {"BuildPictureWithGWorldHandleKRV(handle as integer, ByPassOwernerShip as boolean) as picture", false},
    {"NewGrayPaletteKRV as PaletteKRV", false},
    {"NewWebPaletteKRV as PaletteKRV", false},
    {"NewRedPaletteKRV as PaletteKRV", false},
    {"NewGreenPaletteKRV as PaletteKRV", false},
    {"NewBluePaletteKRV as PaletteKRV", false},
    {"NewSystemPaletteKRV as PaletteKRV", false},
    {"NewWindowsPaletteKRV as PaletteKRV", false},
    {"NewPalmPaletteKRV as PaletteKRV", false},
    {"NewPaletteKRV(count as integer) as PaletteKRV", false},
    {"BinaryStringtoPictureKRV(data as String) as Picture", false},
    {"PicturetoBinaryStringKRV(p as picture) as string", false},
    {"CombinePicturesKRV(red as picture, blue as picture, green as picture) as picture", false},
    {"BlendPicturesKRV(source as picture, sourcepercent as double, dest as picture, destpercent as double) as picture",
     false},
    {"BlendPicturesWithMaskKRV(source as picture, dest as picture, mask as picture) as picture", false},
    {"TintPictureKRV(source as picture, GreyBase as color, SepiaBase as color) as picture", false},
};

}  // namespace

// Copies an array into a vector whose element type is deduced from the iterators. The parentheses
// matter: braces would make a vector of the two pointers instead. The argument must be a real
// array, since std::begin does not accept a plain pointer.
#define SPAN(a) std::vector(std::begin(a), std::end(a))

const Vocabulary& PictureVocabulary() {
    // Built on the first call and shared by every later one, so the returned reference stays valid
    // between calls. The initialiser is positional, and the last three members have the same type:
    // swapping kPictureMethods and kGlobalFunctions would still compile but file each list under
    // the wrong heading. A new class needs its own row here, at its place in registration order.
    static const Vocabulary v = {
        {
            {"PictureSepiaKRV", SPAN(kPictureSepiaKRVProperties), SPAN(kPictureSepiaKRVMethods)},
            {"PictureConvolutionKRV", SPAN(kPictureConvolutionKRVProperties), SPAN(kPictureConvolutionKRVMethods)},
            {"PictureLut3DKRV", SPAN(kPictureLut3DKRVProperties), SPAN(kPictureLut3DKRVMethods)},
            {"PaletteKRV", SPAN(kPaletteKRVProperties), SPAN(kPaletteKRVMethods)},
            {"PictureMatrixKRV", SPAN(kPictureMatrixKRVProperties), SPAN(kPictureMatrixKRVMethods)},
            {"PictureMatrix3DKRV", SPAN(kPictureMatrix3DKRVProperties), SPAN(kPictureMatrix3DKRVMethods)},
            {"PictureMinMaxKRV", SPAN(kPictureMinMaxKRVProperties), SPAN(kPictureMinMaxKRVMethods)},
        },
        SPAN(kGraphicsMethods),
        SPAN(kPictureMethods),
        SPAN(kGlobalFunctions),
    };
    return v;
}
