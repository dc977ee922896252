// The emulated REALbasic host: loads plugins, offers every service they use
// under its exact name, keeps a ledger of the objects it hands out, and calls
// registered functions by name.
//
// Conventions of this host:
//  - Every object except a string is a block with a 32-byte header; a class
//    instance's record follows the header (kInstanceOffset, written into each
//    class definition's forSystemUse).
//  - "newPicture" ignores the depth asked for: every drawable picture has the
//    screen's default depth (16 or 24, whichever the X server runs at), and
//    starts black.  At depth 16 the server keeps 5-6-5 bits of each colour.
//  - Records shared with plugins are declared here, in testhost/records.h, from
//    the host's own layout; this host never includes the plugins' headers.
//  - "lockPictureDescription" writes all 24 bytes of the description: depth
//    from the drawable (32 for memory storage), transparent when a mask exists.
//  - Strings carry an allocated length rounded up past the text, the Pascal
//    length byte in data[0], and a zero after the text.  Those built by
//    "REALBuildString" are tagged kEncodingRaw (0xFFFF) until
//    "REALSetStringEncoding" says otherwise; UTF-16 (0x100) is little-endian.
//  - No service throws: one that runs out of memory gives its failure value.
//  - Property functions: getter(object, param) returns the value; setter(object,
//    param, value), with the value in the property's type.
//  - An object-typed direct property owns one reference: setProperty locks the
//    new value and releases the old one.  Destroying an instance does not touch
//    those fields; the class's destructor releases them.  getProperty returns
//    the field's object borrowed (no reference added).
//  - One Host is active at a time (the last one constructed or loading); the
//    services act on it.  A Host may load several plugins; their registrations
//    accumulate.
//  - Fault::Fail: the service resolves but does nothing and returns nil/0 (a
//    failing "lockPictureDescription" fills nothing yet counts the lock, as its
//    callers always unlock).  Fault::Missing: the resolver answers null, which
//    a plugin only notices on a load made after the fault is set.
//
// Typical test:
//     th::Host host;                       // settings (setHostVersion, setFault) before load
//     host.load(pluginPath);
//     REALpicture p = host.makePicture(3, 2, {0xFF0000, 0x00FF00, 0x0000FF, 0, 0xFFFFFF, 0x808080});
//     auto snap = host.ledger().snapshot();
//     REALpicture r = host.callMethod(p, "Rotate90KRV").asPicture();
//     EXPECT_EQ("", host.ledger().diffSince(snap, {r}));   // only r is new, one reference
//     host.release(r);
//     host.release(p);
//     EXPECT_EQ("", host.ledger().errorText());             // no over-release, no bad handle
//     EXPECT_EQ("", host.ledger().diffSince({}));           // nothing left alive
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "testhost/caller.h"
#include "testhost/declaration.h"
#include "testhost/ledger.h"
#include "testhost/records.h"
#include "testhost/value.h"

typedef struct _GdkDrawable GdkPixmap;

namespace th {

constexpr intptr_t kInstanceOffset = 32;
constexpr uint32_t kEncodingMacRoman = 0;
constexpr uint32_t kEncodingUTF16 = 0x100;
constexpr uint32_t kEncodingASCII = 0x600;
constexpr uint32_t kEncodingUTF8 = 0x08000100;
constexpr uint32_t kEncodingRaw = 0xFFFF;

// Picture storage: in an X drawable (kind 6), or in plain memory (kind 1),
// which plugins cannot read directly and must clone.
enum class Storage { Drawable = 6, Memory = 1 };

enum class Fault { None, Fail, Missing };

// Pixmaps of the screen's default depth (Host::setPixmapDepth).
constexpr int kScreenDepth = 0;

// A host that answers wrongly, for tests that a plugin trusts nothing it
// cannot check: descriptions whose size is not the drawable's (one pixel
// more each way, one less, or beyond what any copy could hold), a storage
// kind no plugin knows, and masks made one size bigger than their picture.
enum class Lie { None, DescriptionLarger, DescriptionSmaller, DescriptionHuge, UnknownStorage, MaskOtherSize };

struct CallError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

enum class Scope { Global, ClassMethod, Extension };

struct MethodInfo {
    Scope scope = Scope::Global;
    std::string owner;  // class or extended class name; empty for globals
    std::string declarationText;
    Declaration decl;
    abi::Proc function = nullptr;
    abi::Proc setter = nullptr;  // non-null: assignable
    uint32_t flags = 0;  // 0 when registered in the old layout
    bool assignable() const { return setter != nullptr; }
};

struct PropertyInfo {
    std::string name;
    std::string typeName;
    Type type = Type::Nil;
    uint32_t flags = 0;
    abi::Proc getter = nullptr;
    abi::Proc setter = nullptr;
    intptr_t param = 0;
    bool direct() const { return getter == abi::DirectStorage(); }
};

struct ClassInfo {
    std::string name;
    abi::ClassDefinition* def = nullptr;
    uint32_t dataSize = 0;
    void (*constructor)(REALobject) = nullptr;
    void (*destructor)(REALobject) = nullptr;
    std::vector<PropertyInfo> properties;
    std::vector<MethodInfo> methods;
    bool oldMethodLayout = false;  // method list read as abi::OldMethodRecord
    std::vector<std::string> interfaces;  // read from the record's one comma-separated string
    const PropertyInfo* property(const std::string& name) const;
};

struct ExtensionInfo {
    std::string className;  // "Picture", "graphics"
    abi::ClassDefinition* def = nullptr;
    std::vector<MethodInfo> methods;
    bool oldMethodLayout = false;
};

struct LoadedPlugin {
    std::string path;  // as asked
    std::string copyPath;  // the private copy that was opened
    void* handle = nullptr;
    int32_t interfaceVersion = -1;  // -1 until announced
};

class Host {
public:
    Host();
    ~Host();
    Host(const Host&) = delete;
    Host& operator=(const Host&) = delete;

    static Host* active();

    // ---- settings (take effect for services called afterwards)
    void setHostVersion(double v) { hostVersion_ = v; }
    double hostVersion() const { return hostVersion_; }
    void setFontEncoding(uint32_t e) { fontEncoding_ = e; }
    uint32_t fontEncoding() const { return fontEncoding_; }
    // Whether the pixmaps of new pictures carry the system colormap (a host
    // may make them without one).
    void setPictureColormaps(bool on) { pictureColormaps_ = on; }
    bool pictureColormaps() const { return pictureColormaps_; }
    // The depth of the pixmaps of new pictures: kScreenDepth, the screen's
    // default, or 32, an ARGB TrueColor visual's, where each word's top byte
    // is kept as the pixel's alpha.  Pictures built from a plugin's buffer
    // keep the screen's.
    void setPixmapDepth(int depth) { pixmapDepth_ = depth; }
    int pixmapDepth() const { return pixmapDepth_; }
    // Whether pictures built from a plugin's buffer keep a copy of its bytes
    // for keptBuffer (on unless turned off; a benchmark turns it off to time
    // only the transfer any host makes).
    void setKeepBufferBytes(bool on) { keepBufferBytes_ = on; }
    bool keepBufferBytes() const { return keepBufferBytes_; }
    // Whether MemoryBlock data and string text made from now on end against
    // an inaccessible page (on unless a test turns it off).
    void setGuardPages(bool on) { guardPages_ = on; }
    // Plugins loaded from now on keep every kernel to its SSE2 paths.
    void setKeepToSse2(bool on) { keepToSse2_ = on; }
    void setLie(Lie l) { lie_ = l; }
    Lie lie() const { return lie_; }
    bool keepToSse2() const { return keepToSse2_; }
    bool guardPages() const { return guardPages_; }
    // Whether the process may make shared memory segments: refused, every
    // segment asked for (by GDK, the plugins' or our own) fails as a system
    // over its limit fails, so X traffic goes through the socket.  Back on
    // when the host goes.
    static void setSharedMemory(bool on);
    static bool sharedMemory();

    // ---- the caller's side of every call into plugin code: the stack's
    // alignment and the floating-point control words it is entered with
    // (caller.h); KRV_CALLER from the environment chooses the first.
    void setCallerState(const CallerState& s) { caller_ = s; }
    const CallerState& callerState() const { return caller_; }
    // Calls plugin code in the caller state; a plugin that does not give the
    // state back whole is a ledger error naming what.
    void callPlugin(const std::string& what, void (*fn)(void), ffi_type* result, std::vector<ffi_type*>& types,
                    std::vector<void*>& values, void* ret);
    // A constructor, destructor or entry point: one pointer argument, no result.
    void callPlugin(const std::string& what, void (*fn)(void*), void* arg);

    // ---- loading: a private copy of the file is opened, so every load starts
    // with fresh service caches.  Throws CallError when it cannot load.
    const LoadedPlugin& load(const std::string& path);
    const std::vector<LoadedPlugin>& plugins() const { return plugins_; }
    int32_t interfaceVersion() const { return plugins_.empty() ? -1 : plugins_.back().interfaceVersion; }

    // ---- catalogue
    const std::deque<ClassInfo>& classes() const { return classes_; }
    const std::deque<ExtensionInfo>& extensions() const { return extensions_; }
    const std::deque<MethodInfo>& globals() const { return globals_; }
    const ClassInfo* findClass(const std::string& name) const;
    // Every registration in the order the plugins made it: which list, and
    // the entry's index there.
    struct Registration {
        enum class What { Class, Extension, Global } what;
        size_t index;
    };
    const std::vector<Registration>& registrations() const { return registrations_; }
    // Every extension method of a host class ("Picture", "graphics").
    std::vector<const MethodInfo*> extensionMethods(const std::string& className) const;

    // ---- services, faults, counters
    static const std::vector<std::string>& serviceNames();
    // What the resolver answers for a name (null when missing or unknown).
    void* resolve(const char* name);
    template <class Fn>
    Fn service(const char* name) {
        return reinterpret_cast<Fn>(resolve(name));
    }
    void setFault(const std::string& service, Fault f);
    void clearFaults() { faults_.clear(); }
    Fault fault(const std::string& service) const;
    void resetServiceCounts() { counts_.clear(); }
    int serviceCount(const std::string& service) const;
    std::vector<std::string> servicesUsed() const;  // count > 0 since the reset
    const std::set<std::string>& servicesResolved() const { return resolved_; }
    // The services one call uses: resets the counters, runs it, lists them.
    std::vector<std::string> servicesUsedBy(const std::function<void()>& call);
    // The nth pixel allocation the plugin asks for from now on is denied
    // (1: the next one); 0 denies none.  Each denial is used once.
    void failPixelAllocation(int nth) { allocationCountdown_ = nth; }
    bool allowPixelAllocation() { return allocationCountdown_ <= 0 || --allocationCountdown_ != 0; }

    // ---- ledger and references
    Ledger& ledger() { return ledger_; }
    // As "REALLockObject" and "REALUnlockObject"/"REALUnlockString" do, without
    // counting a service call; nil is ignored.
    void retain(const void* obj);
    void release(const void* obj);
    int refCount(const void* obj) const { return ledger_.refCount(obj); }

    // ---- pictures
    REALpicture makePicture(int w, int h, const std::vector<uint32_t>& pixels, Storage s = Storage::Drawable);
    REALpicture makePicture(int w, int h, uint32_t fill, Storage s = Storage::Drawable);
    std::vector<uint32_t> pixels(REALpicture pic);  // 0x00RRGGBB, row by row
    // The pixels as a new drawable picture holds them, read back through GDK:
    // of the host's pixmap depth, or of the screen's.  What a test expects of
    // pixels that passed through the X server (at depth 16, 5-6-5 of each).
    std::vector<uint32_t> held(const std::vector<uint32_t>& pixels, bool atScreenDepth = false);
    // The depth of the screen's default visual (16 or 24); 0 without a display.
    static int screenDepth();
    int width(REALpicture pic) const;
    int height(REALpicture pic) const;
    Storage storage(REALpicture pic) const;
    GdkPixmap* pixmap(REALpicture pic) const;  // null for memory storage
    int descriptionLocks(REALpicture pic) const;
    // The depth the picture was asked for (the pixels stay 32-bit); 0 when
    // nothing asked.  A script's NewPicture sets it as "newPicture" does.
    int requestedDepth(REALpicture pic) const;
    void setRequestedDepth(REALpicture pic, int depth);
    // The bytes handed to "REALBuildPictureFromBuffer" for this picture, rows
    // packed (4 * width bytes each); null for pictures made otherwise or
    // while keepBufferBytes is off.
    const std::vector<uint8_t>* keptBuffer(REALpicture pic) const;
    // Gives pic a mask holding these pixels (the picture owns the mask).
    REALpicture setMask(REALpicture pic, const std::vector<uint32_t>& pixels);
    REALpicture mask(REALpicture pic) const;  // borrowed; null when none
    REALpicture graphicsPicture(REALgraphics g) const;

    // ---- MemoryBlocks
    REALmemoryBlock makeMemoryBlock(int32_t size);
    REALmemoryBlock makeMemoryBlock(const std::vector<uint8_t>& bytes);
    REALmemoryBlock makeMemoryView(void* data);
    uint8_t* data(REALmemoryBlock m) const;
    int32_t size(REALmemoryBlock m) const;  // -1 for a view
    std::vector<uint8_t> bytes(REALmemoryBlock m) const;  // whole block; views cannot be read this way

    // ---- strings and folder items
    REALstring makeString(const std::string& bytes, uint32_t encoding = kEncodingUTF8);
    std::string text(REALstring s) const;
    uint32_t encoding(REALstring s) const;
    int32_t allocatedLength(REALstring s) const;  // more than the text, as a host reserves
    REALfolderItem makeFolderItem(const std::string& path);

    // ---- class instances
    REALobject newInstance(const std::string& className);  // constructed, one reference
    const ClassInfo* classOf(const void* obj) const;
    void* instanceRecord(REALobject obj) const;
    // The live instance whose record holds addr, and the bytes of the record
    // from addr to its end; null when no record holds it.
    REALobject instanceContaining(const void* addr, size_t* remaining) const;

    // ---- calls by name
    Value callGlobal(const std::string& name, const std::vector<Value>& args = {});
    // self: a picture or graphics (extension methods) or a class instance.
    Value callMethod(const void* self, const std::string& name, const std::vector<Value>& args = {});
    // An assignable declaration: its setter gets self, args, then value.  A nil
    // self assigns a global.
    void assign(const void* self, const std::string& name, const std::vector<Value>& args, const Value& value);
    Value getProperty(const void* obj, const std::string& name);
    void setProperty(const void* obj, const std::string& name, const Value& value);
    // The methods a call on self (null: globals) could reach under that name.
    std::vector<const MethodInfo*> candidates(const void* self, const std::string& name) const;
    // Picks the overload for these arguments; throws CallError when none fits.
    const MethodInfo& resolveOverload(const void* self, const std::string& name, const std::vector<Value>& args,
                                      bool forAssign) const;
    // Calls one method entry directly.
    Value invoke(const MethodInfo& m, const void* self, const std::vector<Value>& args);
    Value invokeSetter(const MethodInfo& m, const void* self, const std::vector<Value>& args, const Value& value);

    // ---- stubs: the function behind one registered name swapped for one
    // that ignores its arguments and gives the failure value of its result
    // (nil, False, 0, 0.0; nothing for a subroutine), so a test can show that
    // what a script prints depends on that function.  `name` is a global's
    // name, a class's name (its constructor then does nothing), or
    // "Owner.Member": a class method, an extension method such as
    // "Picture.Rotate90KRV" (an assignable one keeps its setter), or a
    // property, which then stores nothing (reads give the failure value,
    // writes are dropped, whether it is kept in the record or served).
    // `overload` picks one declaration of a name registered several times, in
    // registration order; -1 takes them all.  False when no such name is
    // registered, or the class has no constructor.
    bool stubFunction(const std::string& name, int overload = -1);
    // The same for the setter of an assignable method: assignments do nothing.
    // False when no assignable method has that name.
    bool stubAssignment(const std::string& name, int overload = -1);

    // ---- used by the service entry points
    struct Impl;
    Impl& impl() { return *impl_; }
    bool enter(const char* service);  // counts a call; false when the service is set to fail
    // A service stopped by an exception (out of memory) and gave its failure value.
    void noteServiceException() noexcept { ++serviceExceptions_; }
    int serviceExceptions() const { return serviceExceptions_; }
    void registerClass(abi::ClassDefinition* def);
    void registerExtension(abi::ClassDefinition* def);
    void registerGlobal(abi::MethodRecord* def);
    void announceVersion(int32_t v);

private:
    std::vector<MethodInfo> readMethods(abi::ClassDefinition* def, Scope scope, bool* old);
    Value typedValue(Type t, const void* obj) const;

    double hostVersion_ = 2006.05;
    uint32_t fontEncoding_ = kEncodingMacRoman;
    bool pictureColormaps_ = true;
    int pixmapDepth_ = kScreenDepth;
    bool guardPages_ = true;
    bool keepBufferBytes_ = true;
    bool keepToSse2_ = false;
    Lie lie_ = Lie::None;
    CallerState caller_ = callerStateFromEnvironment();
    std::vector<LoadedPlugin> plugins_;
    std::deque<ClassInfo> classes_;
    std::deque<ExtensionInfo> extensions_;
    std::deque<MethodInfo> globals_;
    std::vector<Registration> registrations_;
    std::map<std::string, Fault> faults_;
    std::map<std::string, int> counts_;
    int allocationCountdown_ = 0;
    int serviceExceptions_ = 0;
    std::set<std::string> resolved_;
    Ledger ledger_;
    std::unique_ptr<Impl> impl_;
};

}  // namespace th
