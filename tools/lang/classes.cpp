// Classes and modules a script defines: instances, properties, methods and
// their overloads, Shared members, inheritance, Extends, and the runtime's
// exception classes.
#include <algorithm>

#include "tools/lang/script.h"

namespace rbs {

namespace {

// The runtime's exceptions, defined as a script would define them.
const char* const kRuntimeClasses = R"(
Class RuntimeException
  Message As String
  ErrorNumber As Integer
  Sub Constructor(Optional message As String, Optional errorNumber As Integer)
    Me.Message = message
    Me.ErrorNumber = errorNumber
  End Sub
End Class
Class OutOfBoundsException
  Inherits RuntimeException
End Class
Class NilObjectException
  Inherits RuntimeException
End Class
Class TypeMismatchException
  Inherits RuntimeException
End Class
Class UnsupportedFormatException
  Inherits RuntimeException
End Class
Class InvalidArgumentException
  Inherits RuntimeException
End Class
Class KeyNotFoundException
  Inherits RuntimeException
End Class
Class IllegalCastException
  Inherits RuntimeException
End Class
Class OutOfMemoryException
  Inherits RuntimeException
End Class
Class StackOverflowException
  Inherits RuntimeException
End Class
Class UnsupportedOperationException
  Inherits RuntimeException
End Class
Class IOException
  Inherits RuntimeException
End Class
Class Pair
  Left As Variant
  Right As Variant
  Sub Constructor(l As Variant, r As Variant)
    Left = l
    Right = r
  End Sub
End Class
Class CriticalSection
  Sub Enter()
  End Sub
  Sub Leave()
  End Sub
  Function TryEnter() As Boolean
    Return True
  End Function
End Class
)";

// Parsed on the first call and then kept for the life of the process. loadClasses stores raw
// pointers into this Program, so it must not be a temporary or be parsed again per interpreter.
const Program& RuntimeClasses() {
    static const Program p = Parse(kRuntimeClasses);
    return p;
}

// Objects that hold objects are let go one at a time, so a long chain of
// them (a linked list) is freed without recursion.
thread_local std::vector<Frame> gDying;
// True while a destructor further up this thread's stack is emptying gDying. A destructor that
// sees it set only queues its fields and leaves the freeing to that outer loop.
thread_local bool gReleasing = false;

}  // namespace

std::string ScriptObject::className() const { return cls ? cls->name : "Object"; }

namespace {
// A WeakRef: its Value is the object it was made with while anything else
// still holds that object, then Nil.
struct WeakRefObject : HostObject {
    // Weak, so a WeakRef does not keep its object alive. Once the last owner lets go, lock() gives
    // an empty pointer instead of a dangling one.
    std::weak_ptr<HostObject> target;
    std::string className() const override { return "WeakRef"; }
    const void* identity() const override { return this; }
};
}  // namespace

// Returns false when self is not a WeakRef, so the caller can go on to other kinds of object. On a
// real WeakRef an unknown name, or Value used as a call, is an error and not a false.
bool Interpreter::weakRefMember(const Value& self, const std::string& name, bool called, Value* result) {
    auto* w = dynamic_cast<WeakRefObject*>(self.o.get());
    if (!w) return false;
    if (Lower(name) != "value" || called) throw RunError("unknown member " + name + " of WeakRef; it has Value");
    *result = Value::object(w->target.lock());
    return true;
}

// Letting fields die the ordinary way would nest one destructor per node. Here, freeing the head
// of a 100,000 node list queues its fields and the loop clears them; that destroys node 2, whose
// destructor only queues its own fields and returns. The stack stays equally shallow however long
// the chain is.
ScriptObject::~ScriptObject() {
    if (fields.empty()) return;
    gDying.push_back(std::move(fields));
    if (gReleasing) return;
    gReleasing = true;
    while (!gDying.empty()) {
        // The frame is moved out and popped before it is cleared, because clear() can run
        // destructors that push onto gDying. A reference into the vector could dangle as it grows,
        // and a later pop could remove the wrong entry.
        Frame f = std::move(gDying.back());
        gDying.pop_back();
        f.clear();
    }
    gReleasing = false;
}

const ClassDef* Interpreter::classNamed(const std::string& name) const {
    auto it = classes_.find(Lower(name));
    return it == classes_.end() ? nullptr : it->second;
}

// Null both at the root and when the named parent is not registered, so the loops that climb with
// it end in either case.
const ClassDef* Interpreter::parentOf(const ClassDef* c) const {
    return c->parent.empty() ? nullptr : classNamed(c->parent);
}

// Makes an empty frame the first time a class is asked for. Lookups that should not add one use
// shared_.find instead.
Frame& Interpreter::sharedOf(const ClassDef* c) { return shared_[c]; }

// An enum's name stands for its underlying type, so its values are checked as that type. The
// result may be a reference to the argument itself, so the caller's string must outlive it.
const std::string& Interpreter::valueType(const std::string& type) const {
    if (IsPrimitiveType(type)) return type;
    const ClassDef* c = classNamed(type);
    return c && c->kind == ClassDef::Enum ? c->enumType : type;
}

// Registers every class and module, checks what each inherits, and makes
// the shared properties and constants, constants first.
// A property as it starts: its array of the declared bounds, its written
// initial value, or its type's zero.
Variable Interpreter::propertyVariable(const PropertyDef& prop) {
    // Bounds and initial values are evaluated in whatever frame_ and class_ are current, so the
    // caller must set both for the class that declares the property. Each call evaluates them
    // afresh, so two objects do not share an array made here.
    Variable var;
    var.type = prop.type;
    var.isArray = prop.dim.isArray;
    if (prop.dim.isArray) {
        std::vector<int32_t> bounds;
        for (const ExprPtr& b : prop.dim.bounds) bounds.push_back(Coerce(eval(*b), "integer").i);
        // An array declared without bounds still gets one dimension, with the bound -1.
        if (bounds.empty()) bounds.push_back(-1);
        var.value = newArray(prop.type, bounds, prop.dim.name);
    } else {
        var.value = prop.initial ? convert(prop.type, false, eval(*prop.initial), prop.dim.name)
                                 : defaultFor(prop.type, prop.type);
    }
    return var;
}

// The tables keep pointers to the classes and procedures inside program, not copies, so program
// must stay alive and unchanged while this interpreter uses it. The passes depend on their order:
// names are registered before parents are looked up, and parents are checked before any script
// code is evaluated.
void Interpreter::loadClasses(const Program& program) {
    classes_.clear();
    procedures_.clear();
    extensions_.clear();
    shared_.clear();
    statics_.clear();
    std::vector<const ClassDef*> all;
    // The runtime's classes go in first, so a script class with the same key takes over the name
    // in classes_. Both stay in all.
    for (const Program* p : {&RuntimeClasses(), &program})
        for (auto& [key, c] : p->classes) {
            classes_[key] = c.get();
            all.push_back(c.get());
        }
    // A procedure whose first parameter Extends goes only into extensions_, where extensionCall
    // looks. It therefore cannot be called by its bare name through procedures_.
    auto addProcedure = [this](const Procedure& proc) {
        std::string key = Lower(proc.name);
        (!proc.params.empty() && proc.params[0].extends ? extensions_ : procedures_)[key].push_back(&proc);
    };
    for (auto& [key, ps] : program.procedures)
        for (const Procedure& proc : ps) addProcedure(proc);
    for (const ClassDef* c : all) {
        line_ = c->line;
        column_ = 0;
        if (!c->parent.empty()) {
            const ClassDef* parent = classNamed(c->parent);
            if (!parent || parent->kind != ClassDef::Class || c->kind != ClassDef::Class)
                throw RunError(c->name + " inherits " + c->parent + ", which is not a class of the script");
            // Meeting c again finds a loop that c is part of. The count catches one it only leads
            // into: if A inherits B while B and C inherit each other, the climb from A never
            // returns to A, but it soon takes more steps than there are classes. The other climbs
            // through parentOf rely on this check to end.
            size_t depth = 0;
            for (const ClassDef* x = parent; x; x = parentOf(x))
                if (x == c || ++depth > all.size()) throw RunError(c->name + " inherits itself");
        }
        // A module's methods join the same table as the script's own, which lets them be called
        // without the module's name. Methods of one name from several places become overloads of
        // each other.
        if (c->kind == ClassDef::Module)
            for (auto& [key, ps] : c->methods)
                for (const Procedure& proc : ps) addProcedure(proc);
    }
    Frame* saved = frame_;
    for (const ClassDef* c : all) {
        // A module's constants are global; a class's are its own.
        frame_ = c->kind == ClassDef::Module ? &main_ : &sharedOf(c);
        class_ = c;
        for (const StmtPtr& s : c->constants) exec(*s);
    }
    // A separate pass, so a shared property's bounds or initial value can use a constant of a
    // class that comes later in all.
    for (const ClassDef* c : all) {
        class_ = c;
        // An empty frame for evaluating the initial values, so that they do not run in the frame
        // the constants pass left current.
        Frame scratch;
        frame_ = &scratch;
        for (const PropertyDef& prop : c->properties) {
            // Instance properties wait for newObject, which evaluates them again for each object.
            if (!prop.shared) continue;
            line_ = prop.line;
            column_ = prop.dim.column;
            (c->kind == ClassDef::Module ? globals_ : sharedOf(c))[Lower(prop.dim.name)] = propertyVariable(prop);
        }
    }
    frame_ = saved;
    class_ = nullptr;
}

// Compares names without regard to case, against each class from c up and the interfaces those
// classes list. A null c gives false.
bool Interpreter::inherits(const ClassDef* c, const std::string& type) const {
    std::string t = Lower(type);
    for (const ClassDef* x = c; x; x = parentOf(x)) {
        if (Lower(x->name) == t) return true;
        for (const std::string& i : x->interfaces)
            if (Lower(i) == t) return true;
    }
    return false;
}

bool Interpreter::knowsType(const std::string& type) {
    std::string t = Lower(type);
    return t == "object" || t == "weakref" || classNamed(t) || backend_.knowsType(type);
}

// Nil is not of any type here, not even Object. Code that lets Nil stand for an object, such as
// matches, has to test for it separately.
bool Interpreter::isA(const Value& v, const std::string& type) {
    if (v.type != VType::Object) return false;
    if (Lower(type) == "object") return true;
    if (auto* o = dynamic_cast<ScriptObject*>(v.o.get())) return inherits(o->cls, type);
    if (dynamic_cast<WeakRefObject*>(v.o.get())) return Lower(type) == "weakref";
    return backend_.isA(v, type);
}

// New: the properties of every class from the root down at their initial
// values, then the nearest Constructor that fits the arguments.
Value Interpreter::newObject(const std::string& className, std::vector<Arg>& args) {
    // A script's own class wins, then the built-in WeakRef, and only then is the name passed to
    // the backend. A script class called WeakRef would therefore replace the built-in one.
    const ClassDef* c = classNamed(className);
    if (!c && Lower(className) == "weakref") {
        if (args.size() != 1 || (args[0].value.type != VType::Object && args[0].value.type != VType::Nil))
            throw RunError("New WeakRef needs one object");
        auto w = std::make_shared<WeakRefObject>();
        w->target = args[0].value.o;
        return Value::object(w);
    }
    if (!c) return backend_.newObject(className, args);
    if (c->kind != ClassDef::Class)
        throw RunError("New needs a class; " + c->name + " is " +
                       (c->kind == ClassDef::Module ? "a module"
                        : c->kind == ClassDef::Enum ? "an enum"
                                                    : "an interface"));
    auto object = std::make_shared<ScriptObject>();
    object->cls = c;
    Value self = Value::object(object);
    // Collected from the class up to the root and then reversed, so parents' properties are set
    // first. All go into one map keyed by lower-case name, so a property declared again in a
    // subclass replaces the parent's.
    std::vector<const ClassDef*> chain;
    for (const ClassDef* x = c; x; x = parentOf(x)) chain.push_back(x);
    std::reverse(chain.begin(), chain.end());
    // Evaluating the initial values can move the current position and needs its own frame, self
    // and class. All of them are put back before the Constructor is chosen, so an error there is
    // placed at the New and not at a property.
    int line = line_, column = column_;
    Frame* savedFrame = frame_;
    Value savedSelf = self_;
    const ClassDef* savedClass = class_;
    Frame scratch;
    try {
        frame_ = &scratch;
        self_ = self;
        for (const ClassDef* x : chain) {
            class_ = x;
            for (const PropertyDef& prop : x->properties) {
                if (prop.shared) continue;
                object->fields[Lower(prop.dim.name)] = propertyVariable(prop);
            }
        }
    } catch (...) {
        // Without this, a failing initial value would leave frame_ pointing at scratch after this
        // function's stack is gone.
        frame_ = savedFrame;
        self_ = savedSelf;
        class_ = savedClass;
        throw;
    }
    frame_ = savedFrame;
    self_ = savedSelf;
    class_ = savedClass;
    line_ = line;
    column_ = column;
    // Only the nearest class with a Constructor supplies one, and nothing here runs a parent's as
    // well. New OutOfBoundsException("x", 3) uses RuntimeException's, since the subclass has none.
    Overloads ctors = methodsOf(c, "constructor", false);
    if (ctors.empty()) {
        if (!args.empty()) throw RunError("New " + c->name + " takes no arguments: the class has no Constructor");
        return self;
    }
    callProcedure(*pick(ctors, args, c->name + ".Constructor", true), nullptr, args, &self);
    return self;
}

// The message is stored after construction, because the Constructor run without arguments sets
// Message itself. The cast is unchecked, so className must name a class defined in script and not
// one the backend makes.
Value Interpreter::exceptionObject(const std::string& className, const std::string& message) {
    std::vector<Arg> none;
    Value e = newObject(className, none);
    static_cast<ScriptObject&>(*e.o).fields["message"].value = Value::string(message);
    return e;
}

// The methods of that name in the nearest class (from c up) that has any.
Interpreter::Overloads Interpreter::methodsOf(const ClassDef* c, const std::string& name, bool sharedOnly) const {
    // Overloads are not merged along the chain: a class that defines the name hides all its
    // parents' versions. With sharedOnly, a class that has only instance versions is passed over
    // and the climb goes on.
    Overloads out;
    std::string key = Lower(name);
    for (const ClassDef* x = c; x; x = parentOf(x)) {
        auto it = x->methods.find(key);
        if (it == x->methods.end()) continue;
        for (const Procedure& p : it->second)
            if (!sharedOnly || p.shared) out.push_back(&p);
        if (!out.empty()) return out;
    }
    return out;
}

const Interpreter::Overloads* Interpreter::globalProcedures(const std::string& name) const {
    auto it = procedures_.find(Lower(name));
    return it == procedures_.end() ? nullptr : &it->second;
}

// How well v fits parameter p: 2 exactly, 1 after a conversion, 0 not at all.
bool Interpreter::matches(const Value& v, const Param& p) {
    // The answer is only yes or no; pick does the scoring. An array fits when its element type is
    // the same, and a parameter that is an array of object takes an array of any element type.
    if (p.isArray) return v.type == VType::Array && (v.a->elementType == p.type || p.type == "object");
    const std::string& t = valueType(p.type);
    if (t == "variant") return true;
    int bits;
    bool isSigned;
    // Any number fits any numeric parameter, so Integer and Double overloads both pass here and
    // the choice between them falls to the score in pick.
    if (t == "integer" || t == "double" || SizedInteger(t, &bits, &isSigned)) return v.isNumber();
    if (t == "string") return v.type == VType::String;
    if (t == "boolean") return v.type == VType::Boolean;
    if (t == "color") return v.type == VType::Color;
    return v.type == VType::Nil || isA(v, t);
}

// Among overloads, the one the arguments fit: the right count, then every
// argument of a type the parameter takes, exact numeric types first.
const Procedure* Interpreter::pick(const Overloads& candidates, const std::vector<Arg>& args, const std::string& name,
                                   bool) {
    // A lone candidate is returned without looking at the arguments, so they may be of a count or
    // type that the checks below would turn down.
    if (candidates.size() == 1) return candidates[0];
    const Procedure* best = nullptr;
    int bestScore = -1;
    for (const Procedure* p : candidates) {
        // Counts the parameters that must be given. With one plain and one Optional parameter, 1
        // or 2 arguments pass; a ParamArray at the end removes the upper limit.
        size_t required = 0;
        bool rest = !p->params.empty() && p->params.back().paramArray;
        for (const Param& q : p->params)
            if (!q.defaultValue && !q.optional && !q.paramArray) ++required;
        if (args.size() < required || (!rest && args.size() > p->params.size())) continue;
        int score = 0;
        bool fits = true;
        for (size_t i = 0; i < args.size() && fits; ++i) {
            // Arguments beyond the last parameter are checked against that last one, the
            // ParamArray. With no parameters, any argument was already refused by the count, so
            // size() - 1 is never taken of zero.
            const Param& q = p->params[std::min(i, p->params.size() - 1)];
            const Value& v = args[i].value;
            Param element = Param();
            element.type = q.type;
            // Each argument given to a ParamArray is matched as a single element and not as an
            // array.
            element.isArray = q.isArray && !q.paramArray;
            if (!matches(v, element)) {
                fits = false;
                break;
            }
            bool exact =
                (q.type == "integer" && v.type == VType::Integer) || (q.type == "double" && v.type == VType::Double) ||
                (q.type == "int64" && v.type == VType::Int64) || (!IsPrimitiveType(q.type) && v.type == VType::Object);
            score += exact ? 2 : 1;
        }
        // For an Integer argument, f(Integer) scores 2 and f(Double) scores 1, so the first is
        // chosen. On a tie the earlier candidate stays. Starting at -1 lets a call without
        // arguments, which scores 0, still find its version.
        if (fits && score > bestScore) {
            best = p;
            bestScore = score;
        }
    }
    if (!best) throw RunError("no version of " + name + " takes these " + std::to_string(args.size()) + " arguments");
    return best;
}

// A call by name alone: a method of this object or class (or module), then
// the script's and the modules' methods.
bool Interpreter::callByName(const std::string& name, const Expr* site, const std::vector<ExprPtr>& argExprs,
                             Value* result) {
    Overloads found;
    bool onSelf = false;
    if (self_.type == VType::Object) {
        // Searches from the object's own class and not from class_, so a parent's method that
        // calls another by bare name reaches a subclass's override.
        found = methodsOf(static_cast<ScriptObject&>(*self_.o).cls, name, false);
        onSelf = !found.empty();
    }
    // A class named only through class_ offers no object to work on, so just its Shared methods
    // count; a module's methods all do.
    if (found.empty() && class_) found = methodsOf(class_, name, class_->kind == ClassDef::Class);
    if (found.empty())
        if (const Overloads* global = globalProcedures(name)) found = *global;
    // Returns before the arguments are evaluated, so a caller that tries something else does not
    // run their side effects twice.
    if (found.empty()) return false;
    std::vector<Arg> args = evalArgs(argExprs);
    if (site) at(*site);
    const Procedure* p = pick(found, args, name, true);
    Value self = self_;
    bool instance = onSelf && !p->shared;
    *result = callProcedure(*p, site, args, instance ? &self : nullptr);
    return true;
}

namespace {
const std::vector<ExprPtr> kNoArgs;
}

// object.Name[(args)]: a property (an array's element with arguments), a
// method from `from` up (the object's own class when null), or a shared
// property of its class.
bool Interpreter::objectMember(const Value& self, const Expr& e, const std::vector<ExprPtr>& argExprs, bool called,
                               const ClassDef* from, Value* result) {
    // With from set, the object's fields are skipped and the method search starts at that class,
    // while the shared properties are still looked up from the object's own class. Fields come
    // before methods of the same name.
    auto& object = static_cast<ScriptObject&>(*self.o);
    const Expr& named = called ? *e.object : e;
    std::string key = Lower(named.name);
    auto readVariable = [&](Variable& var) {
        // Empty parentheses read the whole value, so an array property followed by () gives the
        // array itself.
        if (!called || argExprs.empty()) return var.value;
        if (var.value.type != VType::Array) throw RunError(named.name + " is a property, not a method");
        // Evaluating the index can run script code that replaces this property or frees its
        // object. Holding the array keeps it alive, and var is not touched again afterwards.
        ArrayPtr keep = var.value.a;
        std::vector<Arg> index = evalArgs(argExprs);
        at(named);
        return element(*keep, index);
    };
    if (!from) {
        auto it = object.fields.find(key);
        if (it != object.fields.end()) {
            *result = readVariable(it->second);
            return true;
        }
    }
    Overloads ms = methodsOf(from ? from : object.cls, key, false);
    if (!ms.empty()) {
        std::vector<Arg> args = evalArgs(argExprs);
        at(named);
        const Procedure* p = pick(ms, args, named.name, true);
        // A copy, because self may refer to a variable the method assigns to; it keeps the object
        // alive until the call returns.
        Value keep = self;
        *result = callProcedure(*p, &e, args, p->shared ? nullptr : &keep);
        return true;
    }
    for (const ClassDef* c = object.cls; c; c = parentOf(c)) {
        auto sc = shared_.find(c);
        if (sc == shared_.end()) continue;
        auto it = sc->second.find(key);
        if (it != sc->second.end()) {
            *result = readVariable(it->second);
            return true;
        }
    }
    return false;
}

// A module's property, or a class's shared one (its parents' included);
// null when there is none.
Variable* Interpreter::sharedVariable(const ClassDef* c, const std::string& key) {
    if (c->kind == ClassDef::Module) {
        auto it = globals_.find(key);
        return it == globals_.end() ? nullptr : &it->second;
    }
    for (const ClassDef* x = c; x; x = parentOf(x)) {
        Frame& f = sharedOf(x);
        auto it = f.find(key);
        if (it != f.end()) return &it->second;
    }
    return nullptr;
}

// Class.Name or Module.Name: a shared property or constant, a module's
// property, or a shared (module) method.
bool Interpreter::typeMember(const ClassDef* c, const Expr& e, const std::vector<ExprPtr>& argExprs, Value* result) {
    bool called = e.kind == ExprKind::Call;
    const Expr& named = called ? *e.object : e;
    std::string key = Lower(named.name);
    at(named);
    Variable* var = sharedVariable(c, key);
    if (var) {
        if (!called || argExprs.empty()) {
            *result = var->value;
        } else {
            if (var->value.type != VType::Array) throw RunError(named.name + " is a property, not a method");
            ArrayPtr keep = var->value.a;
            std::vector<Arg> index = evalArgs(argExprs);
            at(named);
            *result = element(*keep, index);
        }
        return true;
    }
    // Only Shared methods are considered, so an instance method named through its class gives
    // false, with the arguments not yet evaluated.
    Overloads ms = methodsOf(c, key, true);
    if (ms.empty()) return false;
    std::vector<Arg> args = evalArgs(argExprs);
    at(named);
    *result = callProcedure(*pick(ms, args, named.name, true), &e, args);
    return true;
}

// x.Name(args) for a method whose first parameter Extends x's type.
bool Interpreter::extensionCall(const Value& self, const Expr& e, const std::vector<ExprPtr>& argExprs, Value* result) {
    const Expr& named = e.kind == ExprKind::Call ? *e.object : e;
    auto it = extensions_.find(Lower(named.name));
    if (it == extensions_.end()) return false;
    // Keeps the extensions whose first parameter takes self. If none does, the call is not an
    // extension and nothing has been evaluated.
    Overloads fit;
    for (const Procedure* p : it->second)
        if (matches(self, p->params[0])) fit.push_back(p);
    if (fit.empty()) return false;
    // The object becomes the first argument: x.Twice(3) calls Twice(x, 3), and pick counts and
    // scores both.
    std::vector<Arg> args(1);
    args[0].value = self;
    for (Arg& a : evalArgs(argExprs)) args.push_back(std::move(a));
    at(named);
    *result = callProcedure(*pick(fit, args, named.name, true), &e, args);
    return true;
}

// object.Name[(index)] = v: a property, an element of an array property, a
// shared property, or a method whose last parameter Assigns.
bool Interpreter::assignMember(const Value& self, const std::string& name, std::vector<Arg>& args, const Value& v) {
    auto& object = static_cast<ScriptObject&>(*self.o);
    std::string key = Lower(name);
    Variable* var = nullptr;
    auto it = object.fields.find(key);
    if (it != object.fields.end()) var = &it->second;
    // Runs only when the object has no field of that name, and stops at the nearest class whose
    // shared frame has it.
    for (const ClassDef* c = object.cls; c && !var; c = parentOf(c)) {
        auto sc = shared_.find(c);
        if (sc == shared_.end()) continue;
        auto f = sc->second.find(key);
        if (f != sc->second.end()) var = &f->second;
    }
    if (var) {
        if (args.empty()) {
            var->value = convert(var->type, var->isArray, v, name);
        } else {
            if (var->value.type != VType::Array) throw RunError(name + " is a property, not an array");
            ArrayPtr keep = var->value.a;
            element(*keep, args) = convert(keep->elementType, false, v, name + "(...)");
        }
        return true;
    }
    // With no variable to store in, only overloads whose last parameter Assigns can take the
    // value. It is appended to the caller's args, so o.Item(2) = "x" calls Item(2, "x").
    Overloads setters;
    for (const Procedure* p : methodsOf(object.cls, key, false))
        if (!p->params.empty() && p->params.back().assigns) setters.push_back(p);
    if (setters.empty()) return false;
    Arg value;
    value.value = v;
    args.push_back(value);
    Value keep = self;
    const Procedure* p = pick(setters, args, name, true);
    callProcedure(*p, nullptr, args, p->shared ? nullptr : &keep);
    return true;
}

bool Interpreter::assignTypeMember(const ClassDef* c, const std::string& name, std::vector<Arg>& args, const Value& v) {
    std::string key = Lower(name);
    Variable* var = sharedVariable(c, key);
    // A variable found in the class or its parents wins over a setter. The setter must be Shared,
    // as there is no object to pass.
    if (!var) {
        Overloads setters;
        for (const Procedure* p : methodsOf(c, key, true))
            if (!p->params.empty() && p->params.back().assigns) setters.push_back(p);
        if (setters.empty()) return false;
        Arg value;
        value.value = v;
        args.push_back(value);
        callProcedure(*pick(setters, args, name, true), nullptr, args);
        return true;
    }
    if (var->isConst) throw RunError(name + " is a constant");
    if (args.empty()) {
        var->value = convert(var->type, var->isArray, v, name);
    } else {
        if (var->value.type != VType::Array) throw RunError(name + " is a property, not an array");
        ArrayPtr keep = var->value.a;
        element(*keep, args) = convert(keep->elementType, false, v, name + "(...)");
    }
    return true;
}

// a op b where a or b is an object of the script's: its Operator_ method
// (Operator_Add, ..., Operator_Compare), or b's Operator_...Right.  False
// when neither defines one.
bool Interpreter::operatorCall(const std::string& op, const Value& a, const Value& b, Value* result) {
    static const std::pair<const char*, const char*> names[] = {
        {"+", "add"},      {"-", "subtract"}, {"*", "multiply"}, {"/", "divide"},  {"\\", "integerdivide"},
        {"mod", "modulo"}, {"^", "power"},    {"and", "and"},    {"or", "or"},     {"xor", "xor"},
        {"=", "compare"},  {"<>", "compare"}, {"<", "compare"},  {">", "compare"}, {"<=", "compare"},
        {">=", "compare"}};
    const char* name = nullptr;
    for (auto& [o, n] : names)
        if (op == o) name = n;
    if (!name) return false;
    auto objectOf = [](const Value& v) {
        return v.type == VType::Object ? dynamic_cast<ScriptObject*>(v.o.get()) : nullptr;
    };
    bool compare = std::string(name) == "compare";
    // The left operand is tried first, so its method wins when both define one. For 2 - v the left
    // is no object, so v's Operator_SubtractRight is called with 2.
    for (int side = 0; side < 2; ++side) {
        const Value& self = side == 0 ? a : b;
        ScriptObject* o = objectOf(self);
        if (!o) continue;
        std::string method = std::string("operator_") + name + (side == 1 && !compare ? "right" : "");
        Overloads ms = methodsOf(o->cls, method, false);
        if (ms.empty()) continue;
        std::vector<Arg> args(1);
        args[0].value = side == 0 ? b : a;
        Value keep = self;
        Value r = callProcedure(*pick(ms, args, method, true), nullptr, args, &keep);
        if (!compare) {
            *result = r;
            return true;
        }
        if (!r.isNumber()) throw RunError("Operator_Compare of " + o->cls->name + " returns a number");
        // Operator_Compare answers from the view of the object it is called on, so the sign is
        // turned when that object is on the right. For 5 < v, v.Operator_Compare(5) returning 1
        // becomes -1, and -1 < 0 makes the result True.
        double c = side == 0 ? r.number() : -r.number();
        bool t = op == "="    ? c == 0
                 : op == "<>" ? c != 0
                 : op == "<"  ? c < 0
                 : op == ">"  ? c > 0
                 : op == "<=" ? c <= 0
                              : c >= 0;
        *result = Value::boolean(t);
        return true;
    }
    return false;
}

// object(index): its Operator_Subscript, reading, or with the value to store.
Value Interpreter::subscript(const Value& object, std::vector<Arg>& args, const Value* store) {
    // Reading and storing use separate overloads, told apart by whether the last parameter
    // Assigns. One without parameters is never considered.
    auto& o = static_cast<ScriptObject&>(*object.o);
    Overloads ms;
    for (const Procedure* p : methodsOf(o.cls, "operator_subscript", false))
        if (!p->params.empty() && p->params.back().assigns == (store != nullptr)) ms.push_back(p);
    if (ms.empty())
        throw RunError(o.cls->name + (store ? " has no Operator_Subscript to assign through"
                                            : " is an object, not an array (it has no Operator_Subscript)"));
    // The value goes last, after the indexes, to line up with the Assigns parameter: o(2) = "x"
    // passes 2 and then "x".
    if (store) {
        Arg v;
        v.value = *store;
        args.push_back(v);
    }
    Value keep = object;
    return callProcedure(*pick(ms, args, "Operator_Subscript", true), nullptr, args, &keep);
}

}  // namespace rbs
