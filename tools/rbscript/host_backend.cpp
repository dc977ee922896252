// Plugin vocabulary and host objects for scripts.
#include "tools/rbscript/host_backend.h"

#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gdk/gdk.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <deque>
#include <ostream>
#include <sstream>

namespace rbs {

namespace {

// One script-side reference to a host object; the last copy of the value
// gives the reference back.
class HostRef : public HostObject {
public:
    // Takes over one reference to the handle and does not add one. wrap sees to it that there is
    // one to take over.
    HostRef(HostBackend& b, th::Type t, void* h) : b_(b), type_(t), handle_(h) {}
    ~HostRef() override {
        // The backend hears of the handle before the release, since this may be the last reference
        // and the address could then be used again for another object.
        b_.forget(handle_);
        b_.host().release(handle_);
    }
    std::string className() const override {
        // The three built-in types have fixed names. Other handles are looked up by the host,
        // because a type of Object alone does not say which class the instance has.
        switch (type_) {
            case th::Type::Picture: return "Picture";
            case th::Type::MemoryBlock: return "MemoryBlock";
            case th::Type::Graphics: return "Graphics";
            default: break;
        }
        const th::ClassInfo* c = b_.host().classOf(handle_);
        return c ? c->name : "Object";
    }
    std::string describe() const override {
        if (type_ != th::Type::Picture) return className();
        auto p = static_cast<REALpicture>(handle_);
        return "Picture " + std::to_string(b_.host().width(p)) + "x" + std::to_string(b_.host().height(p));
    }
    const void* identity() const override { return handle_; }
    th::Type type() const { return type_; }
    void* handle() const { return handle_; }

private:
    HostBackend& b_;
    th::Type type_;
    void* handle_;
};

// Gives null for numbers, strings, Nil and script objects that are not host references, such as
// Surface. Callers use that null as their type test.
const HostRef* Ref(const Value& v) {
    return v.type == VType::Object ? dynamic_cast<const HostRef*>(v.o.get()) : nullptr;
}

// Nil is refused here as well, because Ref gives null for it. Where Nil deserves its own message,
// as in SavePicture, the caller has to test for it first.
void* Handle(const Value& v, th::Type want, const char* what) {
    const HostRef* r = Ref(v);
    if (!r || r->type() != want) throw RunError(std::string(what) + " expects a " + th::typeName(want));
    return r->handle();
}

bool ValidUtf8(const std::string& s) {
    for (size_t i = 0; i < s.size();) {
        unsigned char c = static_cast<unsigned char>(s[i]);
        // The lead byte gives the length of the sequence: 0xC3 >> 5 is 6, so two bytes. A stray
        // continuation byte such as 0x80 matches none of the patterns, gives 0 and makes the
        // string invalid.
        size_t n = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
        if (!n || i + n > s.size()) return false;
        // Continuation bytes have 10 as their top two bits, which leaves 2 after the shift.
        for (size_t k = 1; k < n; ++k)
            if ((static_cast<unsigned char>(s[i + k]) >> 6) != 2) return false;
        i += n;
    }
    return true;
}

}  // namespace

// ---- values across the boundary

// Holds what one call made for the plugin: converted arguments, by-reference
// slots, and the strings to give back afterwards.
struct HostBackend::Call {
    HostBackend& b;
    std::vector<th::Value> args;
    std::deque<th::Value> slots;  // stable addresses for byref targets
    std::vector<REALstring> temps;
    explicit Call(HostBackend& backend) : b(backend) {}
    // Runs on the throwing paths too, so argument strings are given back however the call ends.
    // Strings in byref slots are not listed in temps; invoke takes over their reference when it
    // reads the slots back.
    ~Call() {
        for (REALstring s : temps) b.host_.release(s);
    }

    // Whether v can be passed where `type` (named typeName) is declared.
    bool fits(const Value& v, th::Type type, const std::string& typeName) const {
        // Integer and Double parameters both take any number, so a Double can be passed where an
        // Integer is declared and convert turns it into one.
        switch (type) {
            case th::Type::Integer:
            case th::Type::Double: return v.isNumber();
            case th::Type::Boolean: return v.type == VType::Boolean;
            case th::Type::Color: return v.type == VType::Color;
            case th::Type::String: return v.type == VType::String;
            default: break;
        }
        // Nil fits any type not handled above, that is the pointer types; convert then passes a
        // null pointer of the declared type.
        if (v.type == VType::Nil) return true;
        const HostRef* r = Ref(v);
        if (!r) return false;
        // Instances are matched by class name, so an object of another class is refused even
        // though both have the type Object.
        if (type == th::Type::Object) return r->type() == th::Type::Object && th::sameName(r->className(), typeName);
        return r->type() == type;
    }

    // The host value of v; `reference` adds one reference that the value
    // carries (a byref slot the plugin may give up).
    th::Value convert(const Value& v, th::Type type, bool reference) {
        // Expects fits to have accepted v for this type: the Boolean and Color cases read their
        // field without looking at v.type.
        switch (type) {
            case th::Type::Integer: return th::Value::integer(Coerce(v, "integer").i);
            case th::Type::Double: return th::Value::dbl(v.number());
            case th::Type::Boolean: return th::Value::boolean(v.b);
            case th::Type::Color: return th::Value::color(v.c);
            case th::Type::String: {
                // Bytes that do not form UTF-8, such as file contents held in a String, are marked
                // raw, so the host is not told they are text in an encoding they do not follow.
                REALstring s = b.host_.makeString(v.s, ValidUtf8(v.s) ? th::kEncodingUTF8 : th::kEncodingRaw);
                if (!reference) temps.push_back(s);
                return th::Value::string(s);
            }
            default: break;
        }
        const HostRef* r = Ref(v);
        if (!r) return th::Value::ptr(type, nullptr);
        if (reference) b.host_.retain(r->handle());
        return th::Value::ptr(type, r->handle());
    }
};

Value HostBackend::wrap(th::Type type, void* handle, bool owned) {
    if (!handle) return Value::nil();
    // With owned set, the caller's reference passes to the HostRef made below. Otherwise one is
    // added here, because the HostRef will give one back either way.
    if (!owned) host_.retain(handle);
    auto m = static_cast<REALmemoryBlock>(handle);
    // A negative size marks a view. The entry made for it here is what checkView later consults
    // for the bounds.
    if (type == th::Type::MemoryBlock && host_.size(m) < 0) {
        // A view has no size of its own: what bounds it is the instance
        // record it points into, for as long as that instance lives.
        uint64_t serial = host_.ledger().serial(handle);
        auto it = views_.find(handle);
        // Addresses are used again, so an entry counts only if its serial is still that of the
        // object now at this address; otherwise the view is looked up afresh.
        if (it == views_.end() || it->second.viewSerial != serial) {
            // Past 4096 entries, those whose address no longer holds the same view are dropped.
            // Entries for live views stay, so the map may remain above that number.
            if (views_.size() > 4096)
                for (auto v = views_.begin(); v != views_.end();)
                    v = host_.ledger().serial(v->first) == v->second.viewSerial ? std::next(v) : views_.erase(v);
            View v;
            v.viewSerial = serial;
            // The owner is remembered by address and serial without a reference, so a view does
            // not keep its instance alive. checkView notices from the serial when the instance has
            // gone.
            if (REALobject owner = host_.instanceContaining(host_.data(m), &v.bytes)) {
                v.owner = owner;
                v.serial = host_.ledger().serial(owner);
                const th::ClassInfo* c = host_.classOf(owner);
                v.ownerClass = c ? c->name : "object";
            }
            views_[handle] = v;
        }
    }
    return Value::object(std::make_shared<HostRef>(*this, type, handle));
}

// Passes only a view whose owner was found and still lives, and sets *bytes in that case alone;
// both other outcomes throw. It must be called before the memory of a view is touched.
void HostBackend::checkView(REALmemoryBlock m, const std::string& name, size_t* bytes) {
    auto it = views_.find(m);
    if (it == views_.end() || it->second.viewSerial != host_.ledger().serial(m) || !it->second.owner)
        throw RunError(name +
                       ": this MemoryBlock is a view of memory whose size the host does not know; "
                       "rbscript does not read, write or pass it");
    // The serial differs once the owner is gone, even if a new object has taken over its address.
    if (host_.ledger().serial(it->second.owner) != it->second.serial)
        throw RunError(name + ": this MemoryBlock is a view into a " + it->second.ownerClass +
                       " that no longer exists (keep the " + it->second.ownerClass + " in a variable while using it)");
    *bytes = it->second.bytes;
}

// The gate for reading and writing at an offset: the returned pointer is good for length bytes and
// no more, and until the block goes away.
uint8_t* HostBackend::memoryAt(REALmemoryBlock m, int64_t offset, int64_t length, const std::string& name) {
    int32_t size = host_.size(m);
    int64_t limit = size;
    size_t bytes = 0;
    if (size < 0) {
        checkView(m, name, &bytes);
        limit = static_cast<int64_t>(bytes);
    }
    // The sum is taken in 64 bits, so a large 32-bit offset plus a length cannot wrap round. In a
    // block of 16 bytes, offset 12 with length 4 ends at 16 and passes, while offset 13 is
    // refused. Offset 16 with length 0 passes, which lets CString read an empty string at the very
    // end.
    if (offset < 0 || length < 0 || offset + length > limit)
        throw RunError(name + " at " + std::to_string(offset) + " outside the " +
                       (size < 0 ? "view of " + std::to_string(limit) + " bytes into its " + views_[m].ownerClass
                                 : "MemoryBlock of " + std::to_string(size) + " bytes"));
    return host_.data(m) + offset;
}

// Adds one call and its time to the entry for the name, making the entry on first use. The steady
// clock keeps a change of the system time from distorting the sums.
void HostBackend::record(const std::string& name, std::chrono::steady_clock::time_point since) {
    Timing& t = timing_[name];
    t.name = name;
    ++t.count;
    t.seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

std::vector<HostBackend::Timing> HostBackend::timings() const {
    std::vector<Timing> out;
    for (const auto& [k, t] : timing_) out.push_back(t);
    // Slowest first; the stable sort leaves entries with equal times in the order of timing_.
    std::stable_sort(out.begin(), out.end(), [](const Timing& a, const Timing& b) { return a.seconds > b.seconds; });
    return out;
}

std::string HostBackend::callName(const th::MethodInfo& m) const {
    return m.owner.empty() ? m.decl.name : m.owner + "." + m.decl.name;
}

namespace {
// A host result as a script value; `owned`: it carries a reference for us.
Value FromHost(HostBackend& b, const th::Value& r, bool owned) {
    // With owned set, this function uses up the reference r carries: a string is copied and
    // released at once, while a pointer's reference goes to wrap. A caller must therefore not
    // convert the same owned value twice.
    switch (r.type()) {
        case th::Type::Nil: return Value::nil();
        case th::Type::Integer: return Value::integer(r.asInteger());
        case th::Type::Double: return Value::dbl(r.asDouble());
        case th::Type::Boolean: return Value::boolean(r.asBoolean());
        case th::Type::Color: return Value::color(r.asColor());
        case th::Type::String: {
            REALstring s = r.asString();
            if (!s) return Value::string("");
            std::string text = b.host().text(s);
            if (owned) b.host().release(s);
            return Value::string(text);
        }
        default: return b.wrap(r.type(), r.asPointer(), owned);
    }
}
}  // namespace

// Finds the methods of that name, picks one by its parameters, converts the arguments, makes the
// call, and then reads back the byref variables and the result. A null self means a global
// function. CallError from the host is turned into RunError, so the script sees one kind of
// failure.
Value HostBackend::invoke(const void* self, const std::string& name, std::vector<Arg>& args) {
    std::vector<const th::MethodInfo*> all;
    try {
        all = host_.candidates(self, name);
    } catch (const th::CallError& e) {
        throw RunError(e.what());
    }
    if (all.empty()) {
        if (!self) throw RunError("unknown name " + name + DidYouMean(name, functionNames()));
        throw RunError("unknown member " + name + DidYouMean(name, memberNames(self)));
    }
    Call call(*this);
    const th::MethodInfo* chosen = nullptr;
    bool arityMatched = false;
    // The first candidate with the right number of parameters and fitting types wins; there is no
    // ranking. An Integer argument thus takes a Double overload if that one comes first.
    for (const th::MethodInfo* m : all) {
        if (m->decl.params.size() != args.size()) continue;
        arityMatched = true;
        bool ok = true;
        for (size_t i = 0; i < args.size() && ok; ++i)
            ok = call.fits(args[i].value, m->decl.params[i].type, m->decl.params[i].typeName);
        if (ok) {
            chosen = m;
            break;
        }
    }
    if (!chosen) {
        std::string msg = (arityMatched ? "wrong argument type for " : "wrong number of arguments for ") + name;
        for (const th::MethodInfo* m : all) msg += "; candidate: " + m->declarationText;
        throw RunError(msg);
    }
    const std::vector<th::Param>& params = chosen->decl.params;
    // These checks run before any conversion, so a refused argument stops the call before host
    // strings or extra references have been made for it.
    for (size_t i = 0; i < args.size(); ++i) {
        if (params[i].byref && !args[i].isVariable)
            throw RunError("byref argument " + params[i].name + " of " + name + " must be a variable");
        const HostRef* r = Ref(args[i].value);
        size_t bytes;
        // Here the call to checkView matters for what it throws; the size it stores in bytes is
        // not used.
        if (r && r->type() == th::Type::MemoryBlock && host_.size(static_cast<REALmemoryBlock>(r->handle())) < 0)
            checkView(static_cast<REALmemoryBlock>(r->handle()), "argument " + params[i].name + " of " + name, &bytes);
    }
    // A byref argument is the variable's address: one variable given twice
    // is one slot, and comes back once.
    std::vector<size_t> slotOf(args.size(), SIZE_MAX);
    // For byref arguments a, b, a the slots are 0, 1, 0 and firstUse is true, true, false.
    // SIZE_MAX in slotOf means that the argument has no slot, either because it is passed by value
    // or because it has not been reached.
    std::vector<bool> firstUse(args.size(), false);
    for (size_t i = 0; i < args.size(); ++i) {
        if (!params[i].byref) {
            call.args.push_back(call.convert(args[i].value, params[i].type, false));
            continue;
        }
        for (size_t k = 0; k < i && slotOf[i] == SIZE_MAX; ++k)
            if (slotOf[k] != SIZE_MAX && args[k].variable == args[i].variable) slotOf[i] = slotOf[k];
        if (slotOf[i] == SIZE_MAX) {
            call.slots.push_back(call.convert(args[i].value, params[i].type, true));
            slotOf[i] = call.slots.size() - 1;
            firstUse[i] = true;
        }
        call.args.push_back(th::Value::byRef(call.slots[slotOf[i]]));
    }
    th::Value result;
    // Both counts are taken before the call so that explainFailure can tell what this call added
    // from what was there already.
    int exceptionsBefore = host_.serviceExceptions();
    size_t errorsBefore = host_.ledger().errors().size();
    // The copy has to be made before the call, since an in-place method overwrites the pixels the
    // gallery wants to show as its input.
    const void* before = tracking_ ? copyBefore(self, *chosen) : nullptr;
    auto start = std::chrono::steady_clock::now();
    try {
        result = host_.invoke(*chosen, self, call.args);
    } catch (const th::CallError& e) {
        // A call that throws is counted and timed like one that succeeds.
        record(callName(*chosen), start);
        throw RunError(e.what());
    }
    record(callName(*chosen), start);
    pixelCache_.clear();  // the plugin may have drawn into any picture
    // Byref slots now hold what the plugin left there, with our reference.
    for (size_t i = 0; i < args.size(); ++i)
        if (firstUse[i]) {
            // The slot's reference passes to the script value here, which is why a shared slot is
            // read just once, at its first use. written marks the argument as changed.
            args[i].value = FromHost(*this, call.slots[slotOf[i]], true);
            args[i].written = true;
        }
    Value v = FromHost(*this, result, true);
    // Runs after the byref arguments have been read back, so it sees the blocks and pictures the
    // plugin left in them and not the ones that were passed in.
    if (tracking_) noteCall(self, *chosen, args, v, before);
    if (explain_) explainFailure(*chosen, args, v, exceptionsBefore, errorsBefore);
    return v;
}

namespace {
std::string Described(th::Host& host, const Value& v) {
    const HostRef* r = Ref(v);
    if (r && r->type() == th::Type::MemoryBlock) {
        // A view reports a negative size, so it is described without a byte count.
        int32_t n = host.size(static_cast<REALmemoryBlock>(r->handle()));
        return n < 0 ? "MemoryBlock (a view)" : "MemoryBlock of " + std::to_string(n) + " bytes";
    }
    // Long strings are cut after 40 bytes, but the count behind them is that of the whole string.
    if (v.type == VType::String)
        return "\"" + (v.s.size() > 40 ? v.s.substr(0, 40) + "..." : v.s) + "\" (" + std::to_string(v.s.size()) +
               " bytes)";
    return Format(v);
}
}  // namespace

void HostBackend::explainFailure(const th::MethodInfo& m, const std::vector<Arg>& args, const Value& result,
                                 int exceptionsBefore, size_t errorsBefore) {
    // Nil, False and 0 are taken as failure. A 0 that is a proper answer cannot be told apart and
    // is reported as well.
    bool failed = result.type == VType::Nil || (result.type == VType::Boolean && !result.b) ||
                  (result.isNumber() && result.number() == 0);
    // A method declared without a result also comes back as Nil, which says nothing about success,
    // so it is left out.
    if (!failed || m.decl.result == th::Type::Nil) return;
    std::ostringstream text;
    text << "explain: line " << currentLine() << ", column " << (current_ ? current_->currentColumn() : 0) << ": "
         << callName(m) << "(";
    for (size_t i = 0; i < args.size(); ++i) text << (i ? ", " : "") << Described(host_, args[i].value);
    text << ") gave " << Format(result);
    for (size_t i = 0; i < args.size() && i < m.decl.params.size(); ++i)
        if (args[i].value.type == VType::Nil)
            text << "; argument " << i + 1 << " (" << m.decl.params[i].name << ") is Nil";
    if (host_.serviceExceptions() > exceptionsBefore)
        text << "; a host service ran out of memory and gave its failure value";
    const std::vector<std::string>& errors = host_.ledger().errors();
    // The error list grows during a run; starting at errorsBefore reports just the entries this
    // call added.
    for (size_t k = errorsBefore; k < errors.size(); ++k) text << "; the host saw: " << errors[k];
    *explain_ << text.str() << "\n";
}

// ---- where pictures come from (the gallery)

const void* HostBackend::keep(const void* obj) {
    // Each call adds a reference and an entry, even for an object kept before, so the two stay in
    // step and clearOrigins can release once per entry. The reference also keeps the address from
    // being used again while the origin maps use it as a key.
    host_.retain(obj);
    kept_.push_back(obj);
    return obj;
}

// The calls that work on the picture they are called on, in place.
const char* const kInPlace[] = {"ScrollVerticalKRV", "ScrollHorizontalKRV", "ScrollKRV"};

// A copy of the picture an in-place call works on, as it was before.
const void* HostBackend::copyBefore(const void* self, const th::MethodInfo& m) {
    th::Kind kind;
    // Anything that is not a live picture called through a Picture method gives null, which
    // noteCall takes to mean that nothing was changed in place. The owner's name alone does not
    // prove what self is, so the ledger is asked for its kind.
    if (!self || !th::sameName(m.owner, "Picture") || !host_.ledger().kindOf(self, &kind) || kind != th::Kind::Picture)
        return nullptr;
    bool inPlace = false;
    for (const char* name : kInPlace) inPlace = inPlace || th::sameName(m.decl.name, name);
    if (!inPlace) return nullptr;
    REALpicture p = static_cast<REALpicture>(const_cast<void*>(self));
    REALpicture copy = host_.makePicture(host_.width(p), host_.height(p), host_.pixels(p));
    kept_.push_back(copy);  // its one reference is the gallery's
    return copy;
}

void HostBackend::noteCall(const void* self, const th::MethodInfo& m, const std::vector<Arg>& args, const Value& result,
                           const void* before) {
    std::string call = m.owner.empty() ? m.decl.name : m.owner + "." + m.decl.name;
    bool onPicture = th::sameName(m.owner, "Picture");
    const HostRef* made = Ref(result);
    // Remembered per instance for noteDestination: a filter's result is fetched later through a
    // property, and by then the method that made it would be unknown.
    if (self && !onPicture && host_.classOf(self)) lastMethod_[self] = call;
    // For an in-place call the picture is its own result, so its origin becomes the copy taken
    // before the call.
    if (before) origins_[self] = {call, {{"input", before}}};
    // Exports: remember which picture a block or string now holds.
    for (const Arg& a : args) {
        const HostRef* r = Ref(a.value);
        // A picture method that was given a block may have written the picture into it. With this
        // entry, a later call that builds a picture from the block can be shown beside the picture
        // the data came from.
        if (onPicture && r && r->type() == th::Type::MemoryBlock) blockSources_[r->handle()] = keep(self);
        // Strings have no identity to go by, so they are found again by their contents; if two
        // pictures give equal strings, the later one is remembered.
        if (!onPicture && r && r->type() == th::Type::Picture && result.type == VType::String)
            stringSources_[result.s] = keep(r->handle());
    }
    // What follows records an origin, which needs a picture as the result. The notes above had to
    // come first because exporting calls return something else.
    if (!made || made->type() != th::Type::Picture) return;
    Origin origin{call, {}};
    if (onPicture) origin.inputs.push_back({"input", keep(self)});
    for (size_t i = 0; i < args.size(); ++i) {
        const HostRef* r = Ref(args[i].value);
        if (r && r->type() == th::Type::Picture) origin.inputs.push_back({m.decl.params[i].name, keep(r->handle())});
    }
    // The indirect sources are a fallback for calls that had no picture to work on. The search
    // ends after the first argument that yields a source, so pictures from several blocks are not
    // mixed.
    for (const Arg& a : args) {
        if (!origin.inputs.empty()) break;
        const HostRef* r = Ref(a.value);
        auto block = r ? blockSources_.find(r->handle()) : blockSources_.end();
        if (block != blockSources_.end()) origin.inputs.push_back({"input", keep(block->second)});
        auto text = a.value.type == VType::String ? stringSources_.find(a.value.s) : stringSources_.end();
        if (text != stringSources_.end()) origin.inputs.push_back({"input", keep(text->second)});
    }
    // A lone input is labelled "input" whatever its parameter is called; parameter names are kept
    // where they are needed to tell several pictures apart.
    if (origin.inputs.size() == 1) origin.inputs[0].first = "input";
    origins_[made->handle()] = std::move(origin);
}

// A filter's DestinationPicture comes from its last Run on its SourcePicture.
void HostBackend::noteDestination(const void* filter, const Value& picture) {
    const HostRef* made = Ref(picture);
    if (!made || made->type() != th::Type::Picture) return;
    th::Value source = host_.getProperty(filter, "SourcePicture");
    const void* input = source.type() == th::Type::Picture ? source.asPointer() : nullptr;
    auto last = lastMethod_.find(filter);
    // If no method was noted for this filter, the class name stands in for the call.
    std::string call = last != lastMethod_.end() ? last->second : host_.classOf(filter)->name;
    Origin origin{call, {}};
    if (input) origin.inputs.push_back({"input", keep(input)});
    origins_[made->handle()] = std::move(origin);
}

// The pointer leads into origins_, so it must not be used after clearOrigins or after the entry is
// erased.
const HostBackend::Origin* HostBackend::originOf(const void* picture) const {
    auto it = origins_.find(picture);
    return it == origins_.end() ? nullptr : &it->second;
}

// The maps are emptied together with the references: once the kept objects are released, their
// addresses may be given to others, and a leftover entry would then describe the wrong picture.
void HostBackend::clearOrigins() {
    for (const void* obj : kept_) host_.release(obj);
    kept_.clear();
    origins_.clear();
    blockSources_.clear();
    stringSources_.clear();
    lastMethod_.clear();
    lastSaved_ = nullptr;
}

// ---- types and instances

bool HostBackend::knowsType(const std::string& name) {
    // The list is in lower case because it is compared with the lowered name.
    static const char* const builtins[] = {"picture", "memoryblock", "graphics", "rgbsurface", "object"};
    for (const char* b : builtins)
        if (Lower(name) == b) return true;
    return host_.findClass(name) != nullptr;
}

// Expects v to hold an object, since v.o is used without a test. "object" accepts any object;
// other names have to be the exact class.
bool HostBackend::isA(const Value& v, const std::string& type) {
    return Lower(type) == "object" || th::sameName(v.o->className(), type);
}

Value HostBackend::newInstance(const std::string& className) {
    if (!host_.findClass(className)) throw RunError("unknown class " + className);
    auto start = std::chrono::steady_clock::now();
    try {
        Value v = wrap(th::Type::Object, host_.newInstance(className), true);
        // The name is taken from the class record, so "new blur" and "New Blur" are timed under
        // one entry, in the registered spelling.
        record("New " + host_.findClass(className)->name, start);
        return v;
    } catch (const th::CallError& e) {
        throw RunError(e.what());
    }
}

Value HostBackend::newObject(const std::string& className, std::vector<Arg>& args) {
    // Without arguments this makes a plugin class instance. With arguments, New MemoryBlock and
    // New Picture go through the functions of the same purpose, so both forms share their checks
    // and messages.
    if (args.empty()) return newInstance(className);
    std::string c = Lower(className);
    if (c == "memoryblock") return callFunction("NewMemoryBlock", args);
    if (c == "picture") return callFunction("NewPicture", args);
    if (!host_.findClass(className)) throw RunError("unknown class " + className + DidYouMean(className, typeNames()));
    throw RunError("New " + className + " takes no arguments");
}

namespace {
const char* const kPictureMembers[] = {"Width", "Height", "Depth", "Graphics", "RGBSurface"};
const char* const kGraphicsMembers[] = {"Pixel",       "ForeColor",  "FillRect",    "DrawRect",   "ClearRect",
                                        "DrawLine",    "FillOval",   "DrawOval",    "Width",      "Height",
                                        "DrawPicture", "PenWidth",   "PenHeight",   "TextSize",   "TextFont",
                                        "Bold",        "DrawString", "StringWidth", "TextHeight", "TextAscent"};
const char* const kTextMembers[] = {"drawstring", "stringwidth", "textheight", "textascent"};

// A picture's RGBSurface: Pixel read and written, as through its Graphics.
class Surface : public HostObject {
public:
    // Holds the picture's value and not just its handle, so the picture lives at least as long as
    // the surface taken from it.
    explicit Surface(Value picture) : picture_(std::move(picture)) {}
    std::string className() const override { return "RGBSurface"; }
    const void* identity() const override { return this; }
    // The identity of a picture value is its host handle, which makes this cast valid for a
    // surface built by pictureMember.
    REALpicture picture() const { return static_cast<REALpicture>(const_cast<void*>(picture_.o->identity())); }

private:
    Value picture_;  // kept alive while the surface is
};
const char* const kMemoryMembers[] = {"Size", "StringValue", "CString", "PString", "LittleEndian"};
// These and the numbers a block reads and writes.
std::vector<std::string> MemoryMemberNames();
const char* const kOwnFunctionNames[] = {"LoadPicture", "SavePicture",    "NewPicture",
                                         "TestCard",    "NewMemoryBlock", "InputPicture"};
}  // namespace

// Supplies the candidates for spelling suggestions. An address the ledger does not know gives an
// empty list, so an error message can still be built.
std::vector<std::string> HostBackend::memberNames(const void* self) {
    std::vector<std::string> out;
    th::Kind kind;
    if (!host_.ledger().kindOf(self, &kind)) return out;
    auto add = [&](const std::vector<const th::MethodInfo*>& ms) {
        for (const th::MethodInfo* m : ms) out.push_back(m->decl.name);
    };
    if (kind == th::Kind::Picture) {
        out.assign(std::begin(kPictureMembers), std::end(kPictureMembers));
        add(host_.extensionMethods("Picture"));
    } else if (kind == th::Kind::Graphics) {
        out.assign(std::begin(kGraphicsMembers), std::end(kGraphicsMembers));
        add(host_.extensionMethods("graphics"));
    } else if (kind == th::Kind::MemoryBlock) {
        out = MemoryMemberNames();
    } else if (const th::ClassInfo* c = host_.classOf(self)) {
        for (const th::PropertyInfo& p : c->properties) out.push_back(p.name);
        for (const th::MethodInfo& m : c->methods) out.push_back(m.decl.name);
    }
    return out;
}

std::vector<std::string> HostBackend::functionNames() {
    std::vector<std::string> out(std::begin(kOwnFunctionNames), std::end(kOwnFunctionNames));
    for (const th::MethodInfo& m : host_.globals()) out.push_back(m.decl.name);
    return out;
}

std::vector<std::string> HostBackend::typeNames() {
    std::vector<std::string> out = {"Picture", "MemoryBlock", "Graphics", "RGBSurface", "Object"};
    for (const th::ClassInfo& c : host_.classes()) out.push_back(c.name);
    return out;
}

// ---- members

Value HostBackend::getMember(const Value& self, const std::string& name, std::vector<Arg>& args, bool called) {
    // Surface is tested first because it is not a HostRef: Ref would give null for it and the
    // access would end in the error below.
    if (auto* s = dynamic_cast<const Surface*>(self.o.get())) {
        if (Lower(name) != "pixel")
            throw RunError("unknown member " + name + " of RGBSurface" + DidYouMean(name, {"Pixel"}));
        return pixel(s->picture(), args, nullptr);
    }
    const HostRef* r = Ref(self);
    if (!r) throw RunError("unknown member " + name + " of " + self.o->className());
    switch (r->type()) {
        case th::Type::Picture: return pictureMember(self, name, args);
        case th::Type::MemoryBlock: return memoryMember(self, name, args);
        case th::Type::Graphics: return graphicsMember(self, name, args, nullptr);
        default: break;
    }
    const th::ClassInfo* c = host_.classOf(r->handle());
    // A property is looked for only when there are no arguments. With arguments, or when no
    // property has the name, the access becomes a method call.
    if (c && args.empty())
        if (const th::PropertyInfo* p = c->property(name)) {
            auto start = std::chrono::steady_clock::now();
            try {
                // The value of a direct property carries no reference for the script, so FromHost
                // has to add one to an object and must not release a string. Other properties hand
                // over a reference, as a method result does.
                Value v = FromHost(*this, host_.getProperty(r->handle(), p->name), !p->direct());
                if (tracking_ && th::sameName(p->name, "DestinationPicture")) noteDestination(r->handle(), v);
                if (!p->direct()) record(c->name + "." + p->name, start);
                return v;
            } catch (const th::CallError& e) {
                throw RunError(e.what());
            }
        }
    return invoke(r->handle(), name, args);
}

void HostBackend::setMember(const Value& self, const std::string& name, std::vector<Arg>& args, const Value& value) {
    if (auto* s = dynamic_cast<const Surface*>(self.o.get())) {
        if (Lower(name) != "pixel")
            throw RunError("unknown member " + name + " of RGBSurface" + DidYouMean(name, {"Pixel"}));
        pixel(s->picture(), args, &value);
        return;
    }
    const HostRef* r = Ref(self);
    if (!r) throw RunError("cannot assign " + name + " of " + self.o->className());
    // Names outside this list go on to the search for assignable methods below, so a plugin can
    // still add settable members to a picture.
    if (r->type() == th::Type::Picture)
        for (const char* m : kPictureMembers)
            if (th::sameName(name, m)) throw RunError(std::string(m) + " of a Picture is read-only");
    if (r->type() == th::Type::Graphics) {
        graphicsMember(self, name, args, &value);
        return;
    }
    if (r->type() == th::Type::MemoryBlock) {
        memoryAssign(self, name, args, value);
        return;
    }
    // Holds the temporary strings for both ways of assigning below and gives them back when this
    // function is left, by return or by exception.
    Call call(*this);
    if (r->type() == th::Type::Object && args.empty())
        if (const th::PropertyInfo* p = host_.classOf(r->handle())->property(name)) {
            if (!call.fits(value, p->type, p->typeName))
                throw RunError("type mismatch: property " + p->name + " is " + p->typeName + ", got " +
                               (value.type == VType::Object ? value.o->className() : TypeName(value.type)));
            auto start = std::chrono::steady_clock::now();
            try {
                // The value is passed without an extra reference, so this function keeps nothing
                // back for the property; a string made for it is released when call goes out of
                // scope.
                host_.setProperty(r->handle(), p->name, call.convert(value, p->type, false));
            } catch (const th::CallError& e) {
                throw RunError(e.what());
            }
            if (!p->direct()) record(host_.classOf(r->handle())->name + "." + p->name + " =", start);
            return;
        }
    std::vector<const th::MethodInfo*> all;
    try {
        all = host_.candidates(r->handle(), name);
    } catch (const th::CallError& e) {
        throw RunError(e.what());
    }
    for (const th::MethodInfo* m : all) {
        if (!m->assignable() || m->decl.params.size() != args.size()) continue;
        // For an assignable method the declared result type is the type of the value being
        // assigned, so the value is checked against that and the arguments against the parameters.
        bool ok = call.fits(value, m->decl.result, m->decl.resultTypeName);
        for (size_t i = 0; i < args.size() && ok; ++i)
            ok = call.fits(args[i].value, m->decl.params[i].type, m->decl.params[i].typeName);
        if (!ok) continue;
        // Arguments are added once all checks have passed, and this path then returns or throws,
        // so a rejected candidate leaves nothing behind in call.args.
        for (size_t i = 0; i < args.size(); ++i)
            call.args.push_back(call.convert(args[i].value, m->decl.params[i].type, false));
        auto start = std::chrono::steady_clock::now();
        try {
            host_.invokeSetter(*m, r->handle(), call.args, call.convert(value, m->decl.result, false));
        } catch (const th::CallError& e) {
            throw RunError(e.what());
        }
        record(callName(*m) + " =", start);
        // A setter runs plugin code that may have drawn into a picture, so cached pixels can no
        // longer be relied on.
        pixelCache_.clear();
        return;
    }
    throw RunError(all.empty() ? "unknown member " + name + DidYouMean(name, memberNames(r->handle()))
                               : "no assignable " + name + " for these arguments");
}

// Fetches the pixels once and answers from the copy until something clears it. The reference is
// valid only until then, so it must not be held across a plugin call. Code that draws has to clear
// or patch the entry.
const std::vector<uint32_t>& HostBackend::pixels(REALpicture p) {
    auto it = pixelCache_.find(p);
    if (it == pixelCache_.end()) it = pixelCache_.emplace(p, host_.pixels(p)).first;
    return it->second;
}

Value HostBackend::pictureMember(const Value& self, const std::string& name, std::vector<Arg>& args) {
    auto p = static_cast<REALpicture>(Ref(self)->handle());
    std::string m = Lower(name);
    if (m == "width" || m == "height" || m == "depth") {
        Arity(args, 0, name);
        // A requested depth of 0 means that none was set, and the picture then answers 32.
        int depth = host_.requestedDepth(p);
        return Value::integer(m == "width" ? host_.width(p) : m == "height" ? host_.height(p) : depth ? depth : 32);
    }
    if (m == "rgbsurface") {
        Arity(args, 0, name);
        return Value::object(std::make_shared<Surface>(self));
    }
    if (m == "graphics") {
        Arity(args, 0, name);
        // The getter is looked up as a host service and may be missing; the null then passed to
        // wrap becomes Nil. The graphics it returns carries a reference, hence owned is true.
        auto getter = host_.service<REALgraphics (*)(REALpicture)>("pluginPictureGraphicsGetter");
        return wrap(th::Type::Graphics, getter ? getter(p) : nullptr, true);
    }
    return invoke(p, name, args);
}

// Serves both reading and assigning: assign is null for a read. Names are tried from the special
// cases to the general ones, and what is left on a read goes to the plugins.
Value HostBackend::graphicsMember(const Value& self, const std::string& name, std::vector<Arg>& args,
                                  const Value* assign) {
    auto g = static_cast<REALgraphics>(Ref(self)->handle());
    // The graphics draws into a picture, and size, colour and pen settings are looked up by that
    // picture, so two graphics of one picture share them.
    REALpicture p = host_.graphicsPicture(g);
    std::string m = Lower(name);
    if (m == "forecolor") {
        Arity(args, 0, name);
        if (!assign) return Value::color(foreColor(p));
        if (assign->type != VType::Color) throw RunError("ForeColor expects a Color");
        foreColor(p) = assign->c;
        return Value::nil();
    }
    if (m == "width" || m == "height") {
        if (assign) throw RunError(std::string(m == "width" ? "Width" : "Height") + " of a Graphics is read-only");
        Arity(args, 0, name);
        return Value::integer(m == "width" ? host_.width(p) : host_.height(p));
    }
    Value setting;
    if (penSetting(p, m, name, assign, &setting)) {
        Arity(args, 0, name);
        return setting;
    }
    if (m == "pixel") return pixel(p, args, assign);
    if (assign) {
        for (const char* d : kGraphicsMembers)
            if (th::sameName(name, d)) throw RunError(std::string("cannot assign ") + d + " of Graphics");
        throw RunError("unknown member " + name + " of Graphics" + DidYouMean(name, memberNames(g)));
    }
    // The text members also stand in kGraphicsMembers, so they have to be tried first or they
    // would be taken by draw.
    for (const char* t : kTextMembers)
        if (m == t) return drawText(p, m, name, args);
    for (const char* d : kGraphicsMembers)
        if (th::sameName(name, d)) return draw(g, m, name, args);
    return invoke(g, name, args);
}

Value HostBackend::pixel(REALpicture p, std::vector<Arg>& args, const Value* assign) {
    const std::string name = "Pixel";
    Arity(args, 2, name);
    int x = Int(args[0].value, "Pixel"), y = Int(args[1].value, "Pixel");
    int w = host_.width(p), h = host_.height(p);
    // Checked before either path, since the cache index below has no bounds check of its own.
    if (x < 0 || y < 0 || x >= w || y >= h)
        throw RunError("Pixel(" + std::to_string(x) + ", " + std::to_string(y) + ") outside the picture");
    if (!assign) return Value::color(pixels(p)[static_cast<size_t>(y) * w + x]);
    if (assign->type != VType::Color) throw RunError("Pixel expects a Color");
    GdkPixmap* pm = host_.pixmap(p);
    if (!pm) throw RunError("this picture's pixels cannot be drawn into");
    GdkGC* gc = gdk_gc_new(pm);
    uint32_t c = assign->c;
    // GDK colours have 16 bits per channel. Multiplying by 257 repeats the byte, so 255 becomes
    // 65535 and 0x80 becomes 0x8080, and the full range is covered.
    GdkColor col = {0, static_cast<guint16>((c >> 16 & 0xFF) * 257), static_cast<guint16>((c >> 8 & 0xFF) * 257),
                    static_cast<guint16>((c & 0xFF) * 257)};
    gdk_gc_set_rgb_fg_color(gc, &col);
    gdk_draw_point(pm, gc, x, y);
    g_object_unref(gc);
    auto it = pixelCache_.find(p);
    // The cached copy gets the same point, which spares fetching the whole picture again when a
    // script reads and writes pixels in turn.
    if (it != pixelCache_.end()) it->second[static_cast<size_t>(y) * w + x] = c;
    return Value::nil();
}


namespace {

// The numbers a MemoryBlock reads and writes at a byte offset: how many
// bytes, signed or not, or a floating-point number.
struct Field {
    const char* name;
    int bytes;
    enum Kind { Unsigned, Signed, Float } kind;
};
const Field kFields[] = {
    {"Byte", 1, Field::Unsigned},        {"UInt8Value", 1, Field::Unsigned}, {"Int8Value", 1, Field::Signed},
    {"Short", 2, Field::Signed},         {"Int16Value", 2, Field::Signed},   {"UShort", 2, Field::Unsigned},
    {"UInt16Value", 2, Field::Unsigned}, {"Long", 4, Field::Signed},         {"Int32Value", 4, Field::Signed},
    {"UInt32Value", 4, Field::Unsigned}, {"Int64Value", 8, Field::Signed},   {"UInt64Value", 8, Field::Unsigned},
    {"SingleValue", 4, Field::Float},    {"DoubleValue", 8, Field::Float}};

const Field* FieldNamed(const std::string& name) {
    for (const Field& f : kFields)
        if (th::sameName(name, f.name)) return &f;
    return nullptr;
}

std::vector<std::string> MemoryMemberNames() {
    std::vector<std::string> out(std::begin(kMemoryMembers), std::end(kMemoryMembers));
    for (const Field& f : kFields) out.push_back(f.name);
    return out;
}

// k counts from the least significant byte. The bytes 1, 2 read as 2 * 256 + 1 = 513 in
// little-endian order and as 1 * 256 + 2 = 258 in big-endian order.
uint64_t LoadBytes(const uint8_t* p, int n, bool little) {
    uint64_t x = 0;
    for (int k = 0; k < n; ++k) x |= static_cast<uint64_t>(p[little ? k : n - 1 - k]) << (8 * k);
    return x;
}
// The reverse of LoadBytes. Bits above the n bytes are dropped, which is where numbers wrap: 300
// stored in a Byte leaves 300 - 256 = 44.
void StoreBytes(uint8_t* p, int n, bool little, uint64_t x) {
    for (int k = 0; k < n; ++k) p[little ? k : n - 1 - k] = static_cast<uint8_t>(x >> (8 * k));
}

// A field's value: an Integer when it fits 32 bits, else a Double (the
// language has no 64-bit Integer; a Double holds every value to 2^53 exactly).
Value FieldValue(const Field& f, uint64_t bits) {
    if (f.kind == Field::Float) {
        if (f.bytes == 4) {
            float v;
            uint32_t b = static_cast<uint32_t>(bits);
            // Copying the bytes reinterprets them as a float without breaking the aliasing rules,
            // as a pointer cast would.
            std::memcpy(&v, &b, 4);
            return Value::dbl(v);
        }
        double v;
        std::memcpy(&v, &bits, 8);
        return Value::dbl(v);
    }
    int shift = 64 - 8 * f.bytes;
    if (f.kind == Field::Signed) {
        // Shifting up puts the field's sign bit at the top, and shifting back down spreads it. An
        // Int8Value of 0xFF has a shift of 56 and comes out as -1.
        int64_t v = static_cast<int64_t>(bits << shift) >> shift;
        if (v >= INT32_MIN && v <= INT32_MAX) return Value::integer(static_cast<int32_t>(v));
        return Value::dbl(static_cast<double>(v));
    }
    // An unsigned field can exceed the Integer range: 4294967295 in a UInt32Value is given as a
    // Double and not as -1.
    if (bits <= INT32_MAX) return Value::integer(static_cast<int32_t>(bits));
    return Value::dbl(static_cast<double>(bits));
}

// The bits a value stores: numbers wrap to the field's width, as an
// Integer assigned to a narrower one does.
uint64_t FieldBits(const Field& f, const Value& v, const std::string& name) {
    if (!v.isNumber()) throw RunError(name + " expects a number, got " + TypeName(v.type));
    if (f.kind == Field::Float) {
        if (f.bytes == 4) {
            float x = static_cast<float>(v.number());
            uint32_t b;
            std::memcpy(&b, &x, 4);
            return b;
        }
        double x = v.number();
        uint64_t b;
        std::memcpy(&b, &x, 8);
        return b;
    }
    // Widening to 64 bits keeps the sign, so -1 fills a field of any width with ones.
    if (v.type == VType::Integer) return static_cast<uint64_t>(static_cast<int64_t>(v.i));
    double d = std::trunc(v.number());
    // Has to come before the range test: comparisons with NaN are false, so it would slip through
    // to the conversion below, which is undefined for it.
    if (std::isnan(d)) return 0;
    // The limits are 2^64 above and -2^63 below for every integer field; within them a value too
    // large for a narrow field wraps and does not throw.
    if (d >= 18446744073709551616.0 || d < -9223372036854775808.0)
        throw RunError(name + ": " + FormatDouble(v.number()) + " does not fit " + std::to_string(8 * f.bytes) +
                       " bits");
    // From 2^63 up a value does not fit the signed type and is converted directly. Smaller ones go
    // through the signed type, because converting a negative double straight to unsigned is
    // undefined.
    return d >= 9223372036854775808.0 ? static_cast<uint64_t>(d) : static_cast<uint64_t>(static_cast<int64_t>(d));
}

}  // namespace

// Returns a reference so that reading and assigning LittleEndian share one place. The setting
// belongs to the block and not to the script variable, so two variables holding one block see the
// same order.
bool& HostBackend::littleEndian(REALmemoryBlock m) {
    Order& o = orders_[m];
    uint64_t serial = host_.ledger().serial(m);
    if (o.serial != serial) o = Order{serial, true};  // a new block at a reused address starts little-endian
    return o.little;
}

Value HostBackend::memoryMember(const Value& self, const std::string& name, std::vector<Arg>& args) {
    auto mb = static_cast<REALmemoryBlock>(Ref(self)->handle());
    std::string m = Lower(name);
    if (m == "size") {
        Arity(args, 0, name);
        return Value::integer(host_.size(mb));
    }
    if (m == "littleendian") {
        Arity(args, 0, name);
        return Value::boolean(littleEndian(mb));
    }
    if (const Field* f = FieldNamed(name)) {
        Arity(args, 1, name);
        // The check covers the field's full width, so a Long near the end of a block is refused as
        // a whole and never read in part.
        const uint8_t* p = memoryAt(mb, Int(args[0].value, f->name), f->bytes, name);
        return FieldValue(*f, LoadBytes(p, f->bytes, littleEndian(mb)));
    }
    if (m == "stringvalue") {
        Arity(args, 2, name);
        int32_t len = Int(args[1].value, "StringValue");
        // memoryAt refuses a negative length, which is what makes the cast to size_t in the next
        // step valid.
        const uint8_t* p = memoryAt(mb, Int(args[0].value, "StringValue"), len, name);
        return Value::string(std::string(reinterpret_cast<const char*>(p), static_cast<size_t>(len)));
    }
    if (m == "cstring") {
        // The bytes up to the first 0, or to the block's end.
        Arity(args, 1, name);
        int32_t at = Int(args[0].value, "CString");
        // Length 0 checks the offset alone; how far the string may run is bounded by room in the
        // loop below.
        const uint8_t* p = memoryAt(mb, at, 0, name);
        int64_t room = blockBytes(mb, name) - at;
        size_t n = 0;
        while (static_cast<int64_t>(n) < room && p[n]) ++n;
        return Value::string(std::string(reinterpret_cast<const char*>(p), n));
    }
    if (m == "pstring") {
        // A length byte, then that many bytes.
        Arity(args, 1, name);
        int32_t at = Int(args[0].value, "PString");
        const uint8_t* p = memoryAt(mb, at, 1, name);
        // The first check made the length byte readable; this one covers it and the text together.
        // With a length byte of 5 at offset 10, the six bytes 10 to 15 have to lie inside the
        // block.
        p = memoryAt(mb, at, 1 + p[0], name);
        return Value::string(std::string(reinterpret_cast<const char*>(p + 1), p[0]));
    }
    throw RunError("unknown member " + name + " of MemoryBlock" + DidYouMean(name, MemoryMemberNames()));
}

// Arguments, value and range are all checked before the first byte is written, so a refused
// assignment leaves the block as it was.
Value HostBackend::memoryAssign(const Value& self, const std::string& name, std::vector<Arg>& args, const Value& v) {
    auto mb = static_cast<REALmemoryBlock>(Ref(self)->handle());
    std::string m = Lower(name);
    if (m == "littleendian") {
        Arity(args, 0, name);
        if (v.type != VType::Boolean) throw RunError("LittleEndian expects a Boolean");
        littleEndian(mb) = v.b;
        return Value::nil();
    }
    if (const Field* f = FieldNamed(name)) {
        Arity(args, 1, name);
        uint64_t bits = FieldBits(*f, v, f->name);
        uint8_t* p = memoryAt(mb, Int(args[0].value, f->name), f->bytes, name);
        StoreBytes(p, f->bytes, littleEndian(mb), bits);
        return Value::nil();
    }
    if (m == "stringvalue") {
        Arity(args, 2, name);
        if (v.type != VType::String) throw RunError("StringValue expects a String");
        int32_t len = Int(args[1].value, "StringValue");
        uint8_t* p = memoryAt(mb, Int(args[0].value, "StringValue"), len, name);
        // Fills exactly len bytes: a shorter string is followed by zeros and a longer one is cut.
        // "ab" assigned with length 4 stores the two letters and two zero bytes.
        std::memset(p, 0, static_cast<size_t>(len));
        std::memcpy(p, v.s.data(), std::min(v.s.size(), static_cast<size_t>(len)));
        return Value::nil();
    }
    if (m == "cstring" || m == "pstring") {
        Arity(args, 1, name);
        if (v.type != VType::String) throw RunError(name + " expects a String");
        bool pascal = m == "pstring";
        // The length has to fit the single byte in front of the text.
        if (pascal && v.s.size() > 255)
            throw RunError("PString holds at most 255 bytes, not " + std::to_string(v.s.size()));
        // Reading a CString stops at the first 0, so a string holding one would come back shorter
        // than it was stored.
        if (!pascal && v.s.find('\0') != std::string::npos) throw RunError("CString cannot hold a 0 byte");
        // The extra byte is the length in front for a PString and the closing 0 for a CString.
        int64_t n = static_cast<int64_t>(v.s.size()) + 1;
        uint8_t* p = memoryAt(mb, Int(args[0].value, name.c_str()), n, name);
        if (pascal) {
            p[0] = static_cast<uint8_t>(v.s.size());
            std::memcpy(p + 1, v.s.data(), v.s.size());
        } else {
            std::memcpy(p, v.s.data(), v.s.size());
            p[v.s.size()] = 0;
        }
        return Value::nil();
    }
    if (m == "size") throw RunError("Size of a MemoryBlock is read-only");
    throw RunError("unknown member " + name + " of MemoryBlock" + DidYouMean(name, MemoryMemberNames()));
}

// The number of bytes that may be used, whether the block has its own size or is a view bounded by
// its owner. A view without a known or living owner throws.
int64_t HostBackend::blockBytes(REALmemoryBlock m, const std::string& name) {
    int32_t size = host_.size(m);
    if (size >= 0) return size;
    size_t bytes = 0;
    checkView(m, name, &bytes);
    return static_cast<int64_t>(bytes);
}

// A String assigned to a MemoryBlock becomes a new block of its bytes; a
// MemoryBlock assigned to a String gives all its bytes.
bool HostBackend::convertTo(const std::string& type, const Value& v, Value* out) {
    // Returns false and leaves *out alone when the pair of types is not one of the two handled
    // here, which leaves the decision to the caller.
    if (Lower(type) == "memoryblock" && v.type == VType::String) {
        // The host's block size is a signed 32-bit number, so the length is tested before it is
        // narrowed.
        if (v.s.size() > static_cast<size_t>(INT32_MAX)) throw RunError("String too long for a MemoryBlock");
        REALmemoryBlock m = host_.makeMemoryBlock(static_cast<int32_t>(v.s.size()));
        if (!m) throw RunError("the host refused a MemoryBlock of " + std::to_string(v.s.size()) + " bytes");
        *out = wrap(th::Type::MemoryBlock, m, true);
        if (!v.s.empty()) std::memcpy(host_.data(m), v.s.data(), v.s.size());
        return true;
    }
    const HostRef* r = Ref(v);
    if (Lower(type) == "string" && r && r->type() == th::Type::MemoryBlock) {
        auto m = static_cast<REALmemoryBlock>(r->handle());
        int64_t n = blockBytes(m, "a MemoryBlock as a String");
        *out =
            Value::string(n ? std::string(reinterpret_cast<const char*>(host_.data(m)), static_cast<size_t>(n)) : "");
        return true;
    }
    return false;
}

// ---- global functions: the runner's own first, then the plugins'

std::string HostBackend::resolvePath(const std::string& path) const {
    // Relative paths are taken from baseDir_. Absolute ones, and all paths when no base is set,
    // are used as they stand.
    if (path.empty() || path[0] == '/' || baseDir_.empty()) return path;
    return baseDir_ + "/" + path;
}

namespace {
const char* const kOwnFunctions[] = {"loadpicture", "savepicture",    "newpicture",
                                     "testcard",    "newmemoryblock", "inputpicture"};
}

bool HostBackend::hasFunction(const std::string& name) {
    for (const char* f : kOwnFunctions)
        if (Lower(name) == f) return true;
    try {
        // An error from the lookup counts as not having the function, so asking about a name does
        // not throw a CallError.
        return !host_.candidates(nullptr, name).empty();
    } catch (const th::CallError&) {
        return false;
    }
}

Value HostBackend::callFunction(const std::string& name, std::vector<Arg>& args) {
    bool found = false;
    // The runner's own functions are tried first and so hide a plugin function of the same name.
    // builtin compares lower-case names, hence the Lower here.
    Value v = builtin(Lower(name), args, &found);
    if (!found) return invoke(nullptr, name, args);
    // A picture made here has no plugin origin, whatever its address held before.
    if (const HostRef* r = Ref(v)) origins_.erase(r->handle());
    return v;
}

namespace {

REALpicture LoadFile(th::Host& host, const std::string& path) {
    GError* err = nullptr;
    GdkPixbuf* pb = gdk_pixbuf_new_from_file(path.c_str(), &err);
    if (!pb) {
        std::string why = err ? err->message : "unknown error";
        if (err) g_error_free(err);
        throw RunError("cannot load picture " + path + ": " + why);
    }
    int w = gdk_pixbuf_get_width(pb), h = gdk_pixbuf_get_height(pb);
    // The row stride can be larger than w * n because rows may be padded, so rows are found
    // through it. The channel count steps over an alpha byte, which is not used.
    int n = gdk_pixbuf_get_n_channels(pb), stride = gdk_pixbuf_get_rowstride(pb);
    const guchar* px = gdk_pixbuf_get_pixels(pb);
    std::vector<uint32_t> words(static_cast<size_t>(w) * h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const guchar* q = px + static_cast<size_t>(y) * stride + static_cast<size_t>(x) * n;
            // Packs red, green and blue as 0xRRGGBB, the layout that SaveFile takes apart again.
            words[static_cast<size_t>(y) * w + x] = static_cast<uint32_t>(q[0] << 16 | q[1] << 8 | q[2]);
        }
    // Released after the loop because px points into the pixbuf's own memory.
    g_object_unref(pb);
    return host.makePicture(w, h, words);
}

// The file format SavePicture writes, by the path's extension.
const char* SaveFormat(const std::string& path) {
    // Looking for a dot or a slash, whichever comes last, keeps a dot in a directory name from
    // counting: "a.b/pic" ends its search at the slash and has no extension.
    size_t dot = path.find_last_of("./");
    std::string ext = dot == std::string::npos || path[dot] == '/' ? "" : Lower(path.substr(dot + 1));
    if (ext == "png") return "png";
    if (ext == "jpg" || ext == "jpeg") return "jpeg";
    if (ext == "bmp") return "bmp";
    throw RunError("SavePicture: cannot save " + path +
                   ": its extension names no format rbscript writes "
                   "(.png, .jpg, .jpeg or .bmp)");
}

// GdkPixbuf's BMP saver leaves the bytes that pad each row to four unset;
// they are set to 0 here, so the file is the same on every run (and memcheck
// sees no unset byte written).
void ClearBmpRowPadding(gchar* data, gsize size, int w, int h) {
    if (size < 14) return;
    auto at = [&](size_t k) { return static_cast<size_t>(static_cast<unsigned char>(data[k])); };
    // A BMP header stores the position of the pixel data as four little-endian bytes starting at
    // byte 10, which is why at least 14 bytes are needed.
    size_t offset = at(10) | at(11) << 8 | at(12) << 16 | at(13) << 24;
    // Rows are padded to a multiple of four bytes. With w = 5 the pixels use 15 bytes and the
    // stride is 16, so one byte per row is cleared; with w = 4 there are 12 and nothing is
    // cleared.
    size_t used = static_cast<size_t>(w) * 3, stride = (used + 3) & ~static_cast<size_t>(3);
    for (int y = 0; y < h; ++y)
        for (size_t x = used; x < stride; ++x) {
            size_t k = offset + static_cast<size_t>(y) * stride + x;
            if (k < size) data[k] = 0;
        }
}

void SaveFile(const std::vector<uint32_t>& words, int w, int h, const std::string& path) {
    // Settled first, so a path with an unsupported extension throws before a file is created or
    // emptied.
    const char* format = SaveFormat(path);
    std::vector<guchar> rgb(static_cast<size_t>(w) * h * 3);
    for (size_t i = 0; i < words.size(); ++i) {
        rgb[3 * i] = static_cast<guchar>(words[i] >> 16);
        rgb[3 * i + 1] = static_cast<guchar>(words[i] >> 8);
        rgb[3 * i + 2] = static_cast<guchar>(words[i]);
    }
    // The pixbuf borrows the bytes of rgb without copying them, so the vector has to stay alive
    // and unchanged until the unref below.
    GdkPixbuf* pb = gdk_pixbuf_new_from_data(rgb.data(), GDK_COLORSPACE_RGB, FALSE, 8, w, h, w * 3, nullptr, nullptr);
    GError* err = nullptr;
    gchar* data = nullptr;
    gsize size = 0;
    bool jpeg = std::strcmp(format, "jpeg") == 0;
    // The picture is encoded into memory and not straight to the file, which lets the BMP padding
    // be cleared before anything is written. The quality option is passed for JPEG alone.
    gboolean ok = jpeg ? gdk_pixbuf_save_to_buffer(pb, &data, &size, format, &err, "quality", "95", nullptr)
                       : gdk_pixbuf_save_to_buffer(pb, &data, &size, format, &err, nullptr);
    g_object_unref(pb);
    if (!ok) {
        std::string why = err ? err->message : "unknown error";
        if (err) g_error_free(err);
        throw RunError("cannot save picture " + path + ": " + why);
    }
    if (std::strcmp(format, "bmp") == 0) ClearBmpRowPadding(data, size, w, h);
    FILE* f = std::fopen(path.c_str(), "wb");
    bool written = f && std::fwrite(data, 1, size, f) == size;
    // Buffered data may reach the disk only at the close, so a failure there counts as a failed
    // save too.
    if (f && std::fclose(f) != 0) written = false;
    g_free(data);
    if (!written) throw RunError("cannot save picture " + path + ": " + std::strerror(errno));
}

// Keeps sides within 1 to 32767, which also keeps products such as x * 255 in TestCardPixels
// inside an int.
int Side(const Value& v, const char* what) {
    int32_t n = Int(v, what);
    if (n < 1 || n > 32767) throw RunError(std::string(what) + ": a side of " + std::to_string(n) + " pixels");
    return n;
}

}  // namespace

// Writes a picture without touching lastSaved_ or calling onSaved_, unlike the script's
// SavePicture, so pictures written this way are not reported as saved by the script.
void HostBackend::savePicture(const void* picture, const std::string& path) {
    auto p = static_cast<REALpicture>(const_cast<void*>(picture));
    SaveFile(pixels(p), host_.width(p), host_.height(p), path);
}

// Expects m in lower case. found is set at the start and cleared only at the end, so a branch that
// returns counts as handled even when its value is Nil.
Value HostBackend::builtin(const std::string& m, std::vector<Arg>& args, bool* found) {
    *found = true;
    if (m == "loadpicture") {
        Arity(args, 1, "LoadPicture");
        if (args[0].value.type != VType::String) throw RunError("LoadPicture expects a path");
        return wrap(th::Type::Picture, LoadFile(host_, resolvePath(args[0].value.s)), true);
    }
    if (m == "savepicture") {
        Arity(args, 2, "SavePicture");
        if (args[0].value.type == VType::Nil) throw RunError("SavePicture of Nil");
        auto p = static_cast<REALpicture>(Handle(args[0].value, th::Type::Picture, "SavePicture"));
        if (args[1].value.type != VType::String) throw RunError("SavePicture expects a path");
        std::string path = resolvePath(args[1].value.s);
        SaveFile(pixels(p), host_.width(p), host_.height(p), path);
        // Set before the callback so that the callback can already find out which picture was
        // saved. It is a plain pointer without a reference.
        lastSaved_ = p;
        if (onSaved_) onSaved_(path);
        return Value::nil();
    }
    if (m == "newpicture") {
        Arity(args, 3, "NewPicture");
        int w = Side(args[0].value, "NewPicture"), h = Side(args[1].value, "NewPicture");
        int depth = Int(args[2].value, "NewPicture");
        // Depths outside this list are refused even though the depth does not change how the
        // pixels are stored.
        static const int depths[] = {1, 2, 4, 8, 16, 24, 32};
        if (std::find(std::begin(depths), std::end(depths), depth) == std::end(depths))
            throw RunError("NewPicture: depth " + std::to_string(depth) + " (1, 2, 4, 8, 16, 24 or 32)");
        // The pixels are 32-bit whatever the depth; Depth answers what was asked.
        REALpicture p = host_.makePicture(w, h, 0xFFFFFFu);
        host_.setRequestedDepth(p, depth);
        return wrap(th::Type::Picture, p, true);
    }
    if (m == "testcard" || m == "inputpicture") {
        // With an input file set, InputPicture loads it anew at each call, so a script that draws
        // into one copy does not change the next. Without one it falls through to a test card of
        // 640 by 480.
        if (m == "inputpicture" && !input_.empty()) {
            Arity(args, 0, "InputPicture");
            return wrap(th::Type::Picture, LoadFile(host_, input_), true);
        }
        int w = 640, h = 480;
        if (m == "testcard") {
            Arity(args, 2, "TestCard");
            w = Side(args[0].value, "TestCard");
            h = Side(args[1].value, "TestCard");
        } else {
            Arity(args, 0, "InputPicture");
        }
        return wrap(th::Type::Picture, host_.makePicture(w, h, TestCardPixels(w, h)), true);
    }
    if (m == "newmemoryblock") {
        Arity(args, 1, "NewMemoryBlock");
        int32_t size = Int(args[0].value, "NewMemoryBlock");
        // A block of 0 bytes is allowed; just negative sizes are refused.
        if (size < 0) throw RunError("NewMemoryBlock of " + std::to_string(size) + " bytes");
        return wrap(th::Type::MemoryBlock, host_.makeMemoryBlock(size), true);
    }
    *found = false;
    return Value::nil();
}

// ---- the test card

std::vector<uint32_t> TestCardPixels(int w, int h) {
    std::vector<uint32_t> px(static_cast<size_t>(w) * h);
    static const uint32_t bars[] = {0xFFFFFF, 0xFFFF00, 0x00FFFF, 0x00FF00, 0xFF00FF, 0xFF0000, 0x0000FF, 0x000000};
    // The letter F, 5 x 7: upright, mirrored and turned versions all differ.
    static const char* const mark[] = {"#####", "#....", "#....", "####.", "#....", "#....", "#...."};
    // The mark's square size follows the shorter side: at 640 x 480 it is 480 / 40 = 12, so the
    // letter covers x from 12 to 71 and y from 12 to 95. The lower limit of 1 keeps tiny pictures
    // from dividing by 0.
    int cell = std::max(1, std::min(w, h) / 40);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            // Splits the height into eight bands numbered 0 to 7; at a height of 480 each is 60
            // rows high.
            int band = y * 8 / h;
            // Dividing by w - 1 makes the last column exactly 255. A picture one pixel wide gets 0
            // and avoids a division by 0.
            uint32_t ramp = w > 1 ? static_cast<uint32_t>(x * 255 / (w - 1)) : 0;
            uint32_t c;
            switch (band) {
                case 0: c = ramp << 16; break;
                case 1: c = ramp << 8; break;
                case 2: c = ramp; break;
                // Multiplying by 0x010101 copies the value into all three channels, so 0x80
                // becomes the grey 0x808080.
                case 3: c = ramp * 0x010101; break;
                case 4:
                case 5: c = bars[x * 8 / w]; break;
                // Eight grey steps: x * 8 / w is 0 to 7, and scaling by 255 / 7 in whole numbers
                // gives 0, 36, 72, 109 and so on up to 255.
                case 6: c = static_cast<uint32_t>(x * 8 / w * 255 / 7) * 0x010101; break;
                default:
                    // One-pixel checks on the left, lines of growing spacing on the right.
                    if (x < w / 2) c = ((x + y) & 1) ? 0xFFFFFF : 0x000000;
                    else c = (x - w / 2) % (2 + (x - w / 2) / 16) == 0 ? 0xFFFFFF : 0x202020;
            }
            int mx = x / cell - 1, my = y / cell - 1;
            // Drawn last, over the bands. The tests on mx and my keep the indexes inside the 5 x 7
            // table and leave the pixels around the letter alone.
            if (mx >= 0 && mx < 5 && my >= 0 && my < 7) c = mark[my][mx] == '#' ? 0xFFFFFF : 0x000000;
            px[static_cast<size_t>(y) * w + x] = c;
        }
    return px;
}

}  // namespace rbs
