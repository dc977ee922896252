// The service entry points the resolver hands to plugins.  Each counts the call,
// honours a "fail" fault by doing nothing and returning nil or 0, checks every
// handle against the ledger, and then does the work.
#include <algorithm>
#include <cstring>
#include <type_traits>

#include "testhost/host_impl.h"

namespace th {
namespace {

#define ENTER(name, failResult)                   \
    Host* h = Host::active();                     \
    if (!h || !h->enter(name)) return failResult; \
    Host::Impl& I = h->impl();                    \
    (void)I

#define NOTHING

void PluginRegisterClass(abi::ClassDefinition* def) {
    ENTER("PluginRegisterClass", NOTHING);
    h->registerClass(def);
}

void PluginRegisterClassExtension(abi::ClassDefinition* def) {
    ENTER("PluginRegisterClassExtension", NOTHING);
    h->registerExtension(def);
}

void PluginRegisterMethod(abi::MethodRecord* def) {
    ENTER("PluginRegisterMethod", NOTHING);
    h->registerGlobal(def);
}

void RegisterPluginVersion(int32_t v) {
    ENTER("RegisterPluginVersion", NOTHING);
    h->announceVersion(v);
}

double REALGetRBVersion() {
    ENTER("REALGetRBVersion", 0.0);
    return h->hostVersion();
}

void REALLockObject(REALobject o) {
    ENTER("REALLockObject", NOTHING);
    // Nil is ignored here, before it can reach the ledger as an unknown object.
    if (o) I.lock(o, "REALLockObject");
}

void REALUnlockObject(REALobject o) {
    ENTER("REALUnlockObject", NOTHING);
    if (o) I.unlock(o, "REALUnlockObject");
}

// Set to fail, it fills nothing (the caller's description stays cleared) but
// still counts the lock: callers unlock every lock they asked for.
// A working lock writes the whole record, all 24 bytes, as the host does.
void lockPictureDescription(REALpicture p, abi::PictureDescription* d) {
    Host* h = Host::active();
    if (!h) return;
    bool working = h->enter("lockPictureDescription");
    Object* o = h->impl().find(p, Kind::Picture, "lockPictureDescription");
    if (!o || !d) return;
    ++o->descLocks;
    h->ledger().note(p, "description locked (" + std::to_string(o->descLocks) + ")");
    if (!working) return;
    abi::PictureDescription full{};
    full.storageKind = static_cast<int32_t>(o->storage);
    full.dataHandle =
        o->storage == Storage::Drawable ? static_cast<void*>(o->pixmap) : static_cast<void*>(o->memPixels.data());
    full.width = o->width;
    full.height = o->height;
    full.depth = h->impl().depthOf(*o);
    full.transparent = o->mask ? 1 : 0;
    switch (h->lie()) {
        case Lie::DescriptionLarger: ++full.width, ++full.height; break;
        case Lie::DescriptionSmaller:
            full.width = std::max(1, full.width - 1), full.height = std::max(1, full.height - 1);
            break;
        case Lie::DescriptionHuge: full.width = full.height = 32767; break;
        case Lie::UnknownStorage: full.storageKind = 99; break;
        default: break;
    }
    *d = full;
}

void unlockPictureDescription(REALpicture p) {
    ENTER("unlockPictureDescription", NOTHING);
    Object* o = I.find(p, Kind::Picture, "unlockPictureDescription");
    if (!o) return;
    // The count never goes below zero: an unlock too many becomes a ledger error and changes
    // nothing.
    if (o->descLocks == 0) {
        h->ledger().error(p, "unlockPictureDescription: description was not locked");
        return;
    }
    --o->descLocks;
    h->ledger().note(p, "description unlocked (" + std::to_string(o->descLocks) + ")");
}

REALpicture newPicture(int32_t w, int32_t hgt, int32_t depth) {
    ENTER("newPicture", nullptr);
    REALpicture p = I.newPicture(w, hgt, Storage::Drawable, "newPicture");
    // The depth is only remembered, for requestedDepth to report; it is not passed to I.newPicture
    // and so does not choose the pixmap's depth.
    if (p) I.objects[p]->depth = depth;
    return p;
}

REALgraphics pluginPictureGraphicsGetter(REALpicture p) {
    ENTER("pluginPictureGraphicsGetter", nullptr);
    if (!I.find(p, Kind::Picture, "pluginPictureGraphicsGetter")) return nullptr;
    Object& g = I.create(Kind::Graphics, "pluginPictureGraphicsGetter");
    // The graphics holds a reference to its picture, so the plugin may release its own and still
    // draw. Taken after create, so a create that throws leaves no stray reference.
    I.lock(p, "graphics of it made");
    g.target = p;
    return static_cast<REALgraphics>(g.handle);
}

void REALDrawPicturePrimitive(REALgraphics g, REALpicture src, const abi::Rect16* r, int32_t flags) {
    ENTER("REALDrawPicturePrimitive", NOTHING);
    Object* go = I.find(g, Kind::Graphics, "REALDrawPicturePrimitive");
    Object* so = I.find(src, Kind::Picture, "REALDrawPicturePrimitive");
    if (!go || !so || !r) return;
    Object* dst = I.find(go->target, Kind::Picture, "REALDrawPicturePrimitive");
    if (!dst) return;
    try {
        I.drawPicture(*dst, *so, *r);
    } catch (const std::exception& e) {  // never into the plugin's frames
        h->ledger().error(std::string("REALDrawPicturePrimitive: ") + e.what());
    }
}

REALpicture REALBuildPictureFromBuffer(int32_t w, int32_t hgt, int32_t layout, void* buffer, int32_t rowBytes) {
    ENTER("REALBuildPictureFromBuffer", nullptr);
    // Nil for another layout, a null buffer, a side below 1 or rows that are too short: a width of
    // 10 needs rowBytes of at least 40. Longer rows are fine, their tail is skipped.
    return I.buildFromBuffer(w, hgt, layout, buffer, rowBytes, "REALBuildPictureFromBuffer");
}

REALpicture REALGetPictureMask(REALpicture p, bool create) {
    ENTER("REALGetPictureMask", nullptr);
    Object* o = I.find(p, Kind::Picture, "REALGetPictureMask");
    if (!o) return nullptr;
    if (!o->mask) {
        if (!create) return nullptr;
        const int more = h->lie() == Lie::MaskOtherSize ? 1 : 0;
        REALpicture m = I.newPicture(o->width + more, o->height + more, Storage::Drawable, "REALGetPictureMask");
        if (!m) return nullptr;
        I.fill(*I.objects[m], 0xFFFFFF);
        I.objects[p]->mask = m;  // the picture keeps this first reference
    }
    REALpicture m = I.objects[p]->mask;
    I.lock(m, "REALGetPictureMask");
    return m;
}

REALmemoryBlock newMemoryBlock(int32_t size) {
    ENTER("newMemoryBlock", nullptr);
    return I.newMemoryBlock(size, "newMemoryBlock");
}

void* memoryBlockGetPtr(REALmemoryBlock m) {
    ENTER("memoryBlockGetPtr", nullptr);
    Object* o = I.find(m, Kind::MemoryBlock, "memoryBlockGetPtr");
    return o ? o->data : nullptr;
}

int32_t memoryBlockGetSize(REALmemoryBlock m) {
    ENTER("memoryBlockGetSize", 0);
    Object* o = I.find(m, Kind::MemoryBlock, "memoryBlockGetSize");
    return o ? o->size : 0;
}

REALmemoryBlock PtrToMemoryBlock(void* p) {
    ENTER("PtrToMemoryBlock", nullptr);
    if (!p) return nullptr;
    // Wraps the caller's pointer without copying the bytes. The length is unknown, so size is -1,
    // and memoryBlockGetSize reports just that.
    Object& o = I.create(Kind::MemoryBlock, "PtrToMemoryBlock");
    o.data = static_cast<uint8_t*>(p);
    o.size = -1;
    return static_cast<REALmemoryBlock>(o.handle);
}

REALobject PluginNewInstance(const char* className) {
    ENTER("PluginNewInstance", nullptr);
    if (!className || !h->findClass(className)) return nullptr;
    return h->newInstance(className);
}

REALstring REALBuildString(const char* bytes, int32_t length) {
    ENTER("REALBuildString", nullptr);
    // A null pointer is accepted only with length 0.
    if (length < 0 || (!bytes && length > 0)) return nullptr;
    return I.newString(bytes, length, kEncodingRaw, "REALBuildString");
}

void REALSetStringEncoding(REALstring s, uint32_t enc) {
    ENTER("REALSetStringEncoding", NOTHING);
    // Relabels the record in place without touching its bytes, so every holder of this string sees
    // the new encoding. REALConvertString is the one that goes through a conversion.
    if (I.find(s, Kind::String, "REALSetStringEncoding")) abi::Record(s)->encoding = enc;
}

REALstring REALConvertString(REALstring s, uint32_t enc) {
    ENTER("REALConvertString", nullptr);
    if (!I.find(s, Kind::String, "REALConvertString")) return nullptr;
    return I.convert(s, enc, "REALConvertString");
}

void REALUnlockString(REALstring s) {
    ENTER("REALUnlockString", NOTHING);
    if (!s) return;
    if (I.find(s, Kind::String, "REALUnlockString")) I.unlock(s, "REALUnlockString");
}

uint32_t REALGetFontEncoding(const char* font) {
    ENTER("REALGetFontEncoding", 0);
    // The font name has no influence: every font gets the encoding set on the host.
    return h->fontEncoding();
}

REALstring REALpathFromFolderItem(REALfolderItem f) {
    ENTER("REALpathFromFolderItem", nullptr);
    Object* o = I.find(f, Kind::FolderItem, "REALpathFromFolderItem");
    if (!o) return nullptr;
    return I.newString(o->path.data(), static_cast<int32_t>(o->path.size()), kEncodingUTF8, "REALpathFromFolderItem");
}

// Offered only by this host: pixel allocations of the plugin ask it first, so a
// test can deny one (Host::failPixelAllocation) or all (Fault::Fail).
int32_t testAllowPixelAllocation(size_t bytes) {
    ENTER("testAllowPixelAllocation", 0);
    // The byte count plays no part in the decision.
    return h->allowPixelAllocation() ? 1 : 0;
}

// No C++ exception may cross into a plugin's frames: a service that runs out
// of memory (or fails in any other way) gives its failure value, nil, 0 or
// nothing, as a host written in C does.  Like the host's own code, a
// service takes the stack as the plugin hands it over: a plugin that keeps
// it misaligned fails in its own code, not in ours.
template <auto Fn>
struct Guarded;
template <class R, class... A, R (*Fn)(A...)>
struct Guarded<Fn> {
    __attribute__((force_align_arg_pointer)) static R call(A... args) noexcept {
        try {
            return Fn(args...);
        } catch (...) {
            if (Host* h = Host::active()) h->noteServiceException();
            if constexpr (std::is_void_v<R>) return;
            else return R{};
        }
    }
};

// Offered only by this host: a plugin loaded while it answers 1 keeps every
// kernel to its SSE2 paths (Host::setKeepToSse2).
int32_t testKeepToSse2() {
    ENTER("testKeepToSse2", 0);
    return h->keepToSse2() ? 1 : 0;
}

struct Entry {
    const char* name;
    void* fn;
};

#define SERVICE(n) \
    { #n, reinterpret_cast < void*>(&Guarded <&n>::call) }
const Entry kServices[] = {
    SERVICE(PluginRegisterClass),
    SERVICE(PluginRegisterClassExtension),
    SERVICE(PluginRegisterMethod),
    SERVICE(RegisterPluginVersion),
    SERVICE(REALGetRBVersion),
    SERVICE(REALLockObject),
    SERVICE(REALUnlockObject),
    SERVICE(lockPictureDescription),
    SERVICE(unlockPictureDescription),
    SERVICE(newPicture),
    SERVICE(pluginPictureGraphicsGetter),
    SERVICE(REALDrawPicturePrimitive),
    SERVICE(REALBuildPictureFromBuffer),
    SERVICE(REALGetPictureMask),
    SERVICE(newMemoryBlock),
    SERVICE(memoryBlockGetPtr),
    SERVICE(memoryBlockGetSize),
    SERVICE(PtrToMemoryBlock),
    SERVICE(PluginNewInstance),
    SERVICE(REALBuildString),
    SERVICE(REALSetStringEncoding),
    SERVICE(REALConvertString),
    SERVICE(REALUnlockString),
    SERVICE(REALGetFontEncoding),
    SERVICE(REALpathFromFolderItem),
    {"testAllowPixelAllocation", reinterpret_cast<void*>(&Guarded<&testAllowPixelAllocation>::call)},
    {"testKeepToSse2", reinterpret_cast<void*>(&Guarded<&testKeepToSse2>::call)},
};

}  // namespace

const std::vector<std::string>& Host::serviceNames() {
    // Built on the first call and kept for the life of the process, so the returned reference
    // stays valid.
    static const std::vector<std::string> names = [] {
        std::vector<std::string> v;
        for (const auto& e : kServices) v.push_back(e.name);
        return v;
    }();
    return names;
}

void* Host::resolve(const char* name) {
    for (const auto& e : kServices) {
        if (strcmp(e.name, name) != 0) continue;
        // Recorded before the fault is consulted, so a service set to Missing still counts as
        // asked for; a name not in the table is not recorded.
        resolved_.insert(name);
        // Only Missing hides a service here. One set to fail still resolves, and fails when it is
        // called.
        return fault(name) == Fault::Missing ? nullptr : e.fn;
    }
    return nullptr;
}

}  // namespace th
