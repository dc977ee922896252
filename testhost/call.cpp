// Calls of registered functions by name, through libffi.  All plugin functions
// are cdecl: a global gets its declared arguments, a class method or an
// extension method gets its object first, a setter gets the object, the
// declared arguments and then the assigned value.
#include <ffi.h>

#include <cstring>

#include "testhost/host_impl.h"

namespace th {

namespace {

// Gives libffi the C type by which a declared type travels. Types without a case of their own,
// such as strings and objects, go as pointers. It must agree with toSlot and fromSlot on the
// member used, or the callee reads the wrong bytes.
ffi_type* ffiType(Type t) {
    switch (t) {
        case Type::Nil: return &ffi_type_void;
        case Type::Integer: return &ffi_type_sint32;
        case Type::Double: return &ffi_type_double;
        case Type::Boolean: return &ffi_type_uint8;  // one-byte bool
        case Type::Color: return &ffi_type_uint32;
        default: return &ffi_type_pointer;
    }
}

// Storage for one argument in its C form.
union Slot {
    int32_t i;
    uint32_t c;
    uint8_t b;
    double d;
    void* p;
};

// Converts to the declared type, not to the value's own: an Integer given for a Double parameter
// is stored as a double. The caller checks beforehand that the value fits.
Slot toSlot(Type t, const Value& v) {
    Slot s;
    // Clears the whole union, so the bytes beside a narrow member are defined.
    memset(&s, 0, sizeof s);
    switch (t) {
        case Type::Integer: s.i = v.asInteger(); break;
        case Type::Double: s.d = v.asDouble(); break;
        case Type::Boolean: s.b = v.asBoolean() ? 1 : 0; break;
        case Type::Color: s.c = v.asColor(); break;
        case Type::Nil: break;
        default: s.p = v.asPointer(); break;
    }
    return s;
}

// Reads a slot back in its exact C width. It serves ByRef variables after a call and fields read
// straight from an instance; function results go through fromReturn instead.
Value fromSlot(Type t, const Slot& s) {
    switch (t) {
        case Type::Nil: return Value();
        case Type::Integer: return Value::integer(s.i);
        case Type::Double: return Value::dbl(s.d);
        case Type::Boolean: return Value::boolean(s.b != 0);
        case Type::Color: return Value::color(s.c);
        default: return Value::ptr(t, s.p);
    }
}

// A function's result as ffi leaves it: small integers widened to ffi_arg.
Value fromReturn(Type t, const void* raw) {
    // The casts below cut the widened register back to the declared width, so a Boolean is judged
    // by its low byte alone. Doubles and pointers are copied again from the raw bytes, since an
    // integer is not their form.
    ffi_arg a;
    memcpy(&a, raw, sizeof a);
    switch (t) {
        case Type::Integer: return Value::integer(static_cast<int32_t>(a));
        case Type::Boolean: return Value::boolean(static_cast<uint8_t>(a) != 0);
        case Type::Color: return Value::color(static_cast<uint32_t>(a));
        case Type::Double: {
            double d;
            memcpy(&d, raw, sizeof d);
            return Value::dbl(d);
        }
        case Type::Nil: return Value();
        default: {
            void* p;
            memcpy(&p, raw, sizeof p);
            return Value::ptr(t, p);
        }
    }
}

// How well a value fits a declared type: 0 not at all, 1 by conversion, 2 exactly.
int fit(Type param, const Value& v) {
    if (v.type() == param) return 2;
    // Pointer types do not convert into one another; nil alone fits each of them, with the lower
    // score.
    if (isPointerType(param)) return v.type() == Type::Nil ? 1 : 0;
    if (param == Type::Double && v.type() == Type::Integer) return 1;
    if (param == Type::Color && v.type() == Type::Integer) return 1;
    return 0;
}

// One call in the making: the types, the argument storage and the addresses libffi takes, kept in
// step by position in types and argv. Slots may outnumber the arguments, because a ByRef argument
// needs one for the variable and one for its address.
struct Call {
    std::vector<ffi_type*> types;
    std::vector<Slot> slots;
    std::vector<void*> argv;
    explicit Call(size_t n) {
        types.reserve(n);
        // argv and the ByRef slots point into this vector, so it must not grow past its
        // reservation, or those addresses would dangle. With n arguments all ByRef it holds 2 n
        // slots, and 4 are spare.
        slots.reserve(n * 2 + 4);
        argv.reserve(n);
    }
    void add(Type t, const Value& v) {
        types.push_back(ffiType(t));
        slots.push_back(toSlot(t, v));
        argv.push_back(&slots.back());
    }
    // A ByRef argument is the address of the caller's variable: one variable
    // given for several parameters is one slot, passed each time.
    std::vector<std::pair<const Value*, Slot*>> variables;
    // Returns the slot holding the variable's C value, which the plugin may change. The caller
    // copies it back into the Value after run.
    Slot* addRef(Type t, Value* variable) {
        Slot* target = nullptr;
        for (const auto& [v, slot] : variables)
            if (v == variable) target = slot;
        if (!target) {
            slots.push_back(toSlot(t, *variable));
            target = &slots.back();
            variables.push_back({variable, target});
        }
        types.push_back(&ffi_type_pointer);
        // libffi wants the address of each argument's value. The value here is itself a pointer,
        // so it needs a slot of its own.
        Slot p;
        p.p = target;
        slots.push_back(p);
        argv.push_back(&slots.back());
        return target;
    }
    Value run(Host& host, const std::string& what, abi::Proc fn, Type result) {
        // Room for the widest result read by fromReturn, and zeroed so that copying a full ffi_arg
        // finds defined bytes even after a void call.
        alignas(16) unsigned char ret[16] = {};
        host.callPlugin(what, fn, ffiType(result), types, argv, ret);
        // Between calls a host's event loop runs: what the plugin's X traffic
        // queued is taken off, as it would be there.
        drainWindowEvents();
        return fromReturn(result, ret);
    }
};

}  // namespace

// Collects the methods of that name which the object may receive: globals for a null self,
// extension methods for pictures and graphics, class methods for instances. The list can be empty;
// resolveOverload turns that into an error.
std::vector<const MethodInfo*> Host::candidates(const void* self, const std::string& name) const {
    std::vector<const MethodInfo*> all;
    if (!self) {
        for (const auto& m : globals_) all.push_back(&m);
    } else {
        Kind k;
        // The ledger is asked before anything else, so a dead object ends in a CallError instead
        // of a class lookup.
        if (!ledger_.kindOf(self, &k)) throw CallError("call on an object that is not alive");
        if (k == Kind::Picture) all = extensionMethods("Picture");
        else if (k == Kind::Graphics) all = extensionMethods("graphics");
        else if (k == Kind::Instance) {
            for (const auto& m : classOf(self)->methods) all.push_back(&m);
        } else {
            throw CallError(std::string("a ") + kindName(k) + " has no plugin methods");
        }
    }
    std::vector<const MethodInfo*> out;
    for (const MethodInfo* m : all)
        if (sameName(m->decl.name, name)) out.push_back(m);
    return out;
}

// Picks the overload with the highest sum of fit scores. Called with two Integers, (Double,
// Integer) scores 1 + 2 = 3 and (Integer, Integer) scores 4, so the latter wins. The comparison is
// strict, so on a tie the earlier candidate stays.
const MethodInfo& Host::resolveOverload(const void* self, const std::string& name, const std::vector<Value>& args,
                                        bool forAssign) const {
    const MethodInfo* best = nullptr;
    // Starts below 0 so that a method without parameters, whose score is 0, can still be chosen.
    int bestScore = -1;
    std::vector<const MethodInfo*> all = candidates(self, name);
    for (const MethodInfo* m : all) {
        if (forAssign && !m->assignable()) continue;
        if (m->decl.params.size() != args.size()) continue;
        int score = 0;
        for (size_t i = 0; i < args.size() && score >= 0; ++i) {
            const Param& p = m->decl.params[i];
            const Value& a = args[i].isByRef() ? *args[i].target() : args[i];
            // ByRef must agree on both sides: a plain value cannot fill a ByRef parameter, nor a
            // variable a plain one. The type test looks at the variable's present value.
            int f = (p.byref == args[i].isByRef()) ? fit(p.type, a) : 0;
            // One misfit makes the score -1, which ends the loop and can never beat bestScore.
            score = f ? score + f : -1;
        }
        if (score > bestScore) best = m, bestScore = score;
    }
    if (!best) {
        std::string msg = "no " + std::string(forAssign ? "assignable " : "") + "method " + name + " for (";
        for (size_t i = 0; i < args.size(); ++i) msg += (i ? ", " : "") + args[i].describe();
        msg += ")";
        // Lists each method of that name, also those passed over for their argument count or for
        // not being assignable.
        for (const MethodInfo* m : all) msg += "\n  candidate: " + m->declarationText;
        throw CallError(msg);
    }
    return *best;
}

// Builds the argument list, calls, then copies ByRef results back. It checks counts and ByRef but
// not how well types fit; callGlobal and callMethod settle that through resolveOverload first.
Value Host::invoke(const MethodInfo& m, const void* self, const std::vector<Value>& args) {
    if (args.size() != m.decl.params.size()) throw CallError("wrong argument count for " + m.declarationText);
    if (!m.function) throw CallError(m.declarationText + " has no function");
    // One more than the arguments, for the object that precedes them when the scope is not global.
    Call c(args.size() + 1);
    if (m.scope != Scope::Global) c.add(Type::Object, Value::ptr(Type::Object, self));
    std::vector<std::pair<Slot*, size_t>> refs;
    for (size_t i = 0; i < args.size(); ++i) {
        const Param& p = m.decl.params[i];
        if (p.byref) {
            if (!args[i].isByRef()) throw CallError("argument " + p.name + " of " + m.declarationText + " is byref");
            // A variable given twice shares one slot, and a slot has one C form. As both Integer
            // and Double its bytes would be read in two ways, so this is refused before the call.
            for (const auto& [slot, k] : refs)
                if (args[k].target() == args[i].target() && m.decl.params[k].type != p.type)
                    throw CallError("one variable for byref parameters of two types in " + m.declarationText);
            refs.push_back({c.addRef(p.type, args[i].target()), i});
        } else {
            c.add(p.type, args[i]);
        }
    }
    Value r = c.run(*this, m.declarationText, m.function, m.decl.result);
    // Each variable takes the parameter's declared type: an Integer variable passed to a ByRef
    // Double comes back as a Double. A variable given twice is written twice from the same slot.
    for (auto& [slot, i] : refs) *args[i].target() = fromSlot(m.decl.params[i].type, *slot);
    return r;
}

// The declared result type is the type of the assigned value, which goes last. The setter itself
// returns nothing, so the Value handed back is empty.
Value Host::invokeSetter(const MethodInfo& m, const void* self, const std::vector<Value>& args, const Value& value) {
    if (!m.setter) throw CallError(m.declarationText + " is not assignable");
    if (args.size() != m.decl.params.size()) throw CallError("wrong argument count for " + m.declarationText);
    // Two more than the arguments: the object and the assigned value.
    Call c(args.size() + 2);
    if (m.scope != Scope::Global) c.add(Type::Object, Value::ptr(Type::Object, self));
    for (size_t i = 0; i < args.size(); ++i) c.add(m.decl.params[i].type, args[i]);
    c.add(m.decl.result, value);
    c.run(*this, m.declarationText + " (assigned)", m.setter, Type::Nil);
    return Value();
}

Value Host::callGlobal(const std::string& name, const std::vector<Value>& args) {
    return invoke(resolveOverload(nullptr, name, args, false), nullptr, args);
}

Value Host::callMethod(const void* self, const std::string& name, const std::vector<Value>& args) {
    // Without this test a null self would make candidates search the globals.
    if (!self) throw CallError("method " + name + " called on nil");
    return invoke(resolveOverload(self, name, args, false), self, args);
}

void Host::assign(const void* self, const std::string& name, const std::vector<Value>& args, const Value& value) {
    const MethodInfo& m = resolveOverload(self, name, args, true);
    // Overload resolution scores the arguments alone, so the assigned value is tested here before
    // toSlot converts it.
    if (!fit(m.decl.result, value)) throw CallError("cannot assign " + value.describe() + " to " + m.declarationText);
    invokeSetter(m, self, args, value);
}

namespace {
// Finds the property's record for both reading and writing, and throws unless the object has a
// class and that class knows the name.
const PropertyInfo& findProperty(const Host& h, const void* obj, const std::string& name) {
    const ClassInfo* c = h.classOf(obj);
    if (!c) throw CallError("property " + name + " of something that is not a live instance");
    const PropertyInfo* p = c->property(name);
    if (!p) throw CallError("class " + c->name + " has no property " + name);
    return *p;
}
}  // namespace

// A direct property is read from the instance's memory; any other goes through its getter, which
// receives the object and the property's param.
Value Host::getProperty(const void* obj, const std::string& name) {
    const PropertyInfo& p = findProperty(*this, obj, name);
    if (p.direct()) {
        // For a direct property param is a byte offset, counted from kInstanceOffset within the
        // object.
        const char* field = static_cast<const char*>(obj) + kInstanceOffset + p.param;
        Slot s;
        memset(&s, 0, sizeof s);
        switch (p.type) {
            case Type::Integer: memcpy(&s.i, field, 4); break;
            case Type::Double: memcpy(&s.d, field, 8); break;
            case Type::Boolean: s.b = *field; break;
            case Type::Color: memcpy(&s.c, field, 4); break;
            default: memcpy(&s.p, field, sizeof s.p); break;
        }
        return fromSlot(p.type, s);
    }
    if (!p.getter) throw CallError("property " + name + " cannot be read");
    Call c(2);
    c.add(Type::Object, Value::ptr(Type::Object, obj));
    // ffiType yields no slong, so this argument is appended by hand to the three vectors that add
    // would fill. The order matters: the slot must be in place before its address is taken.
    c.types.push_back(&ffi_type_slong);  // intptr_t param
    Slot s;
    s.p = reinterpret_cast<void*>(p.param);
    c.slots.push_back(s);
    c.argv.push_back(&c.slots.back());
    return c.run(*this, "property " + name + " (read)", p.getter, p.type);
}

// Mirrors getProperty: a direct property is written into the instance's memory, any other is
// passed to its setter. The fit test comes first, so a refused value leaves the field untouched.
void Host::setProperty(const void* obj, const std::string& name, const Value& v) {
    const PropertyInfo& p = findProperty(*this, obj, name);
    if (!fit(p.type, v)) throw CallError("cannot store " + v.describe() + " in property " + name);
    if (p.direct()) {
        char* field = const_cast<char*>(static_cast<const char*>(obj)) + kInstanceOffset + p.param;
        // Converts before the copy, so an Integer stored in a Double property fills all 8 bytes as
        // a double.
        Slot s = toSlot(p.type, v);
        switch (p.type) {
            case Type::Integer: memcpy(field, &s.i, 4); break;
            case Type::Double: memcpy(field, &s.d, 8); break;
            case Type::Boolean: *field = static_cast<char>(s.b); break;
            case Type::Color: memcpy(field, &s.c, 4); break;
            default: {
                // The field owns a reference: take one on the new value first, so
                // storing the value already held is harmless.
                void* old;
                memcpy(&old, field, sizeof old);
                if (s.p) impl_->lock(s.p, "property " + name + " set");
                memcpy(field, &s.p, sizeof s.p);
                // The old reference is dropped last, when the field already holds the new value,
                // so the field does not point at a released object. A nil on either side needs no
                // count.
                if (old) impl_->unlock(old, "property " + name + " replaced");
                break;
            }
        }
        return;
    }
    if (!p.setter) throw CallError("property " + name + " cannot be set");
    // Three arguments in the order the setter takes them: object, param, new value.
    Call c(3);
    c.add(Type::Object, Value::ptr(Type::Object, obj));
    c.types.push_back(&ffi_type_slong);
    Slot s;
    s.p = reinterpret_cast<void*>(p.param);
    c.slots.push_back(s);
    c.argv.push_back(&c.slots.back());
    c.add(p.type, v);
    c.run(*this, "property " + name + " (set)", p.setter, Type::Nil);
}

}  // namespace th
