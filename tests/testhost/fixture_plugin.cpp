// A small plugin that uses every kind of registration the emulated host
// offers: a class with direct and function properties, constructor and
// destructor, plain and assignable methods, extension methods of Picture and
// graphics, and global functions of each argument type.
#include <stddef.h>
#include <stdlib.h>
#include <string.h>

#include "host/host_entry.h"
#include "host/host_services.h"
#include "support/text.h"

namespace {

// The per-instance record. Direct properties reach its fields through offsetof, and the tests read
// count from raw memory at sizeof(void*), so pic has to stay first with count right behind it.
struct CounterRecord {
    REALpicture pic;
    int32_t count;
    double factor;
    bool flag;
    uint32_t tint;
    // Slots 0 to 3, reached only through GetValue and SetValue, which both check the index.
    int32_t values[4];
};

// Counts runs of CounterDestructor, so a call of Close adds one just as a real destruction does.
int32_t gDestroyed = 0;

// Declared ahead to break a cycle: Rec needs the class definition, and the definition points at
// functions that use Rec.
REALclassDefinition& CounterClass();

CounterRecord* Rec(REALobject obj) { return InstanceRecord<CounterRecord>(CounterClass(), obj); }

// Sets only the fields that start non-zero; the others rely on the host handing over a zeroed
// record.
void CounterConstructor(REALobject obj) {
    Rec(obj)->count = 7;
    Rec(obj)->factor = 1.5;
}

// Serves both as the class destructor and as the Close method, so it can run twice on one
// instance. Clearing pic after the release is what keeps the second run from releasing it again.
void CounterDestructor(REALobject obj) {
    CounterRecord* r = Rec(obj);
    if (r->pic) REALUnlockObject(r->pic);
    r->pic = nullptr;
    ++gDestroyed;
}

double GetFactor(REALobject obj, intptr_t) { return Rec(obj)->factor; }
// Stores double the value, so a test can tell that the setter ran: 3.0 written reads back as 6.0.
void SetFactor(REALobject obj, intptr_t, double v) { Rec(obj)->factor = v * 2; }

int32_t Bump(REALobject obj, int32_t by) { return Rec(obj)->count += by; }
// An index outside 0 to 3 gives -1 here, while SetValue ignores the write.
int32_t GetValue(REALobject obj, int32_t i) { return i >= 0 && i < 4 ? Rec(obj)->values[i] : -1; }
void SetValue(REALobject obj, int32_t i, int32_t v) {
    if (i >= 0 && i < 4) Rec(obj)->values[i] = v;
}
// The picture's width, through the instance: checks the object reaches us first.
int32_t PicWidth(REALobject obj) {
    REALpictureDescription d;
    // The null test comes first, so an empty field is never locked; a lock that reports failure
    // leaves nothing to unlock.
    if (!Rec(obj)->pic || !REALLockPictureDescription(Rec(obj)->pic, &d)) return -1;
    // d is a local copy, so its width can still be read once the lock is gone.
    REALUnlockPictureDescription(Rec(obj)->pic);
    return d.width;
}

// Direct rows carry the field's offset as their parameter; Factor goes through functions instead
// and leaves it 0.
REALproperty gCounterProps[] = {
    {nullptr, "Pic", "Picture", 0, REALDirectStorage, REALDirectStorage, offsetof(CounterRecord, pic), nullptr, 0,
     nullptr},
    {nullptr, "Count", "Integer", 0, REALDirectStorage, REALDirectStorage, offsetof(CounterRecord, count), nullptr, 0,
     nullptr},
    {nullptr, "Flag", "Boolean", 0, REALDirectStorage, REALDirectStorage, offsetof(CounterRecord, flag), nullptr, 0,
     nullptr},
    {nullptr, "Tint", "Color", 0, REALDirectStorage, REALDirectStorage, offsetof(CounterRecord, tint), nullptr, 0,
     nullptr},
    {nullptr, "Factor", "Double", 0, HostProc<GetFactor>(), HostProc<SetFactor>(), 0, nullptr, 0, nullptr},
};

// A second function makes a method assignable, as for Value. Tests index this table, so its order
// matters.
REALmethodDefinition gCounterMethods[] = {
    {HostProc<CounterDestructor>(), nullptr, "Close", 0},
    {HostProc<Bump>(), nullptr, "Bump(by as integer) as integer", 0},
    {HostProc<GetValue>(), HostProc<SetValue>(), "Value(i as integer) as integer", 0},
    {HostProc<PicWidth>(), nullptr, "PicWidth as integer", 0},
};

REALclassDefinition& CounterClass() {
    // Built once, on the first call. The host writes into this record and Rec passes it for every
    // lookup, so all callers must get the same object.
    static REALclassDefinition def = [] {
        REALclassDefinition d;
        // Zeroes every field that is not set below, so unused entries read as null or 0.
        memset(&d, 0, sizeof d);
        d.version = kPluginInterfaceVersion;
        d.name = "CounterTH";
        d.dataSize = sizeof(CounterRecord);
        d.constructor = HostEntry<CounterConstructor>::Call;
        d.destructor = HostEntry<CounterDestructor>::Call;
        d.properties = gCounterProps;
        d.propertyCount = sizeof gCounterProps / sizeof gCounterProps[0];
        d.methods = gCounterMethods;
        d.methodCount = sizeof gCounterMethods / sizeof gCounterMethods[0];
        d.interfaces = "Countable, Resettable";
        return d;
    }();
    return def;
}

// ---- Picture and graphics extensions

int32_t PictureArea(REALpicture pic) {
    REALpictureDescription d;
    if (!REALLockPictureDescription(pic, &d)) return -1;
    REALUnlockPictureDescription(pic);
    return d.width * d.height;
}

// A copy drawn by the host, as a plugin clones a picture it cannot read.
REALpicture PictureCopy(REALpicture pic) {
    REALpictureDescription d;
    if (!REALLockPictureDescription(pic, &d)) return nullptr;
    REALpicture out = REALNewPicture(d.width, d.height, 32);
    if (out) {
        if (REALgraphics g = REALGetPictureGraphics(out)) {
            // Order is top, left, bottom, right: a picture 7 wide and 5 high gives {0, 0, 5, 7}.
            Rect16 r = {0, 0, (int16_t)d.height, (int16_t)d.width};
            REALDrawPicturePrimitive(g, pic, &r, 0);
            // The graphics holds a reference to out; without this release the copy would outlive
            // its caller's release.
            REALUnlockObject(g);
        }
    }
    // Reached whether or not a picture was made, so a failed REALNewPicture still leaves pic
    // unlocked.
    REALUnlockPictureDescription(pic);
    return out;
}

// Borrowed pointers, kept without a reference and only compared by TagOk, never followed.
REALpicture gTagOwner = nullptr, gTagValue = nullptr;
int32_t gTagSlot = -1;
// Gives nil whatever was set; what SetTag stored is checked through TagOk.
REALpicture GetTag(REALpicture, int32_t) { return nullptr; }
// Remembers what it was handed, so a test can check the setter's argument order.
void SetTag(REALpicture pic, int32_t slot, REALpicture value) { gTagOwner = pic, gTagSlot = slot, gTagValue = value; }

void GraphicsNop(REALgraphics) {}

REALmethodDefinition gPictureMethods[] = {
    {HostProc<PictureArea>(), nullptr, "AreaTH as integer", 0},
    {HostProc<PictureCopy>(), nullptr, "CopyTH as picture", 0},
    {HostProc<GetTag>(), HostProc<SetTag>(), "TagTH(slot as integer) as picture", 0},
};
REALmethodDefinition gGraphicsMethods[] = {
    {HostProc<GraphicsNop>(), nullptr, "NopTH", 0},
};

REALclassDefinition Extension(const char* name, REALmethodDefinition* methods, uint32_t count) {
    REALclassDefinition d;
    memset(&d, 0, sizeof d);
    d.version = kPluginInterfaceVersion;
    d.name = name;
    d.methods = methods;
    d.methodCount = count;
    return d;
}
// The count is written by hand, so a row added to the table is not registered until this number
// grows too.
REALclassDefinition gPictureExt = Extension("Picture", gPictureMethods, 3);
REALclassDefinition gGraphicsExt = Extension("graphics", gGraphicsMethods, 1);

// ---- global functions

int32_t Add(int32_t a, int32_t b) { return a + b; }
double Half(double x) { return x / 2; }
bool Not(bool b) { return !b; }
// Keeps the top and green bytes and swaps the outer two: 0x00123456 becomes 0x00563412.
uint32_t SwapRB(uint32_t c) { return (c & 0xFF00FF00u) | ((c >> 16) & 0xFF) | ((c & 0xFF) << 16); }
// Mixed types, so a wrong argument order or width shows in the result.
double Mix(int32_t a, double d, bool b, uint32_t c, int32_t e) {
    return a * 1000.0 + d + (b ? 0.5 : 0) + c * 10000.0 + e * 1e6;
}
// Nil gives -1, which sets it apart from an empty string's 0. The length is in bytes.
int32_t Length(REALstring s) { return s ? StringLength(s) : -1; }
REALstring Shout(REALstring s) {
    if (!s) return nullptr;
    const int32_t n = StringLength(s);
    const uint8_t* text = StringBytes(s);
    char* buf = (char*)malloc(n + 1);
    for (int32_t i = 0; i < n; ++i) {
        char c = static_cast<char>(text[i]);
        // Changes ASCII letters only; the bytes of a multi-byte UTF-8 character fall outside a to
        // z and pass through.
        buf[i] = (c >= 'a' && c <= 'z') ? c - 32 : c;
    }
    REALstring out = originalREALBuildString(buf, n);
    free(buf);
    // A built string starts out raw, so the source's encoding has to be copied over.
    if (out) REALSetStringEncoding(out, s->encoding);
    return out;
}
// A picture of one colour, through the buffer service; the fourth byte of each
// pixel is its column, so tests can see the bytes the host kept.
REALpicture Solid(uint32_t color, int32_t w, int32_t h) {
    if (w < 1 || h < 1) return nullptr;
    uint8_t* buf = (uint8_t*)calloc((size_t)w * 4 * (h + 1), 1);
    if (!buf) return nullptr;
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x) {
            uint8_t* p = buf + ((size_t)y * w + x) * 4;
            // Blue comes first: 0x102030 is stored as 30 20 10, then the column, which wraps after
            // 255.
            p[0] = color & 0xFF, p[1] = (color >> 8) & 0xFF, p[2] = (color >> 16) & 0xFF, p[3] = (uint8_t)x;
        }
    REALpicture pic = REALBuildPictureFromBuffer(w, h, kBufferLayoutBGRX, buf, w * 4);
    free(buf);
    return pic;
}
// Makes a block of n bytes 1, 2, 3 ... into `block`, and sets n to its size as the host reports it.
void FillBlock(REALmemoryBlock* block, int32_t* n) {
    REALmemoryBlock b = REALNewMemoryBlock(*n);
    // Failure reports -2, distinct from the -1 a host gives for a block of unknown size.
    if (!b) {
        *block = nullptr;
        *n = -2;
        return;
    }
    uint8_t* p = (uint8_t*)REALMemoryBlockGetPtr(b);
    // Until the loop ends *n is still the requested size; the reported size replaces it only
    // afterwards.
    for (int32_t i = 0; p && i < *n; ++i) p[i] = (uint8_t)(i + 1);
    *block = b;
    *n = REALMemoryBlockGetSize(b);
}
int32_t BlockSize(REALmemoryBlock b) { return REALMemoryBlockGetSize(b); }
REALobject NewCounter() { return REALnewInstance("CounterTH"); }
int32_t Destroyed() { return gDestroyed; }
// The three ScaleTH functions differ in result, so the chosen overload shows: 3 gives 30, (3, 4)
// gives 34, and 0.5 gives 50.
int32_t Scale1(int32_t x) { return x * 10; }
int32_t Scale2(int32_t x, int32_t y) { return x * 10 + y; }
double ScaleD(double x) { return x * 100; }
bool TagOk(REALpicture owner, int32_t slot, REALpicture value) {
    return gTagOwner == owner && gTagSlot == slot && gTagValue == value;
}
// Releases a picture one time too many: the host must notice.
void OverRelease(REALpicture p) {
    REALUnlockObject(p);
    REALUnlockObject(p);
}

// Each declaration has to list the C++ parameters in the same order and with matching types. Tests
// rely on the number of rows and on FillBlockTH being at index 8.
REALmethodDefinition gGlobals[] = {
    {HostProc<Add>(), nullptr, "AddTH(a as integer, b as integer) as integer", 0},
    {HostProc<Half>(), nullptr, "HalfTH(x as double) as double", 0},
    {HostProc<Not>(), nullptr, "NotTH(b as boolean) as boolean", 0},
    {HostProc<SwapRB>(), nullptr, "SwapRBTH(c as color) as color", 0},
    {HostProc<Mix>(), nullptr, "MixTH(a as integer, d as double, b as boolean, c as color, e as integer) as double", 0},
    {HostProc<Length>(), nullptr, "LengthTH(s as string) as integer", 0},
    {HostProc<Shout>(), nullptr, "ShoutTH(s as String) as String", 0},
    {HostProc<Solid>(), nullptr, "SolidTH(c as color, width as integer, height as integer) as Picture", 0},
    {HostProc<FillBlock>(), nullptr, "FillBlockTH(byref block as memoryblock, byref n as integer)", 0},
    {HostProc<BlockSize>(), nullptr, "BlockSizeTH(m as MemoryBlock) as integer", 0},
    {HostProc<NewCounter>(), nullptr, "NewCounterTH as CounterTH", 0},
    {HostProc<Destroyed>(), nullptr, "DestroyedTH as integer", 0},
    {HostProc<Scale1>(), nullptr, "ScaleTH(x as integer) as integer", 0},
    {HostProc<Scale2>(), nullptr, "ScaleTH(x as integer, y as integer) as integer", 0},
    {HostProc<ScaleD>(), nullptr, "ScaleTH(x as double) as double", 0},
    {HostProc<TagOk>(), nullptr, "TagOkTH(owner as picture, slot as integer, value as picture) as boolean", 0},
    {HostProc<OverRelease>(), nullptr, "OverReleaseTH(p as picture)", 0},
};

}  // namespace

// Registers addresses of objects with static storage, which stay valid after this returns. Picture
// goes before graphics because tests take extension 0 to be Picture.
void PluginEntry() {
    REALRegisterClass(&CounterClass());
    REALRegisterClassExtension(&gPictureExt);
    REALRegisterClassExtension(&gGraphicsExt);
    for (auto& m : gGlobals) REALRegisterMethod(&m);
}
