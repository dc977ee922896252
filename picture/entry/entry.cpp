// The picture plugin's vocabulary: every class, extension method and global
// function REALbasic code can name, registered in this order.
#include <stddef.h>

#include "host/host_entry.h"
#include "host/host_services.h"
#include "picture/access/access.h"
#include "picture/analysis/min_max.h"
#include "picture/analysis/min_max_class.h"
#include "picture/entry/fixed_answers.h"
#include "picture/filters/convolution.h"
#include "picture/filters/lut3d.h"
#include "picture/filters/matrix.h"
#include "picture/filters/matrix3d.h"
#include "picture/filters/sepia.h"
#include "picture/geometry/free_rotation.h"
#include "picture/geometry/quarter_turns.h"
#include "picture/geometry/scaling.h"
#include "picture/geometry/scrolling.h"
#include "picture/interchange/binary_string.h"
#include "picture/interchange/memory_blocks.h"
#include "picture/palette/palette.h"
#include "picture/palette/palette_class.h"
#include "picture/tone/blend.h"
#include "picture/tone/brightness.h"
#include "picture/tone/colour_counting.h"
#include "picture/tone/combine.h"
#include "picture/tone/invert_autolevel.h"
#include "picture/tone/tint.h"

namespace {

// A function as the host's method record holds it: entered through the
// host door (host/host_entry.h), which every function the host calls passes.
template <auto F>
REALproc Fn() {
    // Fn is not declared constexpr, so the tables built from it may be filled by the module's own
    // initialisers rather than at compile time. PluginEntry has to run after those, never from
    // another static initialiser.
    return HostProc<F>();
}

// Holds for true arrays only: given a pointer it still compiles and yields a wrong count. The
// tables are counted after their macros have expanded, so sepiaProperties gives 2 pictures + 4
// bounds + 3 integers + 3 doubles = 12.
#define COUNT(a) static_cast<uint32_t>(sizeof(a) / sizeof((a)[0]))

// Class members are written against their instance record; Bound turns
// F(Record&, args...) into the host's F(REALobject, args...), finding the
// record through the class definition's system-use word.  A nil object
// gets the zero of the result, as a member on no record has nothing to do.
template <REALclassDefinition& Class, auto F>
struct Bound;
// Record, R and A are all deduced from the type of F, so a member must be a plain function whose
// first parameter is a reference to its record. SetPictureConvolutionVer(ConvolutionRecord&,
// int32_t, double) gives Record = ConvolutionRecord, R = void and A = int32_t, double, and the
// host then enters Call(REALobject, int32_t, double).
template <REALclassDefinition& Class, class Record, class R, class... A, R (*F)(Record&, A...)>
struct Bound<Class, F> {
    // A static function, since the host holds a bare function pointer with no room for context.
    // The class and the target are therefore fixed as template arguments, one Call for each pair.
    static R Call(REALobject object, A... args) {
        // R() is false for a Run, 0.0 for a coefficient getter and nil for a pointer result. For a
        // void member it is the expression void(), which a void function may return, so one line
        // serves setters and Close too.
        if (!object) return R();
        // The record type comes from F and the class from the table row, and nothing checks that
        // the two belong together. A row that pairs a class with another class's function would
        // read the instance bytes under the wrong layout.
        return F(*InstanceRecord<Record>(Class, object), args...);
    }
};
// The value for a class member's row in a method table, and for the getter and setter of a served
// property. It adds the object-to-record step to Fn, so functions without an instance record use
// Fn directly.
template <REALclassDefinition& Class, auto F>
REALproc Member() {
    // The result is an untyped REALproc, so the compiler cannot compare the function's parameters
    // with the REALbasic declaration beside it in the table. Whoever changes one must change the
    // other by hand.
    return Fn<&Bound<Class, F>::Call>();
}
// Constructors and destructors have a typed slot in the class definition, so they keep the type
// void (*)(REALobject) instead of becoming a REALproc. Only a function that takes the record alone
// and returns nothing fits; anything else fails to compile.
template <REALclassDefinition& Class, auto F>
constexpr void (*Lifecycle)(REALobject) = &HostEntry<&Bound<Class, F>::Call>::Call;

// One body for every filter class, usable with a record that has a member named pictures. It
// stands both as the Close method and as the destructor, so an object closed by hand passes
// through it a second time when it is destroyed.
template <class Record>
void CloseFilter(Record& record) {
    // Only the pictures are let go here. Coefficients, tables and bounds in the record are not
    // touched, so they outlast a Close for as long as the object lives.
    ReleaseFilterPictures(record.pictures);
}

// Property rows: stored in the instance record at a byte offset, or served
// by getter and setter functions.
REALproperty Direct(const char* name, const char* type, size_t offset) {
    // The initialiser is positional. The same marker in the getter and the setter place makes the
    // property readable and writable, and the number after them is the offset that the host adds
    // to the start of the instance record. No plugin code runs on such an access, so a value
    // cannot be checked as it is stored.
    return {nullptr, name, type,   0, REALDirectStorage, REALDirectStorage, static_cast<intptr_t>(offset),
            nullptr, 0,    nullptr};
}
// For properties that need code on access. Both procs must already be bound to the class, as
// Member returns them, because the host passes them the object and not the record.
REALproperty Served(const char* name, const char* type, REALproc getter, REALproc setter) {
    // The offset place is 0 here, because the functions find the field themselves.
    return {nullptr, name, type, 0, getter, setter, 0, nullptr, 0, nullptr};
}
// The offset reaches through the nested pictures member, so the record must hold its pictures
// under exactly that name.
#define PICTURE_FIELD(Record, name, field) Direct(name, "Picture", offsetof(Record, pictures.field))
// The field must be a 32-bit integer, the size of the host's Integer. offsetof accepts a member of
// any type, so a double named here would compile and then be read as half of itself. Writes arrive
// unchecked: ValueCount can be set to any number, which is why PictureConvolutionRun tests its
// range at each run.
#define INTEGER_FIELD(Record, name, field) Direct(name, "Integer", offsetof(Record, field))
// The field goes in as a pointer to member, so it must be a direct member of the record; a nested
// one such as region.maxX works with INTEGER_FIELD but not here. The class is needed as well,
// since getter and setter go through Member and so share its nil check.
#define DOUBLE_FIELD(Class, Record, name, field)                               \
    Served(name, "Double", Member<Class, GetDouble<Record, &Record::field>>(), \
           Member<Class, SetDouble<Record, &Record::field>>())
// Expands to two table rows with no comma after the last, so each use in a table supplies its own.
#define FILTER_PICTURES(Record) \
    PICTURE_FIELD(Record, "SourcePicture", source), PICTURE_FIELD(Record, "DestinationPicture", destination)
// Four rows over the record's region member. The bounds are stored as given, in any order and of
// any sign, so it is the run that has to cope with them.
#define FILTER_REGION(Record)                                                               \
    INTEGER_FIELD(Record, "MaxX", region.maxX), INTEGER_FIELD(Record, "MinX", region.minX), \
        INTEGER_FIELD(Record, "MaxY", region.maxY), INTEGER_FIELD(Record, "MinY", region.minY)

// Each class definition points at its tables, and the tables name the class as a template
// argument, so the classes must be declared ahead of both. In an unnamed namespace these
// declarations keep internal linkage, and the definitions further down, in the same namespace
// reopened, complete them.
extern REALclassDefinition PictureSepiaClass;
extern REALclassDefinition PictureConvolutionClass;
extern REALclassDefinition PictureLut3DClass;
extern REALclassDefinition PictureMatrixClass;
extern REALclassDefinition PictureMatrix3DClass;
extern REALclassDefinition PictureMinMaxClass;

// PictureSepiaKRV
REALproperty sepiaProperties[] = {
    FILTER_PICTURES(SepiaRecord),
    FILTER_REGION(SepiaRecord),
    INTEGER_FIELD(SepiaRecord, "SepiaRed", sepiaRed),
    INTEGER_FIELD(SepiaRecord, "SepiaGreen", sepiaGreen),
    INTEGER_FIELD(SepiaRecord, "SepiaBlue", sepiaBlue),
    DOUBLE_FIELD(PictureSepiaClass, SepiaRecord, "FactorRed", factorRed),
    DOUBLE_FIELD(PictureSepiaClass, SepiaRecord, "FactorBlue", factorBlue),
    DOUBLE_FIELD(PictureSepiaClass, SepiaRecord, "FactorGreen", factorGreen),
};
// A row holds the function, an optional second function for assignment, and the declaration that
// REALbasic code is compiled against. Neither method here can be assigned to, so the second place
// is null.
REALmethodDefinition sepiaMethods[] = {
    {Member<PictureSepiaClass, CloseFilter<SepiaRecord>>(), nullptr, "Close", 0},
    {Member<PictureSepiaClass, PictureSepiaRun>(), nullptr, "Run as boolean", 0},
};
// dataSize is what the host sets aside for each instance, and Bound reads that space as a
// SepiaRecord, so the two must name the same type. Designated members have to follow the order of
// the struct, and those left out are zero.
REALclassDefinition PictureSepiaClass = {
    .version = kPluginInterfaceVersion,
    .name = "PictureSepiaKRV",
    .dataSize = sizeof(SepiaRecord),
    .constructor = Lifecycle<PictureSepiaClass, PictureSepiaConstructor>,
    .destructor = Lifecycle<PictureSepiaClass, CloseFilter<SepiaRecord>>,
    .properties = sepiaProperties,
    .propertyCount = COUNT(sepiaProperties),
    .methods = sepiaMethods,
    .methodCount = COUNT(sepiaMethods),
};

// PictureConvolutionKRV
REALproperty convolutionProperties[] = {
    FILTER_PICTURES(ConvolutionRecord),
    INTEGER_FIELD(ConvolutionRecord, "ValueCount", valueCount),
};
// Ver and Hor carry a setter, so REALbasic code can assign to them: the index comes first and the
// new value last. An index outside the stored taps reads 0.0 and is ignored on writing. The
// channels argument of Run is a bit mask, 1 red, 2 green and 4 blue: 5 filters red and blue and
// carries green over as it was.
REALmethodDefinition convolutionMethods[] = {
    {Member<PictureConvolutionClass, CloseFilter<ConvolutionRecord>>(), nullptr, "Close", 0},
    {Member<PictureConvolutionClass, PictureConvolutionRun>(), nullptr, "Run(channels as integer) as boolean", 0},
    {Member<PictureConvolutionClass, GetPictureConvolutionVer>(),
     Member<PictureConvolutionClass, SetPictureConvolutionVer>(), "Ver(index as integer) as double", 0},
    {Member<PictureConvolutionClass, GetPictureConvolutionHor>(),
     Member<PictureConvolutionClass, SetPictureConvolutionHor>(), "Hor(index as integer) as double", 0},
};
// The constructor sets ValueCount to 3 and nothing else, so a new object has a three-tap kernel
// whose coefficients are still as the host gave them.
REALclassDefinition PictureConvolutionClass = {
    .version = kPluginInterfaceVersion,
    .name = "PictureConvolutionKRV",
    .dataSize = sizeof(ConvolutionRecord),
    .constructor = Lifecycle<PictureConvolutionClass, PictureConvolutionConstructor>,
    .destructor = Lifecycle<PictureConvolutionClass, CloseFilter<ConvolutionRecord>>,
    .properties = convolutionProperties,
    .propertyCount = COUNT(convolutionProperties),
    .methods = convolutionMethods,
    .methodCount = COUNT(convolutionMethods),
};

// PictureLut3DKRV
REALproperty lut3DProperties[] = {
    FILTER_PICTURES(Lut3DRecord),
    FILTER_REGION(Lut3DRecord),
};
// Table takes four indexes, and its setter gets the assigned value after them. Both functions are
// entered through the same nil check as Run.
REALmethodDefinition lut3DMethods[] = {
    {Member<PictureLut3DClass, CloseFilter<Lut3DRecord>>(), nullptr, "Close", 0},
    {Member<PictureLut3DClass, PictureLut3DRun>(), nullptr, "Run as boolean", 0},
    {Member<PictureLut3DClass, GetPictureLut3DTable>(), Member<PictureLut3DClass, SetPictureLut3DTable>(),
     "Table(r as integer, g as integer, b as integer, x as integer) as double", 0},
};
// No constructor is named, so that pointer is null and no plugin code runs when an instance is
// made: the record starts as the host hands it over.
REALclassDefinition PictureLut3DClass = {
    .version = kPluginInterfaceVersion,
    .name = "PictureLut3DKRV",
    .dataSize = sizeof(Lut3DRecord),
    .destructor = Lifecycle<PictureLut3DClass, CloseFilter<Lut3DRecord>>,
    .properties = lut3DProperties,
    .propertyCount = COUNT(lut3DProperties),
    .methods = lut3DMethods,
    .methodCount = COUNT(lut3DMethods),
};

// PaletteKRV: its class record stands outside the unnamed namespace, where the
// palette factories find it.
REALproperty paletteProperties[] = {
    INTEGER_FIELD(PaletteRecord, "Count", count),
};

// PaletteClass is used here ahead of its definition below, which works because a header already
// declares it. Col is the one row that can be assigned to. Count is not a method but a stored
// property, so writing it runs none of these functions.
REALmethodDefinition paletteMethods[] = {
    {Member<PaletteClass, GetPaletteCol>(), Member<PaletteClass, SetPaletteCol>(), "Col(i as integer) as color", 0},
    {Member<PaletteClass, PaletteMem>(), nullptr, "Mem as Memoryblock", 0},
    {Member<PaletteClass, PaletteCountColors>(), nullptr, "CountColors as integer", 0},
    {Member<PaletteClass, PaletteClose>(), nullptr, "Close", 0},
    {Member<PaletteClass, PaletteNewPicture>(), nullptr, "NewPicture(width as integer,height as integer) as picture",
     0},
};

}  // namespace

// Moved into the unnamed namespace, this would be a second object, distinct from the one the
// header declares and the factories use. It can still point at paletteProperties and
// paletteMethods, since names in an unnamed namespace are visible throughout their own source
// file.
REALclassDefinition PaletteClass = {
    .version = kPluginInterfaceVersion,
    .name = "PaletteKRV",
    .dataSize = sizeof(PaletteRecord),
    .constructor = Lifecycle<PaletteClass, PaletteConstructor>,
    .destructor = Lifecycle<PaletteClass, PaletteClose>,
    .properties = paletteProperties,
    .propertyCount = COUNT(paletteProperties),
    .methods = paletteMethods,
    .methodCount = COUNT(paletteMethods),
};

namespace {

// PictureMatrixKRV
REALproperty matrixProperties[] = {
    FILTER_PICTURES(MatrixRecord),
    INTEGER_FIELD(MatrixRecord, "Displacement", displacement),
    DOUBLE_FIELD(PictureMatrixClass, MatrixRecord, "ScaleFactor", scaleFactor),
    FILTER_REGION(MatrixRecord),
};
// Run and RunRGB are separate functions under separate names, the second taking one boolean for
// each channel. Matrix is indexed by x, then y, and holds integers; fractions come in through the
// ScaleFactor property, which is a double.
REALmethodDefinition matrixMethods[] = {
    {Member<PictureMatrixClass, CloseFilter<MatrixRecord>>(), nullptr, "Close", 0},
    {Member<PictureMatrixClass, PictureMatrixRun>(), nullptr, "Run as boolean", 0},
    {Member<PictureMatrixClass, PictureMatrixRunRGB>(), nullptr,
     "RunRGB(red as boolean, green as boolean, blue as boolean) as boolean", 0},
    {Member<PictureMatrixClass, GetPictureMatrixMatrix>(), Member<PictureMatrixClass, SetPictureMatrixMatrix>(),
     "Matrix(x as integer, y as integer) as integer", 0},
};
// Unlike the two 3D classes, this one has a constructor, so its instances pass through plugin code
// before their first use.
REALclassDefinition PictureMatrixClass = {
    .version = kPluginInterfaceVersion,
    .name = "PictureMatrixKRV",
    .dataSize = sizeof(MatrixRecord),
    .constructor = Lifecycle<PictureMatrixClass, PictureMatrixConstructor>,
    .destructor = Lifecycle<PictureMatrixClass, CloseFilter<MatrixRecord>>,
    .properties = matrixProperties,
    .propertyCount = COUNT(matrixProperties),
    .methods = matrixMethods,
    .methodCount = COUNT(matrixMethods),
};

// PictureMatrix3DKRV
REALproperty matrix3DProperties[] = {
    FILTER_PICTURES(Matrix3DRecord),
    FILTER_REGION(Matrix3DRecord),
};
// Matrix has the same name and indexes as in PictureMatrixKRV, but its elements are doubles. The
// declarations must keep that difference, as each getter and setter is bound to its own record
// type.
REALmethodDefinition matrix3DMethods[] = {
    {Member<PictureMatrix3DClass, CloseFilter<Matrix3DRecord>>(), nullptr, "Close", 0},
    {Member<PictureMatrix3DClass, PictureMatrix3DRun>(), nullptr, "Run as boolean", 0},
    {Member<PictureMatrix3DClass, GetPictureMatrix3DMatrix>(), Member<PictureMatrix3DClass, SetPictureMatrix3DMatrix>(),
     "Matrix(x as integer, y as integer) as double", 0},
};
// As no constructor is given, a new instance holds whatever the host put in its record until
// REALbasic code sets the matrix, the bounds and the pictures.
REALclassDefinition PictureMatrix3DClass = {
    .version = kPluginInterfaceVersion,
    .name = "PictureMatrix3DKRV",
    .dataSize = sizeof(Matrix3DRecord),
    .destructor = Lifecycle<PictureMatrix3DClass, CloseFilter<Matrix3DRecord>>,
    .properties = matrix3DProperties,
    .propertyCount = COUNT(matrix3DProperties),
    .methods = matrix3DMethods,
    .methodCount = COUNT(matrix3DMethods),
};

// Uses Fn and not Member: the function takes the host's graphics object itself, and there is no
// record to look up. PaintDesktopKRV has an empty body, so a call compiles and draws nothing.
REALmethodDefinition graphicsMethods[] = {
    {Fn<PaintDesktopKRV>(), nullptr, "PaintDesktopKRV", 0},
};

// An extension adds methods to a class the host already has, which name selects. With no instances
// of its own it has no dataSize, constructor or destructor.
REALclassDefinition graphicsExtension = {
    .version = kPluginInterfaceVersion,
    .name = "graphics",
    .methods = graphicsMethods,
    .methodCount = COUNT(graphicsMethods),
};

// These functions get the picture as their first argument, which the declarations leave out. Bound
// is not involved, so a nil picture reaches the function, and each must deal with it itself, as
// DataTypeKRV does by answering -1. The functions ending in KRV1 and KRV3 share one REALbasic name
// and differ in their argument count, one or three; they need separate C++ names because Fn cannot
// take an overloaded one. Assigning to PaletteKRV is accepted and has no effect, and reading it
// gives nil.
REALmethodDefinition pictureMethods[] = {
    {Fn<ScrollVerticalKRV>(), nullptr,
     "ScrollVerticalKRV(delta as integer, wrap as boolean, scrollmask as boolean) as boolean", 0},
    {Fn<ScrollHorizontalKRV>(), nullptr,
     "ScrollHorizontalKRV(delta as integer, wrap as boolean, scrollmask as boolean) as boolean", 0},
    {Fn<ScrollKRV>(), nullptr,
     "ScrollKRV(deltaX as integer, deltaY as integer, wrap as boolean, scrollmask as boolean) as boolean", 0},
    {Fn<HasMaskKRV>(), nullptr, "HasMaskKRV as boolean", 0},
    {Fn<ChangeBrightnessAbsoluteKRV3>(), nullptr,
     "ChangeBrightnessAbsoluteKRV(r as double, g as double, b as double) as picture", 0},
    {Fn<ChangeBrightnessLinearKRV3>(), nullptr,
     "ChangeBrightnessLinearKRV(r as double, g as double, b as double) as picture", 0},
    {Fn<ChangeBrightnessAbsoluteKRV1>(), nullptr, "ChangeBrightnessAbsoluteKRV(x as double) as picture", 0},
    {Fn<ChangeBrightnessLinearKRV1>(), nullptr, "ChangeBrightnessLinearKRV(x as double) as picture", 0},
    {Fn<ChangeCustomKRV>(), nullptr, "ChangeCustomKRV(a as double, b as double) as picture", 0},
    {Fn<ChangeContrastKRV1>(), nullptr, "ChangeContrastKRV(x as double) as picture", 0},
    {Fn<ChangeContrastKRV3>(), nullptr, "ChangeContrastKRV(xr as double, xg as double, xb as double) as picture", 0},
    {Fn<GetPaletteKRV>(), Fn<SetPaletteKRV>(), "PaletteKRV as PaletteKRV", 0},
    {Fn<DataTypeKRV>(), nullptr, "DataTypeKRV as integer", 0},
    {Fn<DataHandleKRV>(), nullptr, "DataHandleKRV as integer", 0},
    {Fn<MakeHBITMAPKRV>(), nullptr, "MakeHBITMAPKRV as integer", 0},
    {Fn<InvertKRV>(), nullptr,
     "InvertKRV(left as integer,top as integer,width as integer,height as integer) as picture", 0},
    {Fn<Rotate90KRV>(), nullptr, "Rotate90KRV as picture", 0},
    {Fn<Rotate180KRV>(), nullptr, "Rotate180KRV as picture", 0},
    {Fn<Rotate270KRV>(), nullptr, "Rotate270KRV as picture", 0},
    {Fn<RotateKRV>(), nullptr, "RotateKRV(angle as double,background as color) as picture", 0},
    {Fn<VMirrorKRV>(), nullptr, "VMirrorKRV as picture", 0},
    {Fn<HMirrorKRV>(), nullptr, "HMirrorKRV as picture", 0},
    {Fn<CloneKRV>(), nullptr, "CloneKRV as picture", 0},
    {Fn<BitmapKRV>(), nullptr, "BitmapKRV as picture", 0},
    {Fn<ScaleKRV>(), nullptr, "ScaleKRV(width as integer, height as integer, AntiAlias as boolean) as picture", 0},
    {Fn<GetEmbeddedMaskKRV>(), Fn<SetEmbeddedMaskKRV>(), "EmbeddedMaskKRV(swap as boolean) as picture", 0},
    {Fn<PicHandleKRV>(), nullptr, "PicHandleKRV as picture", 0},
    {Fn<AutoLevelKRV>(), nullptr, "AutoLevelKRV as picture", 0},
    {Fn<PicHandleDataKRV>(), nullptr, "PicHandleDataKRV as string", 0},
    {Fn<CountColorKRV>(), nullptr, "CountColorKRV(col as color) as integer", 0},
    {Fn<CountColorsKRV>(), nullptr,
     "CountColorsKRV(byref red as memoryblock, byref blue as memoryblock, byref green as memoryblock, byref count as "
     "integer)",
     0},
    {Fn<TransformColorsKRV>(), nullptr,
     "TransformColorsKRV(red as memoryblock, blue as memoryblock, green as memoryblock) as picture", 0},
    {Fn<CopyRGBtoMemoryblockKRV>(), nullptr,
     "CopyRGBtoMemoryblockKRV(destination as memoryblock, offset as integer) as boolean", 0},
    {Fn<CopyARGBtoMemoryblockKRV>(), nullptr,
     "CopyARGBtoMemoryblockKRV(destination as memoryblock, offset as integer, LittleEndian as boolean, AlphaValue as "
     "integer) as boolean",
     0},
    {Fn<CopyRtoMemoryblockKRV>(), nullptr,
     "CopyRtoMemoryblockKRV(destination as memoryblock, offset as integer, PixelByteSize as integer) as boolean", 0},
    {Fn<CopyGtoMemoryblockKRV>(), nullptr,
     "CopyGtoMemoryblockKRV(destination as memoryblock, offset as integer, PixelByteSize as integer) as boolean", 0},
    {Fn<CopyBtoMemoryblockKRV>(), nullptr,
     "CopyBtoMemoryblockKRV(destination as memoryblock, offset as integer, PixelByteSize as integer) as boolean", 0},
};

// The name must be that of the host's own class, or the methods would not be found on pictures.
// The rows are counted by COUNT, so adding a method means adding a row and nothing here.
REALclassDefinition pictureExtension = {
    .version = kPluginInterfaceVersion,
    .name = "Picture",
    .methods = pictureMethods,
    .methodCount = COUNT(pictureMethods),
};

// Functions called without an object, so every argument appears in the declaration. No definition
// holds their count: PluginEntry walks the whole array, and a new row is registered without
// further change. The two BuildPictureWith functions give nil for any input.
REALmethodDefinition globalFunctions[] = {
    {Fn<MemoryblockRGBtoPictureKRV>(), nullptr,
     "MemoryblockRGBtoPictureKRV(source as memoryblock, offset as integer, width as integer, height as integer) as "
     "picture",
     0},
    {Fn<MemoryblockARGBtoPictureKRV>(), nullptr,
     "MemoryblockARGBtoPictureKRV(source as memoryblock, offset as integer, width as integer, height as integer, "
     "LittleEndian as boolean) as picture",
     0},
    {Fn<MemoryblockGrayToPictureKRV>(), nullptr,
     "MemoryblockGrayToPictureKRV(source as memoryblock, offset as integer, width as integer, height as integer, "
     "PixelByteSize as integer) as picture",
     0},
    {Fn<BuildPictureWithPicHandleDataKRV>(), nullptr, "BuildPictureWithPicHandleDataKRV(data as string) as picture", 0},
    {Fn<BuildPictureWithGWorldHandleKRV>(), nullptr,
     "BuildPictureWithGWorldHandleKRV(handle as integer, ByPassOwernerShip as boolean) as picture", 0},
    {Fn<NewGrayPaletteKRV>(), nullptr, "NewGrayPaletteKRV as PaletteKRV", 0},
    {Fn<NewWebPaletteKRV>(), nullptr, "NewWebPaletteKRV as PaletteKRV", 0},
    {Fn<NewRedPaletteKRV>(), nullptr, "NewRedPaletteKRV as PaletteKRV", 0},
    {Fn<NewGreenPaletteKRV>(), nullptr, "NewGreenPaletteKRV as PaletteKRV", 0},
    {Fn<NewBluePaletteKRV>(), nullptr, "NewBluePaletteKRV as PaletteKRV", 0},
    {Fn<NewSystemPaletteKRV>(), nullptr, "NewSystemPaletteKRV as PaletteKRV", 0},
    {Fn<NewWindowsPaletteKRV>(), nullptr, "NewWindowsPaletteKRV as PaletteKRV", 0},
    {Fn<NewPalmPaletteKRV>(), nullptr, "NewPalmPaletteKRV as PaletteKRV", 0},
    {Fn<NewPaletteKRV>(), nullptr, "NewPaletteKRV(count as integer) as PaletteKRV", 0},
    {Fn<BinaryStringtoPictureKRV>(), nullptr, "BinaryStringtoPictureKRV(data as String) as Picture", 0},
    {Fn<PicturetoBinaryStringKRV>(), nullptr, "PicturetoBinaryStringKRV(p as picture) as string", 0},
    {Fn<CombinePicturesKRV>(), nullptr,
     "CombinePicturesKRV(red as picture, blue as picture, green as picture) as picture", 0},
    {Fn<BlendPicturesKRV>(), nullptr,
     "BlendPicturesKRV(source as picture, sourcepercent as double, dest as picture, destpercent as double) as picture",
     0},
    {Fn<BlendPicturesWithMaskKRV>(), nullptr,
     "BlendPicturesWithMaskKRV(source as picture, dest as picture, mask as picture) as picture", 0},
    {Fn<TintPictureKRV>(), nullptr,
     "TintPictureKRV(source as picture, GreyBase as color, SepiaBase as color) as picture", 0},
};

// The six properties of one group, in record order.
#define EXTREME_GROUP(Group, member)                                                                                  \
    INTEGER_FIELD(MinMaxRecord, Group "MaxX", member.maxX), INTEGER_FIELD(MinMaxRecord, Group "MaxY", member.maxY),   \
        INTEGER_FIELD(MinMaxRecord, Group "Max", member.max), INTEGER_FIELD(MinMaxRecord, Group "MinX", member.minX), \
        INTEGER_FIELD(MinMaxRecord, Group "MinY", member.minY), INTEGER_FIELD(MinMaxRecord, Group "Min", member.min)

// Four groups of six make 24 rows. The group name is joined to each suffix as adjacent string
// literals, so "Red" and "MaxX" become "RedMaxX", stored at red.maxX. These rows are where a
// search leaves its results; the method itself returns only a boolean.
REALproperty minMaxProperties[] = {
    EXTREME_GROUP("Red", red),
    EXTREME_GROUP("Green", green),
    EXTREME_GROUP("Blue", blue),
    EXTREME_GROUP("Sum", sum),
};

// The FindMax methods set both sides of their groups, exactly as the plain ones.
REALmethodDefinition minMaxMethods[] = {
    {Member<PictureMinMaxClass, PictureMinMaxFindAll>(), nullptr, "FindAll(p as picture) as boolean", 0},
    {Member<PictureMinMaxClass, PictureMinMaxFindRed>(), nullptr, "FindRed(p as picture) as boolean", 0},
    {Member<PictureMinMaxClass, PictureMinMaxFindGreen>(), nullptr, "FindGreen(p as picture) as boolean", 0},
    {Member<PictureMinMaxClass, PictureMinMaxFindBlue>(), nullptr, "FindBlue(p as picture) as boolean", 0},
    {Member<PictureMinMaxClass, PictureMinMaxFindSum>(), nullptr, "FindSum(p as picture) as boolean", 0},
    {Member<PictureMinMaxClass, PictureMinMaxFindMinRed>(), nullptr, "FindMinRed(p as picture) as boolean", 0},
    {Member<PictureMinMaxClass, PictureMinMaxFindMinGreen>(), nullptr, "FindMinGreen(p as picture) as boolean", 0},
    {Member<PictureMinMaxClass, PictureMinMaxFindMinBlue>(), nullptr, "FindMinBlue(p as picture) as boolean", 0},
    {Member<PictureMinMaxClass, PictureMinMaxFindMinSum>(), nullptr, "FindMinSum(p as picture) as boolean", 0},
    {Member<PictureMinMaxClass, PictureMinMaxFindMinAll>(), nullptr, "FindMinAll(p as picture) as boolean", 0},
    {Member<PictureMinMaxClass, PictureMinMaxFindRed>(), nullptr, "FindMaxRed(p as picture) as boolean", 0},
    {Member<PictureMinMaxClass, PictureMinMaxFindGreen>(), nullptr, "FindMaxGreen(p as picture) as boolean", 0},
    {Member<PictureMinMaxClass, PictureMinMaxFindBlue>(), nullptr, "FindMaxBlue(p as picture) as boolean", 0},
    {Member<PictureMinMaxClass, PictureMinMaxFindSum>(), nullptr, "FindMaxSum(p as picture) as boolean", 0},
    {Member<PictureMinMaxClass, PictureMinMaxFindAll>(), nullptr, "FindMaxAll(p as picture) as boolean", 0},
    {Member<PictureMinMaxClass, PictureMinMaxClose>(), nullptr, "Close", 0},
};

// Results live in the instance record, so two objects keep separate ones. They also stay between
// calls: after FindMinRed the red maxima are still those of an earlier search, or what the host
// put there. Constructor and destructor are both empty, as the record holds no picture.
REALclassDefinition PictureMinMaxClass = {
    .version = kPluginInterfaceVersion,
    .name = "PictureMinMaxKRV",
    .dataSize = sizeof(MinMaxRecord),
    .constructor = Lifecycle<PictureMinMaxClass, PictureMinMaxConstructor>,
    .destructor = Lifecycle<PictureMinMaxClass, PictureMinMaxClose>,
    .properties = minMaxProperties,
    .propertyCount = COUNT(minMaxProperties),
    .methods = minMaxMethods,
    .methodCount = COUNT(minMaxMethods),
};

}  // namespace

// The host is given the addresses of the tables, not copies made here, so they must stay in place
// after this returns; their static storage sees to that.
void PluginEntry() {
    REALRegisterClass(&PictureSepiaClass);
    REALRegisterClass(&PictureConvolutionClass);
    REALRegisterClass(&PictureLut3DClass);
    // Registered ahead of the Picture extension and the global functions, whose declarations use
    // PaletteKRV as a type.
    REALRegisterClass(&PaletteClass);
    REALRegisterClass(&PictureMatrixClass);
    REALRegisterClass(&PictureMatrix3DClass);
    // The extension call, not the class call, because graphics and Picture are the host's own
    // classes.
    REALRegisterClassExtension(&graphicsExtension);
    REALRegisterClassExtension(&pictureExtension);
    // The loop variable must be a reference. A copy would hand the host the address of a local
    // that is gone after each turn.
    for (REALmethodDefinition& function : globalFunctions) REALRegisterMethod(&function);
    // No declaration registered before this one names PictureMinMaxKRV, so coming last leaves none
    // of them waiting for the type.
    REALRegisterClass(&PictureMinMaxClass);
}
