// A small plugin for the runner's tests: one class with every kind of member
// the picture plugin's vocabulary uses, and two global functions.
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <string>

#include "host/host_services.h"
#include "support/text.h"

namespace {

// Gives scripts a test class, ProbeKRV, with properties, methods and an indexed value, plus two
// global functions. Each object's data is a ProbeRecord, which the accessors reach through Rec and
// which the direct-storage properties reach by offset. PluginEntry registers the tables at the end
// of the file, and the runtime then calls the functions through the pointers and declaration
// strings in them.
struct ProbeRecord {
    REALpicture pic;
    int32_t count;
    double scale;
    double slots[4];
};

// Declared ahead because Rec needs the class, while its definition below needs functions that call
// Rec.
extern REALclassDefinition probeClass;
ProbeRecord* Rec(REALobject o) { return InstanceRecord<ProbeRecord>(probeClass, o); }

REALstring MakeString(const std::string& s) {
    return originalREALBuildString(s.data(), static_cast<int32_t>(s.size()));
}
// A string without bytes becomes "", so callers can append to the result without a null check.
std::string Text(REALstring s) {
    return StringBytes(s) ? std::string(reinterpret_cast<const char*>(StringBytes(s)), StringLength(s)) : "";
}

void Construct(REALobject o) {
    Rec(o)->count = 7;
    Rec(o)->scale = 1.5;
}
// Serves both as the destructor and as the script method Close. Clearing pic lets the second of
// the two runs find nothing to release.
void Destruct(REALobject o) {
    if (Rec(o)->pic) REALUnlockObject(Rec(o)->pic);
    Rec(o)->pic = nullptr;
}
double GetScale(REALobject o, intptr_t) { return Rec(o)->scale; }
void SetScale(REALobject o, intptr_t, double v) { Rec(o)->scale = v; }

// For example 1, 2.5, True, &cFF8000 and "x" give "1 2.5 1 FF8000 x".
REALstring Describe(REALobject, int32_t i, double d, bool b, uint32_t c, REALstring s) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%d %g %d %06X ", i, d, b ? 1 : 0, c);
    return MakeString(buf + Text(s));
}
// An index outside 0 to 3 reads as 0, and SetSlot ignores a write there.
double GetSlot(REALobject o, int32_t i) { return i >= 0 && i < 4 ? Rec(o)->slots[i] : 0; }
void SetSlot(REALobject o, int32_t i, double v) {
    if (i >= 0 && i < 4) Rec(o)->slots[i] = v;
}
// Returns -1 for Nil or a picture that cannot be locked; a 4 x 3 picture gives 12.
int32_t Area(REALobject, REALpicture p) {
    REALpictureDescription d;
    if (!p || !REALLockPictureDescription(p, &d)) return -1;
    REALUnlockPictureDescription(p);
    return d.width * d.height;
}
// Gives up the caller's block and string and hands back new ones.
void Fill(REALobject, REALmemoryBlock* m, int32_t* n, REALstring* s) {
    if (*m) REALUnlockObject(*m);
    *m = REALNewMemoryBlock(4);
    // Taken before n is doubled: with n = 5 the block holds 6 and n comes back as 10.
    int32_t v = *n + 1;
    std::memcpy(REALMemoryBlockGetPtr(*m), &v, 4);
    *n *= 2;
    // Copied out before the old string is unlocked, as its bytes may go with it.
    std::string text = Text(*s) + "!";
    if (*s) REALUnlockString(*s);
    *s = MakeString(text);
}
// Adds through each address in turn: one variable given twice gets both.
void Bump(REALobject, int32_t* a, int32_t* b) {
    *a += 1;
    *b += 10;
}
double ProbeTwice(double x) { return 2 * x; }
REALobject ProbeNew() { return REALnewInstance("ProbeKRV"); }

// The cast drops the signature, so the compiler cannot check a function against the declaration
// string beside it in the tables.
template <class F>
REALproc P(F f) {
    return reinterpret_cast<REALproc>(f);
}

REALproperty probeProperties[] = {
    {nullptr, "Pic", "Picture", 0, REALDirectStorage, REALDirectStorage, offsetof(ProbeRecord, pic), nullptr, 0,
     nullptr},
    {nullptr, "Count", "Integer", 0, REALDirectStorage, REALDirectStorage, offsetof(ProbeRecord, count), nullptr, 0,
     nullptr},
    {nullptr, "Scale", "Double", 0, P(GetScale), P(SetScale), 0, nullptr, 0, nullptr},
};

REALmethodDefinition probeMethods[] = {
    {P(Describe), nullptr, "Describe(i as integer, d as double, b as boolean, c as color, s as string) as string", 0},
    {P(GetSlot), P(SetSlot), "Slot(i as integer) as double", 0},
    {P(Area), nullptr, "Area(p as picture) as integer", 0},
    {P(Fill), nullptr, "Fill(byref m as memoryblock, byref n as integer, byref s as string)", 0},
    {P(Bump), nullptr, "Bump(byref a as integer, byref b as integer)", 0},
    {P(Destruct), nullptr, "Close", 0},
};

// propertyCount and methodCount are written by hand and must follow the lengths of the two arrays.
REALclassDefinition probeClass = {
    .version = kPluginInterfaceVersion,
    .name = "ProbeKRV",
    .dataSize = sizeof(ProbeRecord),
    .constructor = Construct,
    .destructor = Destruct,
    .properties = probeProperties,
    .propertyCount = 3,
    .methods = probeMethods,
    .methodCount = 6,
};

REALmethodDefinition probeGlobals[] = {
    {P(ProbeTwice), nullptr, "ProbeTwice(x as double) as double", 0},
    {P(ProbeNew), nullptr, "ProbeNew as ProbeKRV", 0},
};

}  // namespace

void PluginEntry() {
    REALRegisterClass(&probeClass);
    for (REALmethodDefinition& m : probeGlobals) REALRegisterMethod(&m);
}
