// Stubs in place of registered functions: each ignores its arguments (the
// caller cleans the stack, so one stub serves every parameter list) and gives
// the failure value of its result type.
#include "testhost/host_impl.h"

namespace th {

namespace {

void NothingDone() {}
int32_t Zero() { return 0; }
bool False() { return false; }
uint32_t Black() { return 0; }
double ZeroDouble() { return 0; }
void* Nil() { return nullptr; }

abi::Proc FailureFor(Type t) {
    switch (t) {
        case Type::Nil: return reinterpret_cast<abi::Proc>(&NothingDone);
        case Type::Integer: return reinterpret_cast<abi::Proc>(&Zero);
        case Type::Boolean: return reinterpret_cast<abi::Proc>(&False);
        case Type::Color: return reinterpret_cast<abi::Proc>(&Black);
        case Type::Double: return reinterpret_cast<abi::Proc>(&ZeroDouble);
        default: return reinterpret_cast<abi::Proc>(&Nil);
    }
}

// The name's overloads among these methods, `overload` of them (or all):
// their function, or their setter for an assignment.
int StubMethods(std::vector<MethodInfo*> same, int overload, bool assignment) {
    int done = 0;
    for (size_t i = 0; i < same.size(); ++i) {
        if (overload >= 0 && static_cast<size_t>(overload) != i) continue;
        if (!assignment) same[i]->function = FailureFor(same[i]->decl.result);
        else if (same[i]->setter) same[i]->setter = reinterpret_cast<abi::Proc>(&NothingDone);
        else continue;
        ++done;
    }
    return done;
}

// "Class.Member" as its owner and member; a bare name has no owner.
void SplitName(const std::string& name, std::string* owner, std::string* member) {
    const size_t dot = name.find('.');
    *owner = dot == std::string::npos ? "" : name.substr(0, dot);
    *member = dot == std::string::npos ? name : name.substr(dot + 1);
}

// The extension methods of a host class of that name.
void AddExtensionMethods(std::deque<ExtensionInfo>& extensions, const std::string& owner, const std::string& member,
                         std::vector<MethodInfo*>* same) {
    for (ExtensionInfo& e : extensions)
        if (sameName(e.className, owner))
            for (MethodInfo& m : e.methods)
                if (sameName(m.decl.name, member)) same->push_back(&m);
}
}  // namespace

bool Host::stubAssignment(const std::string& name, int overload) {
    std::string owner, member;
    SplitName(name, &owner, &member);
    std::vector<MethodInfo*> same;
    for (MethodInfo& m : globals_)
        if (owner.empty() && sameName(m.decl.name, member)) same.push_back(&m);
    for (ClassInfo& c : classes_)
        if (sameName(c.name, owner))
            for (MethodInfo& m : c.methods)
                if (sameName(m.decl.name, member)) same.push_back(&m);
    AddExtensionMethods(extensions_, owner, member, &same);
    return StubMethods(same, overload, true) > 0;
}

bool Host::stubFunction(const std::string& name, int overload) {
    std::string owner, member;
    SplitName(name, &owner, &member);
    std::vector<MethodInfo*> same;
    if (owner.empty()) {
        for (ClassInfo& c : classes_)
            if (sameName(c.name, member)) {
                if (!c.constructor) return false;
                c.constructor = reinterpret_cast<void (*)(REALobject)>(&NothingDone);
                return true;
            }
        for (MethodInfo& m : globals_)
            if (sameName(m.decl.name, member)) same.push_back(&m);
        return StubMethods(same, overload, false) > 0;
    }
    for (ClassInfo& c : classes_) {
        if (!sameName(c.name, owner)) continue;
        for (PropertyInfo& p : c.properties)
            if (sameName(p.name, member)) {
                p.getter = FailureFor(p.type);
                p.setter = reinterpret_cast<abi::Proc>(&NothingDone);
                return true;
            }
        for (MethodInfo& m : c.methods)
            if (sameName(m.decl.name, member)) same.push_back(&m);
    }
    AddExtensionMethods(extensions_, owner, member, &same);
    return StubMethods(same, overload, false) > 0;
}

}  // namespace th
