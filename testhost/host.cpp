/*
 * Emulates the host side of the plugin interface: it loads plugins, records what they register,
 * and owns the objects that cross the boundary. load maps a copy of the library and runs its
 * REALPluginMain with Resolve, through which the plugin asks the active host for services. Objects
 * live in one map keyed by handle, while the ledger tracks their references; lock and unlock keep
 * the two in step, and the last release destroys the object. Calls into plugin code go through
 * callPlugin, which records any caller state not given back as a ledger error rather than
 * throwing.
 */
#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <vector>

#include "testhost/host_impl.h"

namespace th {

namespace {
// Resolve receives only a name, so this is how it finds its host. The latest host constructed or
// told to load a plugin takes the place.
Host* gActive = nullptr;

// Every object handle starts with this header; a class instance's record
// follows it at kInstanceOffset.
struct ObjectHeader {
    char magic[4];
    uint32_t kind;
};
// An instance's record would overlap the header if the header grew past the offset.
static_assert(sizeof(ObjectHeader) <= static_cast<size_t>(kInstanceOffset), "header fits");

// Plugin code may call this with the stack aligned to 4 bytes only, so the attribute realigns it
// on entry. The answer is null when no host is active or the name is null.
__attribute__((force_align_arg_pointer)) void* Resolve(const char* name) {
    return gActive && name ? gActive->resolve(name) : nullptr;
}
}  // namespace

// ---------------------------------------------------------------- objects

Host::Impl::~Impl() {
    // Objects left at the end are leaks the ledger already shows; free their
    // memory without calling back into plugins.
    for (auto& [h, o] : objects) freeObject(*o);
}

// A string's handle is an abi::StringRecord; other kinds get a zeroed block with the header at its
// start and, for an instance, payload bytes for its record. Running out of memory throws before
// the map or the ledger has seen the object.
Object& Host::Impl::create(Kind kind, const std::string& by, size_t payload) {
    auto o = std::make_unique<Object>();
    o->kind = kind;
    if (kind == Kind::String) {
        o->handle = new abi::StringRecord{};
    } else {
        auto* hdr = static_cast<ObjectHeader*>(calloc(1, kInstanceOffset + payload));
        if (!hdr) throw std::bad_alloc();
        memcpy(hdr->magic, "THob", 4);
        hdr->kind = static_cast<uint32_t>(kind);
        o->handle = hdr;
    }
    // Taken before the move empties o. The Object itself is on the heap, so the reference holds
    // while the map changes.
    Object& ref = *o;
    objects[o->handle] = std::move(o);
    host.ledger().add(ref.handle, kind, by);
    return ref;
}

// The handle serves only as a key here and is not dereferenced, so a stale pointer can be looked
// up and reported without touching freed memory.
Object* Host::Impl::findAny(const void* handle, const char* service) {
    auto it = objects.find(handle);
    if (it == objects.end()) {
        host.ledger().error(handle, std::string(service) + ": handed an object that is not alive");
        return nullptr;
    }
    return it->second.get();
}

Object* Host::Impl::find(const void* handle, Kind kind, const char* service) {
    Object* o = findAny(handle, service);
    if (o && o->kind != kind) {
        host.ledger().error(handle, std::string(service) + ": handed a " + kindName(o->kind) + " where a " +
                                        kindName(kind) + " belongs");
        return nullptr;
    }
    return o;
}

// The ledger holds the count; a string also carries it in its own record, which therefore has to
// change with it.
void Host::Impl::lock(const void* handle, const std::string& by) {
    if (!objects.count(handle)) {
        host.ledger().error(handle, by + ": lock of an object that is not alive");
        return;
    }
    host.ledger().retain(handle, by);
    if (objects[handle]->kind == Kind::String)
        abi::Record(static_cast<REALstring>(const_cast<void*>(handle)))->usageCount++;
}

void Host::Impl::unlock(const void* handle, const std::string& by) {
    auto it = objects.find(handle);
    if (it == objects.end()) {
        host.ledger().error(handle, by + ": release of an object that is not alive");
        return;
    }
    Object& o = *it->second;
    int left = host.ledger().release(handle, by);
    // Copied from the ledger's count rather than decremented, so the record cannot drift from it.
    if (o.kind == Kind::String) abi::Record(static_cast<REALstring>(o.handle))->usageCount = left;
    // After this o may be gone, so nothing may use it past this point.
    if (left == 0) destroy(o);
}

// The destructor runs first, while the handle is still in the map and its lookups succeed. The
// object then leaves the ledger and the map and is freed, and only afterwards are its mask and
// target released, since each release can come back into destroy and change the map. The handle is
// kept in a local because freeObject clears the one in the object.
void Host::Impl::destroy(Object& o) {
    void* handle = o.handle;
    if (o.kind == Kind::Instance && o.cls && o.cls->destructor) {
        host.ledger().note(handle, "destructor called");
        host.callPlugin(o.cls->name + " destructor", reinterpret_cast<void (*)(void*)>(o.cls->destructor), handle);
    }
    if (o.kind == Kind::Picture && o.descLocks > 0)
        host.ledger().error(
            handle, "picture destroyed while its description is locked " + std::to_string(o.descLocks) + " times");
    REALpicture mask = o.mask, target = o.target;
    o.mask = o.target = nullptr;
    host.ledger().remove(handle);
    auto node = objects.extract(handle);
    freeObject(*node.mapped());
    if (mask) unlock(mask, "owner destroyed");
    if (target) unlock(target, "graphics destroyed");
}

void Host::Impl::freeObject(Object& o) {
    switch (o.kind) {
        case Kind::Picture: freePicture(o); break;
        case Kind::MemoryBlock: FreeHostBuffer(o.buffer); break;
        case Kind::String: {
            auto* s = abi::Record(static_cast<REALstring>(o.handle));
            FreeHostBuffer(o.buffer);
            delete s;
            o.handle = nullptr;
            // This record came from new and is already deleted, so it must not reach the free
            // below, which is for calloc blocks.
            return;
        }
        default: break;
    }
    free(o.handle);
    o.handle = nullptr;
}

// ---------------------------------------------------------------- the host

Host::Host() : impl_(std::make_unique<Impl>(*this)) { gActive = this; }

Host::~Host() {
    // Objects go first, while the host's other members still exist.
    impl_.reset();
    setSharedMemory(true);
    // Plugins stay mapped until the process ends: they keep blocks (their
    // runtime's pools, record copies) that unloading would turn into leaks.
    for (auto& p : plugins_)
        if (!p.copyPath.empty()) unlink(p.copyPath.c_str());
    // Another host may have become active since, and its pointer has to stay.
    if (gActive == this) gActive = nullptr;
}

Host* Host::active() { return gActive; }

// Failures throw CallError and remove the temporary copy, leaving plugins_ as it was. On success
// the copy's path is kept, and ~Host deletes the file.
const LoadedPlugin& Host::load(const std::string& path) {
    gActive = this;
    LoadedPlugin p;
    p.path = path;
    // A private copy: the loader would hand back the already open library (with
    // its cached services) for the same file.  It goes where TMPDIR says, so
    // a test run keeps it inside its build tree.
    const char* dir = std::getenv("TMPDIR");
    std::string pattern = std::string(dir && *dir ? dir : "/tmp") + "/testhost-plugin-XXXXXX.so";
    std::vector<char> tmpl(pattern.begin(), pattern.end());
    tmpl.push_back('\0');
    // mkstemps replaces the X's in place, so it needs a writable, terminated buffer; 3 is the
    // length of the ".so" suffix.
    int fd = mkstemps(tmpl.data(), 3);
    if (fd < 0) throw CallError("cannot make a temporary copy of " + path);
    {
        std::ifstream in(path, std::ios::binary);
        if (!in) {
            close(fd);
            unlink(tmpl.data());
            throw CallError("cannot read plugin " + path);
        }
        std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        // A short write counts as a failure too, so a truncated library is not loaded.
        bool ok = write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
        close(fd);
        if (!ok) {
            unlink(tmpl.data());
            throw CallError("cannot write a copy of " + path);
        }
    }
    p.copyPath = tmpl.data();
    // RTLD_NOW makes unresolved symbols fail here instead of in a later call, and RTLD_LOCAL keeps
    // one copy's symbols from serving another.
    p.handle = dlopen(tmpl.data(), RTLD_NOW | RTLD_LOCAL);
    if (!p.handle) {
        std::string why = dlerror();
        unlink(tmpl.data());
        throw CallError("cannot load " + path + ": " + why);
    }
    auto main = reinterpret_cast<void (*)(void*)>(dlsym(p.handle, "REALPluginMain"));
    if (!main) {
        dlclose(p.handle);
        unlink(tmpl.data());
        throw CallError(path + " has no REALPluginMain");
    }
    // Added before its main function runs, because announceVersion writes to the last entry and
    // would otherwise mark the plugin loaded before this one.
    plugins_.push_back(p);
    callPlugin("REALPluginMain", main, reinterpret_cast<void*>(&Resolve));
    return plugins_.back();
}

void Host::callPlugin(const std::string& what, void (*fn)(void), ffi_type* result, std::vector<ffi_type*>& types,
                      std::vector<void*>& values, void* ret) {
    CallReport report;
    callInState(caller_, fn, result, types, values, ret, &report);
    const std::string fault = report.fault(caller_);
    if (!fault.empty()) ledger_.error(what + " in the caller state " + caller_.name + ": " + fault);
}

void Host::callPlugin(const std::string& what, void (*fn)(void*), void* arg) {
    std::vector<ffi_type*> types = {&ffi_type_pointer};
    // callInState wants the address of each value, so this is a pointer to the pointer argument.
    std::vector<void*> values = {&arg};
    // Needed even though the result is void, since the i386 path stores eax and edx there
    // regardless.
    alignas(16) unsigned char ret[16];
    callPlugin(what, reinterpret_cast<void (*)(void)>(fn), &ffi_type_void, types, values, ret);
}

void Host::announceVersion(int32_t v) {
    if (!plugins_.empty()) plugins_.back().interfaceVersion = v;
}

const PropertyInfo* ClassInfo::property(const std::string& n) const {
    for (const auto& p : properties)
        if (sameName(p.name, n)) return &p;
    return nullptr;
}

const ClassInfo* Host::findClass(const std::string& name) const {
    for (const auto& c : classes_)
        if (sameName(c.name, name)) return &c;
    return nullptr;
}

// A class may be extended by several registrations; their methods are joined in the order the
// extensions are held. The pointers refer to the host's own records.
std::vector<const MethodInfo*> Host::extensionMethods(const std::string& className) const {
    std::vector<const MethodInfo*> out;
    for (const auto& e : extensions_)
        if (sameName(e.className, className))
            for (const auto& m : e.methods) out.push_back(&m);
    return out;
}

std::vector<MethodInfo> Host::readMethods(abi::ClassDefinition* def, Scope scope, bool* old) {
    // The plugin hands a host below 5.9 (or one that gives no version) its
    // method list without the flags word.
    bool versionKnown = fault("REALGetRBVersion") == Fault::None;
    *old = !versionKnown || hostVersion_ < 5.9;
    std::vector<MethodInfo> out;
    // A null method list reads as an empty one, whatever the count says.
    for (uint32_t i = 0; def->methods && i < def->methodCount; ++i) {
        MethodInfo m;
        m.scope = scope;
        m.owner = def->name ? def->name : "";
        // The two record types differ in size, so indexing with the wrong one would misread the
        // entries after the first. A host version of 5.5, or any fault set on REALGetRBVersion,
        // selects the old type.
        if (*old) {
            const auto& r = static_cast<const abi::OldMethodRecord*>(def->methods)[i];
            m.function = r.function;
            m.setter = r.setter;
            m.declarationText = r.declaration ? r.declaration : "";
        } else {
            const auto& r = static_cast<const abi::MethodRecord*>(def->methods)[i];
            m.function = r.function;
            m.setter = r.setter;
            m.declarationText = r.declaration ? r.declaration : "";
            m.flags = r.flags;
        }
        try {
            m.decl = parseDeclaration(m.declarationText);
        } catch (const DeclarationError& e) {
            // A malformed declaration costs only its own method, so positions in the result can
            // differ from those in the plugin's list.
            ledger_.error(std::string("registration of ") + m.owner + ": " + e.what());
            continue;
        }
        out.push_back(std::move(m));
    }
    return out;
}

namespace {
// "A, B" as the host reads a class's interface list: names between commas, blanks trimmed.
std::vector<std::string> splitInterfaces(const char* list) {
    std::vector<std::string> names;
    if (!list) return names;
    std::string name;
    // The terminator is handled like a comma before the loop ends, so the last name is stored too.
    // Blank pieces are dropped: " A, ,B" gives "A" and "B".
    for (const char* c = list;; ++c) {
        if (*c == ',' || *c == 0) {
            size_t a = name.find_first_not_of(" \t"), b = name.find_last_not_of(" \t");
            if (a != std::string::npos) names.push_back(name.substr(a, b - a + 1));
            name.clear();
            if (!*c) break;
        } else {
            name += *c;
        }
    }
    return names;
}
}  // namespace

void Host::registerClass(abi::ClassDefinition* def) {
    if (!def || !def->name) {
        ledger_.error("PluginRegisterClass: no class definition");
        return;
    }
    // Written back into the plugin's own definition, it tells where a class's data begins within
    // an instance; newInstance and instanceRecord rely on the same offset.
    def->forSystemUse = kInstanceOffset;
    ClassInfo c;
    c.name = def->name;
    c.def = def;
    c.dataSize = def->dataSize;
    c.constructor = def->constructor;
    c.destructor = def->destructor;
    for (uint32_t i = 0; def->properties && i < def->propertyCount; ++i) {
        const abi::PropertyRecord& r = def->properties[i];
        PropertyInfo p;
        p.name = r.name ? r.name : "";
        p.typeName = r.type ? r.type : "";
        p.type = typeFromName(p.typeName);
        p.flags = r.flags;
        p.getter = r.getter;
        p.setter = r.setter;
        p.param = r.param;
        c.properties.push_back(p);
    }
    c.methods = readMethods(def, Scope::ClassMethod, &c.oldMethodLayout);
    c.interfaces = splitInterfaces(def->interfaces);
    // The size before the push is the index the new class will have, so this line has to come
    // first.
    registrations_.push_back({Registration::What::Class, classes_.size()});
    classes_.push_back(std::move(c));
}

void Host::registerExtension(abi::ClassDefinition* def) {
    if (!def || !def->name) {
        ledger_.error("PluginRegisterClassExtension: no class definition");
        return;
    }
    ExtensionInfo e;
    e.className = def->name;
    e.def = def;
    e.methods = readMethods(def, Scope::Extension, &e.oldMethodLayout);
    registrations_.push_back({Registration::What::Extension, extensions_.size()});
    extensions_.push_back(std::move(e));
}

// Unlike the class lists, this record is read with its flags word whatever the host version. A
// declaration that is missing or does not parse is noted in the ledger and nothing is registered.
void Host::registerGlobal(abi::MethodRecord* def) {
    if (!def || !def->declaration) {
        ledger_.error("PluginRegisterMethod: no declaration");
        return;
    }
    MethodInfo m;
    m.scope = Scope::Global;
    m.declarationText = def->declaration;
    m.function = def->function;
    m.setter = def->setter;
    m.flags = def->flags;
    try {
        m.decl = parseDeclaration(m.declarationText);
    } catch (const DeclarationError& e) {
        ledger_.error(std::string("PluginRegisterMethod: ") + e.what());
        return;
    }
    registrations_.push_back({Registration::What::Global, globals_.size()});
    globals_.push_back(std::move(m));
}

// ---------------------------------------------------------------- faults

void Host::setFault(const std::string& service, Fault f) {
    // Erasing keeps the map to real faults; fault reads a missing entry as None.
    if (f == Fault::None) faults_.erase(service);
    else faults_[service] = f;
}

Fault Host::fault(const std::string& service) const {
    auto it = faults_.find(service);
    return it == faults_.end() ? Fault::None : it->second;
}

int Host::serviceCount(const std::string& service) const {
    auto it = counts_.find(service);
    return it == counts_.end() ? 0 : it->second;
}

std::vector<std::string> Host::servicesUsed() const {
    std::vector<std::string> out;
    for (const auto& [n, c] : counts_)
        if (c > 0) out.push_back(n);
    return out;
}

// Counts gathered before the call are discarded by the reset, and those of the call remain
// afterwards.
std::vector<std::string> Host::servicesUsedBy(const std::function<void()>& call) {
    resetServiceCounts();
    call();
    return servicesUsed();
}

// The call is counted even when it is about to be refused. Only Fault::Fail gives false; other
// faults pass through here.
bool Host::enter(const char* service) {
    ++counts_[service];
    return fault(service) != Fault::Fail;
}

// ---------------------------------------------------------------- test API

void Host::retain(const void* obj) {
    if (obj) impl_->lock(obj, "test");
}
void Host::release(const void* obj) {
    if (obj) impl_->unlock(obj, "test");
}

REALmemoryBlock Host::Impl::newMemoryBlock(int32_t size, const std::string& by) {
    if (size < 0) return nullptr;
    // The buffer comes before the object, so a failed allocation leaves no entry in the map or the
    // ledger.
    HostBuffer buffer = AllocateHostBuffer(static_cast<size_t>(size), host.guardPages());
    if (!buffer.data) return nullptr;
    Object& o = create(Kind::MemoryBlock, by);
    o.buffer = buffer;
    o.data = buffer.data;
    o.size = size;
    return static_cast<REALmemoryBlock>(o.handle);
}

REALmemoryBlock Host::makeMemoryBlock(int32_t size) {
    // Checked here as well because newMemoryBlock answers null for both cases, and a negative size
    // would be reported as lack of memory.
    if (size < 0) throw CallError("negative MemoryBlock size");
    REALmemoryBlock m = impl_->newMemoryBlock(size, "test");
    if (!m) throw CallError("out of memory for a MemoryBlock");
    return m;
}

REALmemoryBlock Host::makeMemoryBlock(const std::vector<uint8_t>& b) {
    REALmemoryBlock m = makeMemoryBlock(static_cast<int32_t>(b.size()));
    if (!b.empty()) memcpy(data(m), b.data(), b.size());
    return m;
}

// The memory stays the caller's: p goes into data but not into buffer, which is what freeObject
// releases. Size -1 marks the length as unknown, so bytes refuses such a block.
REALmemoryBlock Host::makeMemoryView(void* p) {
    Object& o = impl_->create(Kind::MemoryBlock, "test");
    o.data = static_cast<uint8_t*>(p);
    o.size = -1;
    return static_cast<REALmemoryBlock>(o.handle);
}

uint8_t* Host::data(REALmemoryBlock m) const {
    Object* o = impl_->find(m, Kind::MemoryBlock, "test data");
    return o ? o->data : nullptr;
}

// -1 means either a view of unknown length or a handle that is not a live MemoryBlock; the second
// also leaves a ledger error.
int32_t Host::size(REALmemoryBlock m) const {
    Object* o = impl_->find(m, Kind::MemoryBlock, "test size");
    return o ? o->size : -1;
}

std::vector<uint8_t> Host::bytes(REALmemoryBlock m) const {
    Object* o = impl_->find(m, Kind::MemoryBlock, "test bytes");
    if (!o || o->size < 0) throw CallError("bytes() needs a MemoryBlock with a size");
    return std::vector<uint8_t>(o->data, o->data + o->size);
}

REALfolderItem Host::makeFolderItem(const std::string& path) {
    Object& o = impl_->create(Kind::FolderItem, "test");
    o.path = path;
    return static_cast<REALfolderItem>(o.handle);
}

REALobject Host::newInstance(const std::string& className) {
    const ClassInfo* c = findClass(className);
    if (!c) throw CallError("no class " + className);
    Object& o = impl_->create(Kind::Instance, "test", c->dataSize);
    // Set before the constructor runs, so that classOf and instanceContaining already recognise
    // the object if the plugin calls back.
    o.cls = c;
    REALobject obj = static_cast<REALobject>(o.handle);
    if (c->constructor) callPlugin(c->name + " constructor", reinterpret_cast<void (*)(void*)>(c->constructor), obj);
    return obj;
}

// Null for an unknown handle, without the ledger error that findAny would record.
const ClassInfo* Host::classOf(const void* obj) const {
    auto it = impl_->objects.find(obj);
    return it == impl_->objects.end() ? nullptr : it->second->cls;
}

void* Host::instanceRecord(REALobject obj) const { return reinterpret_cast<char*>(obj) + kInstanceOffset; }

// Finds the instance whose record covers addr, the end being exclusive. With a dataSize of 24 and
// an address 8 bytes into the record, *remaining becomes 16. A class without data never matches,
// and a miss sets *remaining to 0.
REALobject Host::instanceContaining(const void* addr, size_t* remaining) const {
    auto at = reinterpret_cast<uintptr_t>(addr);
    for (const auto& [h, o] : impl_->objects) {
        if (o->kind != Kind::Instance || !o->cls) continue;
        uintptr_t start = reinterpret_cast<uintptr_t>(h) + kInstanceOffset;
        if (at >= start && at < start + o->cls->dataSize) {
            if (remaining) *remaining = start + o->cls->dataSize - at;
            return static_cast<REALobject>(const_cast<void*>(h));
        }
    }
    if (remaining) *remaining = 0;
    return nullptr;
}

}  // namespace th
