// The evaluator: variables, arrays, procedures, operators and control flow;
// everything else goes to the Backend.
#include <sys/resource.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <iterator>
#include <limits>
#include <new>

#include "tools/lang/script.h"

namespace rbs {

namespace {

// The check is strict: numbers, Strings and Nil are refused rather than read as true or false.
// Callers first set the position with at(), because evaluating the condition has moved it and the
// error should point at the condition itself.
bool Truth(const Value& v) {
    if (v.type != VType::Boolean) throw RunError(std::string("expected a Boolean condition, got ") + TypeName(v.type));
    return v.b;
}

// An Integer comes back unchanged, and another number goes through Coerce, so a Double or Int64
// follows the language's own conversion rules. The text in `what` starts the error message, so it
// has to read well before "expects a number".
int32_t AsInt(const Value& v, const char* what) {
    if (v.type == VType::Integer) return v.i;
    if (v.isNumber()) return Coerce(v, "integer").i;
    throw RunError(std::string(what) + " expects a number, got " + TypeName(v.type));
}

// Integer arithmetic wraps at 32 bits, as REALbasic's Integer does.
int32_t Wrap(int64_t x) { return static_cast<int32_t>(static_cast<uint32_t>(x)); }

// The sum of the sizes is checked before the Strings are joined, so an oversized result is refused
// without first being built. A result of exactly kMaxStringBytes is still allowed.
Value Join(const Value& a, const Value& b) {
    if (a.s.size() + b.s.size() > kMaxStringBytes)
        throw RunError("String too long: more than " + std::to_string(kMaxStringBytes) + " bytes");
    return Value::string(a.s + b.s);
}

// The order of the tests matters: String joins come first, then bitwise and Boolean logic, and
// after the isNumber check both sides are known to be numbers. The last lines treat whatever is
// not + or - as a multiplication, so every other operator has to be dealt with above them.
Value Arithmetic(const std::string& op, const Value& a, const Value& b) {
    if (op == "&") {
        if (a.type != VType::String || b.type != VType::String)
            throw RunError(std::string("operator & joins Strings, not ") + TypeName(a.type) + " and " +
                           TypeName(b.type));
        return Join(a, b);
    }
    if (op == "+" && a.type == VType::String && b.type == VType::String) return Join(a, b);
    // On integers And, Or and Xor work bit by bit.
    bool logical = op[0] == 'x' || op[0] == 'a' || op[0] == 'o';  // xor, and, or: the only ops starting so
    // Two 32-bit Integers combine directly, for example 6 And 3 gives 2. When either side is an
    // Int64 value, IntegerArithmetic does the work and decides whether the result is unsigned.
    if (logical && a.isInteger() && b.isInteger()) {
        if (a.type == VType::Int64 || b.type == VType::Int64) return IntegerArithmetic(op, a, b);
        return Value::integer(op == "xor" ? a.i ^ b.i : op == "and" ? a.i & b.i : a.i | b.i);
    }
    // Boolean And and Or do not come here from evalBinary, which short-circuits them. Xor needs
    // both sides whatever the first one is, so it is worked out here, as "the two differ".
    if (logical && op == "xor") {
        if (a.type != VType::Boolean || b.type != VType::Boolean)
            throw RunError(std::string("operator Xor cannot combine ") + TypeName(a.type) + " and " + TypeName(b.type));
        return Value::boolean(a.b != b.b);
    }
    if (!a.isNumber() || !b.isNumber())
        throw RunError(
            "operator " + op + " cannot combine " + TypeName(a.type) + " and " + TypeName(b.type) +
            (op == "+" && (a.type == VType::String || b.type == VType::String) && (a.isNumber() || b.isNumber())
                 ? " (a number joins a String through Str)"
                 : ""));
    // `wide` means two integers with at least one Int64 among them, which is what
    // IntegerArithmetic requires. The operators / and ^ are kept out of it because they give a
    // Double whatever the operands are.
    bool ints = a.type == VType::Integer && b.type == VType::Integer;
    bool wide = a.isInteger() && b.isInteger() && !ints;
    if (wide && op != "/" && op != "^") return IntegerArithmetic(op, a, b);
    if (op == "\\" || op == "mod") {
        // Integer division truncates and Mod takes the dividend's sign, as in REALbasic.
        int32_t x = AsInt(a, "\\"), y = AsInt(b, "\\");
        // The test has to come before the C++ division, where a zero divisor is undefined. The
        // error carries no exception class, so execTry lets it pass its Catch clauses and runs
        // just the Finally block.
        if (y == 0) throw RunError("division by zero");
        if (x == INT32_MIN && y == -1) return Value::integer(op == "mod" ? 0 : INT32_MIN);
        return Value::integer(op == "mod" ? x % y : x / y);
    }
    // Even two Integers divide as Doubles here, so 7 / 2 is 3.5. There is no zero test on this
    // path: floating-point division gives an infinity or a NaN instead of an error.
    if (op == "/") return Value::dbl(a.number() / b.number());
    if (op == "^") return Value::dbl(std::pow(a.number(), b.number()));
    if (ints) {
        // The operands are widened first so that the C++ arithmetic cannot overflow; even the
        // largest product, 2 to the power 62, fits in 64 bits. Wrap then keeps the low 32 bits, so
        // 2147483647 + 1 becomes -2147483648.
        int64_t x = a.i, y = b.i;
        return Value::integer(Wrap(op == "+" ? x + y : op == "-" ? x - y : x * y));
    }
    double x = a.number(), y = b.number();
    return Value::dbl(op == "+" ? x + y : op == "-" ? x - y : x * y);
}

// -1, 0, 1, or kUnordered (a NaN: every comparison but <> is False); or
// throws when the two cannot be compared.
constexpr int kUnordered = 2;
// Integers go to IntegerOrder before the general number case, because a Double cannot hold every
// 64-bit value exactly. With equalityOnly, a result of 1 for objects, Colors and Booleans just
// means "different"; these types have no order, so < or > on them ends in the error below.
int Order(const Value& a, const Value& b, bool equalityOnly) {
    if (a.isInteger() && b.isInteger()) return IntegerOrder(a, b);
    if (a.isNumber() && b.isNumber()) {
        const double x = a.number(), y = b.number();
        return x < y ? -1 : x > y ? 1 : x == y ? 0 : kUnordered;
    }
    if (a.type == VType::String && b.type == VType::String) {
        int c = CompareText(a.s, b.s);  // REALbasic compares text without case
        return c < 0 ? -1 : c > 0;
    }
    if (equalityOnly) {
        bool aObj = a.type == VType::Object || a.type == VType::Nil;
        bool bObj = b.type == VType::Object || b.type == VType::Nil;
        // Nil takes part as a null identity, so Nil = Nil is true and an object differs from Nil.
        // Objects are compared through identity() and not by the address of the wrapper, so two
        // wrappers that report the same identity count as equal.
        if (aObj && bObj) {
            const void* x = a.o ? a.o->identity() : nullptr;
            const void* y = b.o ? b.o->identity() : nullptr;
            return x == y ? 0 : 1;
        }
        if (a.type == b.type && a.type == VType::Color) return a.c == b.c ? 0 : 1;
        if (a.type == b.type && a.type == VType::Boolean) return a.b == b.b ? 0 : 1;
    }
    throw RunError(std::string("cannot compare ") + TypeName(a.type) + " with " + TypeName(b.type));
}

// `a Is b`: the same object (or both Nil); for objects and arrays only.
Value Identity(const Value& a, const Value& b) {
    // Nil maps to a null pointer, which is why `x Is Nil` works. Both operands pass through this
    // lambda before the comparison, so a number or String on either side raises an error instead
    // of giving False.
    auto ref = [](const Value& v) -> const void* {
        if (v.type == VType::Object) return v.o->identity();
        if (v.type == VType::Array) return v.a.get();
        if (v.type == VType::Nil) return nullptr;
        throw RunError(std::string("Is compares objects, not a ") + TypeName(v.type));
    };
    const void* x = ref(a);
    const void* y = ref(b);
    return Value::boolean(x == y);
}

Value Compare(const std::string& op, const Value& a, const Value& b) {
    // Is has to leave before Order, which would accept numbers and Strings that Is refuses. For
    // the rest, `eq` tells Order that equality is enough, which lets objects, Colors and Booleans
    // through for = and <>.
    if (op == "is") return Identity(a, b);
    bool eq = op == "=" || op == "<>";
    int c = Order(a, b, eq);
    // kUnordered is 2 and would pass for "greater" in the tests below, so it is answered first.
    // With a NaN on either side, <> is True and =, <, >, <= and >= are False.
    if (c == kUnordered) return Value::boolean(op == "<>");
    bool r = op == "="    ? c == 0
             : op == "<>" ? c != 0
             : op == "<"  ? c < 0
             : op == ">"  ? c > 0
             : op == "<=" ? c <= 0
                          : c >= 0;
    return Value::boolean(r);
}

bool IsComparison(const std::string& op) {
    return op == "=" || op == "<>" || op == "<" || op == ">" || op == "<=" || op == ">=" || op == "is";
}

// Procedure calls recurse in C++: a script's recursion stops at this depth,
// or when half the stack is used, whichever comes first.
constexpr int kMaxCalls = 10000;
// The 8 MB default stands in when the limit cannot be read, is unlimited, or is 64 MB or more. A
// process with an 8 MB stack gets a budget of 4 MB and one with 1 MB gets 512 KB. The other half
// is left for evaluation between procedure calls, which callProcedure does not measure.
size_t StackBudget() {
    struct rlimit r;
    size_t limit = 8u << 20;
    if (getrlimit(RLIMIT_STACK, &r) == 0 && r.rlim_cur != RLIM_INFINITY && r.rlim_cur < (64u << 20))
        limit = static_cast<size_t>(r.rlim_cur);
    return limit / 2;
}

// An array holds at most this many elements (a Value is some 80 bytes).
constexpr int64_t kMaxElements = 1 << 24;

}  // namespace

// ---- the interpreter

void Interpreter::run(const Program& program) {
    // Only the address is kept, so the Program has to outlive the run. Statements are also used by
    // address later: constAt recognises a Const, and statics_ finds its variables, by the
    // statement they came from.
    program_ = &program;
    file_ = nullptr;
    // This marks where the script's share of the stack begins. callProcedure subtracts its own
    // frame address from it, so it must be taken here, before any script code runs.
    stackBase_ = static_cast<const char*>(__builtin_frame_address(0));
    frame_ = &main_;
    callDepth_ = 0;
    // Position and file are copied out before they are cleared, since the ScriptError needs them.
    // The rest of the state goes back to the top level, so no pointer to a finished procedure's
    // frame or class stays behind. The lambda leaves by throwing, so nothing after a call to it
    // runs.
    auto fail = [this](const char* what) {
        int l = line_, c = column_;
        line_ = column_ = 0;
        frame_ = &main_;
        self_ = Value::nil();
        class_ = nullptr;
        ScriptError error(l, c, what);
        if (file_) error.file = *file_;
        file_ = nullptr;
        throw error;
    };
    try {
        // Classes are loaded first because a constant's type or value may refer to them. The Const
        // pass does not clash with the normal run that follows: exec meets the same statements
        // again and skips them by constAt.
        loadClasses(program);
        // Constants at the top are known everywhere before the first statement runs.
        for (const StmtPtr& s : program.statements)
            if (s->kind == StmtKind::Const) exec(*s);
        // A GoTo that comes back this far found its label in none of the blocks around it. A
        // Return at the top level simply ends the script.
        if (exec(program.statements) == Flow::GoTo)
            throw RunError("GoTo " + exitWhat_ + ": the label is inside a block the GoTo is not in");
    } catch (const RaisedException& e) {
        // Uncaught: the class, its message, and where it was raised.
        line_ = e.line;
        // The position comes from the exception and not from line_, which Finally blocks run on
        // the way out may have moved. The message is read from the object's "message" field, so
        // text the script put there is what gets reported; an empty one leaves just the class
        // name.
        column_ = e.column;
        std::string message;
        if (auto* o = dynamic_cast<ScriptObject*>(e.object.o.get())) {
            auto it = o->fields.find("message");
            if (it != o->fields.end() && it->second.value.type == VType::String) message = it->second.value.s;
        }
        std::string what = "uncaught " + e.object.o->className() + (message.empty() ? "" : ": " + message);
        self_ = Value::nil();
        class_ = nullptr;
        fail(what.c_str());
    } catch (const RunError& e) {
        fail(e.what());
    } catch (const std::bad_alloc&) {
        fail("out of memory");
    } catch (const std::length_error&) {
        // std::bad_alloc and std::length_error are both std::exceptions, so their handlers have to
        // stand before the general one, which would otherwise take them with their less helpful
        // texts.
        fail("out of memory: a String or array too long");
    } catch (const std::exception& e) {
        // Anything else a backend lets through still ends with the place.
        fail(e.what());
    }
    line_ = column_ = 0;
}

// The top level's variables hide constants and module properties of the same name. The pointer
// leads into the interpreter's own storage and is null for an unknown name. Locals of procedures
// are not reachable here.
const Value* Interpreter::variable(const std::string& name) const {
    auto it = main_.find(Lower(name));
    if (it != main_.end()) return &it->second.value;
    it = globals_.find(Lower(name));
    return it == globals_.end() ? nullptr : &it->second.value;
}

// Locals, then (in a method) the object's properties and its class's shared
// ones and constants, then the script's constants and the modules' properties.
Variable* Interpreter::find(const std::string& name) {
    // Keys are stored in lower case throughout, which makes names case-insensitive. The top
    // level's own variables in main_ are found only while frame_ is main_, so a procedure does not
    // see them; constants and module properties are visible everywhere because they live in
    // globals_.
    std::string key = Lower(name);
    auto it = frame_->find(key);
    // A Static variable sits in the frame as an alias, and callers must get the lasting variable
    // behind it. Handing out the alias itself would make assignments vanish with the frame.
    if (it != frame_->end()) return it->second.alias ? it->second.alias : &it->second;
    if (self_.type == VType::Object) {
        // The cast is unchecked, so self_ must be either Nil or a ScriptObject; whatever calls
        // callProcedure with an object has to keep to that.
        auto& fields = static_cast<ScriptObject&>(*self_.o).fields;
        it = fields.find(key);
        if (it != fields.end()) return &it->second;
    }
    // The search starts at the class that owns the running method and climbs through its parents,
    // so a nearer shared member hides one of the same name higher up. It does not need self_, so
    // shared methods, which have no object, find these too.
    for (const ClassDef* c = class_; c; c = parentOf(c)) {
        auto sc = shared_.find(c);
        if (sc == shared_.end()) continue;
        it = sc->second.find(key);
        if (it != sc->second.end()) return &it->second;
    }
    it = globals_.find(key);
    return it == globals_.end() ? nullptr : &it->second;
}

// This function always throws, and callers such as evalName rely on that by having no return after
// it. It collects the names usable at this point so that DidYouMean can propose one; procedures
// are listed in their declared spelling instead of the lower-case key.
void Interpreter::unknownName(const std::string& name) {
    std::vector<std::string> names = BuiltinNames();
    for (auto& [k, v] : *frame_) names.push_back(k);
    for (auto& [k, v] : globals_) names.push_back(k);
    if (program_)
        for (auto& [k, ps] : program_->procedures) names.push_back(ps.front().name);
    for (std::string& f : backend_.functionNames()) names.push_back(std::move(f));
    throw RunError("unknown name " + name + DidYouMean(name, names));
}

// A GoTo goes on from its label when the label is in this block, else
// leaves the block (and every loop on the way) to look further out.
Interpreter::Flow Interpreter::exec(const Block& b) {
    // The label search starts from the first statement, so a GoTo can go backward as well as
    // forward. Setting k to the label and continuing lets the loop's ++k move on to the statement
    // after it. If a jump from statement 5 finds its label at 2, statement 3 runs next.
    for (size_t k = 0; k < b.size(); ++k) {
        Flow f = exec(*b[k]);
        if (f == Flow::GoTo) {
            size_t label = 0;
            while (label < b.size() && !(b[label]->kind == StmtKind::Label && Lower(b[label]->counter) == exitWhat_))
                ++label;
            if (label == b.size()) return f;
            k = label;
            continue;
        }
        if (f != Flow::Normal) return f;
    }
    return Flow::Normal;
}

Interpreter::Flow Interpreter::exec(const Stmt& s) {
    // The current position is kept in line_ and column_ and is read when an error is reported.
    // Evaluating an expression moves it, which is why many places below set it again before a
    // check that can fail.
    line_ = s.line;
    column_ = s.column;
    switch (s.kind) {
        case StmtKind::Dim:
            execDim(s);
            for (const StmtPtr& g : s.group) execDim(*g);
            break;
        case StmtKind::Static:
            execStatic(s);
            for (const StmtPtr& g : s.group) execStatic(*g);
            break;
        case StmtKind::Raise: {
            Value v = eval(*s.value);
            line_ = s.line;
            column_ = s.column;
            // Objects of other classes are refused, so the Catch clauses in execTry and the report
            // in run can count on a RuntimeException. The exception takes its own copy of the
            // position, because blocks run while it travels change line_.
            if (v.type != VType::Object || !isA(v, "runtimeexception"))
                throw RunError(std::string("Raise needs an exception (a RuntimeException), got ") +
                               (v.type == VType::Object ? v.o->className() : TypeName(v.type)));
            throw RaisedException{v, s.line, s.column};
        }
        case StmtKind::Try: return execTry(s);
        case StmtKind::ForEach: return execForEach(s);
        case StmtKind::Continue:
            // Continue shares exitWhat_ and exitCounter_ with Exit. The counter has to be cleared,
            // or a name left by an earlier `Exit For i` would make loopEnds pass over the right
            // loop.
            exitWhat_ = s.exitWhat;
            exitCounter_.clear();
            return Flow::Continue;
        case StmtKind::GoTo: exitWhat_ = Lower(s.counter); return Flow::GoTo;
        case StmtKind::Label: break;
        case StmtKind::Redim: execRedim(s); break;
        case StmtKind::Const: {
            const DimName& d = s.dims[0];
            // At the top level a constant goes into globals_, where procedures can see it; inside
            // a procedure it stays in the local frame. Storing it in main_ would hide it from
            // procedures, since find does not look there for them.
            Frame& into = frame_ == &main_ ? globals_ : *frame_;
            std::string key = Lower(d.name);
            auto it = into.find(key);
            if (it != into.end() && it->second.isConst) {
                // The statement's address tells a repeat from a clash. A Const inside a loop
                // reaches this line on its second pass and keeps its first value, while a
                // different Const statement with the same name is an error.
                if (it->second.constAt == &s) break;  // made before the run began, or on an earlier pass
                throw RunError(d.name + " is already a constant");
            }
            Value v = eval(*s.value);
            std::string type = s.typeName.empty() ? "" : TypeKey(s.typeName);
            if (!type.empty()) v = convert(type, false, v, d.name);
            else if (v.type == VType::Object || v.type == VType::Array)
                throw RunError("Const " + d.name + " must be a number, String, Boolean or Color");
            Variable var;
            // Without a declared type the constant takes the type of its value. Objects and arrays
            // were turned away above, because their contents could still change behind a constant
            // name.
            var.type = type.empty() ? Lower(TypeName(v.type)) : type;
            var.value = v;
            var.isConst = true;
            var.constAt = &s;
            into[key] = std::move(var);
            break;
        }
        // The right side is evaluated before the target's index expressions, which assign works
        // out later. In `a(f()) = g()`, g runs first.
        case StmtKind::Assign: assign(*s.target, eval(*s.value)); break;
        case StmtKind::Call: eval(*s.target); break;
        case StmtKind::Print: {
            // The line is gathered in full before it is written, so an error in a later expression
            // leaves no half-printed line. Values are separated by one space.
            std::string text;
            for (size_t k = 0; k < s.exprs.size(); ++k) {
                Value v = eval(*s.exprs[k]);
                if (v.type == VType::Array) {
                    at(*s.exprs[k]);
                    throw RunError("Print cannot show a whole array; print its elements");
                }
                text += (k ? " " : "") + Format(v);
            }
            text += "\n";
            out_ << text;
            break;
        }
        case StmtKind::If:
            for (size_t k = 0; k < s.blocks.size(); ++k) {
                // An If has one block per condition, plus one more when it has an Else. Reaching
                // an index equal to the number of conditions therefore means that none held and
                // that this is the Else block.
                if (k == s.exprs.size()) return exec(s.blocks[k]);
                Value c = eval(*s.exprs[k]);
                at(*s.exprs[k]);
                if (Truth(c)) return exec(s.blocks[k]);
            }
            break;
        case StmtKind::For: return execFor(s);
        case StmtKind::While:
            for (;;) {
                Value c = eval(*s.value);
                at(*s.value);
                if (!Truth(c)) break;
                Flow f = exec(s.blocks[0]);
                // Return and GoTo leave the loop at once. An Exit or Continue meant for an outer
                // loop is handed on unchanged, and a Continue meant for this one falls through to
                // test the condition again.
                if (f == Flow::Return || f == Flow::GoTo) return f;
                if (f == Flow::Exit || f == Flow::Continue) {
                    if (!loopEnds(f, "while", "")) return f;
                    if (f == Flow::Exit) break;
                }
            }
            break;
        case StmtKind::Do: return execDo(s);
        case StmtKind::Select: return execSelect(s);
        case StmtKind::Exit:
            exitWhat_ = s.exitWhat;
            exitCounter_ = s.counter;
            return Flow::Exit;
        // The value travels in returnValue_ beside the Flow; callProcedure picks it up and
        // converts it to the declared result type. A bare Return stores Nil.
        case StmtKind::Return: returnValue_ = s.value ? eval(*s.value) : Value::nil(); return Flow::Return;
    }
    return Flow::Normal;
}

// Whether an Exit ends the loop of this kind (the innermost loop for a plain Exit).
// (A Continue: whether it goes on with this loop.)
bool Interpreter::loopEnds(Flow f, const char* kind, const std::string& counter) {
    // The innermost loop asks first, and a false answer sends the Flow outward. For `Exit For i`
    // inside `For j` inside `For i`, the j loop matches "for" but not the counter and passes it
    // on; the i loop matches both and ends. For Each counts as "for" too.
    if (f != Flow::Exit && f != Flow::Continue) return false;
    if (exitWhat_.empty()) return true;
    if (exitWhat_ != kind) return false;
    return exitCounter_.empty() || Lower(exitCounter_) == Lower(counter);
}

// Besides giving a start value, this serves as the test that a type exists, since an unknown one
// throws. Class and backend types start as Nil. The type must already be in lower case, while
// `name` is the spelling shown in the error.
Value Interpreter::defaultFor(const std::string& declared, const std::string& name) {
    const std::string& type = valueType(declared);
    static const std::pair<const char*, Value> defaults[] = {
        {"integer", Value::integer(0)}, {"double", Value::dbl(0)},     {"boolean", Value::boolean(false)},
        {"color", Value::color(0)},     {"string", Value::string("")}, {"variant", Value::nil()}};
    for (auto& [t, v] : defaults)
        if (type == t) return v;
    int bits;
    bool isSigned;
    // A zero passed through WrapInteger comes out in the representation that type uses, for
    // example an Int64 value for UInt32. A plain Integer 0 would have the wrong kind for the wider
    // types.
    if (SizedInteger(type, &bits, &isSigned)) return WrapInteger(Value::integer(0), type);
    if (!knowsType(type)) {
        std::vector<std::string> names = {"Integer", "Double", "Single", "Boolean", "Color",
                                          "String",  "Int64",  "UInt8",  "UInt32",  "Variant"};
        for (auto& [k, c] : classes_) names.push_back(c->name);
        for (std::string& t : backend_.typeNames()) names.push_back(std::move(t));
        throw RunError("unknown type " + name + DidYouMean(name, names));
    }
    return Value::nil();
}

// A bound is the highest index, so bounds of 2 and 3 give 3 * 4 = 12 elements. A bound of -1 gives
// a dimension without elements and lower values are refused. Elements are stored in one flat list.
Value Interpreter::newArray(const std::string& type, const std::vector<int32_t>& bounds, const std::string& name) {
    auto a = std::make_shared<ArrayData>();
    a->elementType = type;
    a->bounds = bounds;
    int64_t count = 1;
    for (int32_t b : bounds) {
        if (b < -1) throw RunError("array " + name + " with a bound of " + std::to_string(b));
        count *= static_cast<int64_t>(b) + 1;
        // The limit is tested after each factor and not once at the end. The product going into a
        // step is at most 2 to the power 24 and a factor at most 2 to the power 31, so the 64-bit
        // count cannot overflow.
        if (count > kMaxElements)
            throw RunError("array " + name + " too large: more than " + std::to_string(kMaxElements) + " elements");
    }
    Value init = defaultFor(type, type);
    a->items.assign(static_cast<size_t>(count), init);
    return Value::array(std::move(a));
}

void Interpreter::execDim(const Stmt& s) {
    std::string type = TypeKey(s.typeName);
    for (const DimName& d : s.dims) {
        // The variable is built aside and entered in the frame last, so its initial value may
        // still read an earlier variable of that name. Running the same Dim again, as in a loop,
        // replaces the variable with a fresh one.
        Variable var;
        var.type = type;
        if (d.isArray) {
            std::vector<int32_t> bounds;
            for (const ExprPtr& b : d.bounds) {
                Value v = eval(*b);
                at(*b);
                bounds.push_back(AsInt(v, "an array bound"));
            }
            // An array written without bounds becomes a one-dimensional empty array, ready for
            // Append. Bounds that are written can be expressions and are evaluated when the Dim
            // runs.
            if (bounds.empty()) bounds.push_back(-1);
            line_ = s.line;
            column_ = d.column;
            var.value = newArray(type, bounds, d.name);
            var.isArray = true;
            if (s.value) {
                Value v = eval(*s.value);
                line_ = s.line;
                column_ = d.column;
                // convert checks the element type and then returns the same array, not a copy. The
                // variable and the array it was set from share their elements, so a change through
                // one shows in the other.
                var.value = convert(type, true, std::move(v), d.name);
            }
        } else {
            var.value = defaultFor(type, s.typeName);
            // This runs for each name in the Dim, so `Dim a, b As New C` evaluates the arguments
            // twice and makes two separate objects.
            if (s.isNew) {
                std::vector<Arg> args = evalArgs(s.newArgs);
                line_ = s.line;
                column_ = s.column;
                var.value = newObject(s.typeName, args);
            }
            if (s.value) {
                Value v = eval(*s.value);
                line_ = s.line;
                column_ = d.column;
                var.value = convert(type, false, std::move(v), d.name);
            }
        }
        (*frame_)[Lower(d.name)] = std::move(var);
    }
}

void Interpreter::execRedim(const Stmt& s) {
    for (const DimName& d : s.dims) {
        std::vector<int32_t> bounds;
        for (const ExprPtr& b : d.bounds) {
            Value v = eval(*b);
            at(*b);
            bounds.push_back(AsInt(v, "an array bound"));
        }
        line_ = s.line;
        column_ = d.column;
        Variable* var = find(d.name);
        if (!var) unknownName(d.name);
        if (var->value.type != VType::Array) throw RunError("Redim of " + d.name + ", which is not an array");
        ArrayData& a = *var->value.a;
        // Redim can change the size of an array but not its number of dimensions, which indexing
        // code elsewhere depends on.
        if (bounds.size() != a.bounds.size())
            throw RunError("Redim of " + d.name + " with " + std::to_string(bounds.size()) + " dimensions; it has " +
                           std::to_string(a.bounds.size()));
        // newArray checks the bounds and the size before the old array is touched, so a refused
        // Redim leaves it as it was. New places start with the element type's default.
        Value fresh = newArray(a.elementType, bounds, d.name);
        ArrayData& n = *fresh.a;
        // Elements whose indices fit the new bounds keep their values.
        if (a.bounds.size() == 1) {
            // Going from bound 4 to bound 2 keeps min(5, 3) = 3 elements and drops the last two;
            // going from 2 to 4 keeps 3 and leaves two at their default.
            size_t keep = std::min(a.items.size(), n.items.size());
            for (size_t k = 0; k < keep; ++k) n.items[k] = std::move(a.items[k]);
        }
        // The contents are moved into the existing ArrayData instead of putting a new array in the
        // variable. Other variables that refer to this array, and a For Each running over it,
        // therefore see the new size.
        a.bounds = std::move(n.bounds);
        a.items = std::move(n.items);
    }
}

// A value for a variable, parameter or element of the declared type.
Value Interpreter::convert(const std::string& declared, bool isArray, Value v, const std::string& name) {
    const std::string& type = isArray ? declared : valueType(declared);
    if (isArray) {
        // Element types must match exactly; an Integer array is not converted for a Double
        // parameter. The exception is a target of type "object", which takes an array of whatever
        // element type.
        if (v.type != VType::Array || (v.a->elementType != type && type != "object"))
            throw RunError("type mismatch: " + name + " is an array of " + type + ", got " +
                           (v.type == VType::Array ? "an array of " + v.a->elementType : TypeName(v.type)));
        return v;
    }
    Value converted;
    // The backend is asked before the built-in rules, so it can claim a conversion to one of its
    // own types. A false answer leaves the value to the rules below.
    if (backend_.convertTo(type, v, &converted)) return converted;
    if (IsPrimitiveType(type)) {
        try {
            return Coerce(v, type);
        } catch (const RunError& e) {
            // The error is thrown again with an exception class. Without one, execTry would treat
            // it as uncatchable and a script could not handle a failed conversion.
            throw RunError(e.what(), "TypeMismatchException");
        }
    }
    // Nil fits a variable of whatever class. An object has to be of the declared class or one
    // derived from it, as isA decides.
    if (v.type != VType::Nil && (v.type != VType::Object || !isA(v, type)))
        throw RunError("type mismatch: " + name + " is " + type + ", got " +
                       (v.type == VType::Object ? v.o->className() : TypeName(v.type)));
    return v;
}

// For: the counter ends one step past its bound, as REALbasic's loop leaves
// it.  A NaN bound ends the loop at once; a step that is 0 for the counter's
// type, or that no longer changes a Double counter, is refused; an Integer
// counter that would step past its 32 bits ends the loop where it is.
Interpreter::Flow Interpreter::execFor(const Stmt& s) {
    const std::string& name = s.counter;
    // A counter declared in the For itself goes into the current frame and stays there after the
    // loop. It replaces a local of the same name.
    if (!s.typeName.empty()) {
        std::string type = TypeKey(s.typeName);
        Variable var;
        var.type = type;
        var.value = defaultFor(type, s.typeName);
        (*frame_)[Lower(name)] = std::move(var);
    }
    Variable* var = find(name);
    if (!var) unknownName(name);
    if (var->isConst) throw RunError(name + " is a constant");
    if (var->isArray || (var->type != "integer" && var->type != "double"))
        throw RunError("loop variable " + name + " must be a number");
    bool intCounter = var->type == "integer";
    // Start, end and step are evaluated once, before the first pass, so changing a variable used
    // in them does not alter the running loop.
    Value start = eval(*s.value), end = eval(*s.target);
    Value step = s.step ? eval(*s.step) : Value::integer(1);
    line_ = s.line;
    column_ = s.column;
    if (!start.isNumber() || !end.isNumber() || !step.isNumber()) throw RunError("For expects numbers");
    double stepNumber = s.downTo ? -step.number() : step.number();
    if (std::isnan(stepNumber)) throw RunError("For with a step of NaN");
    int32_t intStep = 0;
    if (intCounter) {
        // The step is converted on its own because the counter advances by this whole number. A
        // fraction that becomes 0 would loop forever, so it gets its own message, apart from a
        // step written as 0.
        intStep = Coerce(Value::dbl(stepNumber), "integer").i;
        if (intStep == 0) {
            if (stepNumber != 0)
                throw RunError("For step " + FormatDouble(step.number()) + " is 0 for the Integer counter " + name);
            throw RunError("For with a step of 0");
        }
    } else if (stepNumber == 0) {
        throw RunError("For with a step of 0");
    }
    bool up = stepNumber > 0;
    double bound = end.number();
    var->value = convert(var->type, false, start, name);
    for (;;) {
        // The counter is looked up again on each pass because the body may have declared it anew,
        // which can replace the variable. The body may also assign to it, and the loop goes on
        // from the value it finds.
        var = find(name);
        double here = var->value.number();
        // The test stands before the body, so `For i = 5 To 1` runs no pass and leaves i at 5.
        // `For i = 1 To 3` ends here with i at 4. A NaN bound makes both comparisons false and the
        // loop ends.
        if (!(up ? here <= bound : here >= bound)) break;
        Flow f = exec(s.blocks[0]);
        if (f == Flow::Return || f == Flow::GoTo) return f;
        if (f == Flow::Exit || f == Flow::Continue) {
            if (!loopEnds(f, "for", name)) return f;
            if (f == Flow::Exit) break;
        }
        line_ = s.line;
        column_ = s.column;
        var = find(name);
        if (!var || var->isArray || !var->value.isNumber()) throw RunError("loop variable " + name + " is gone");
        if (intCounter) {
            // The sum is formed in 64 bits so that it cannot overflow. With the counter at
            // 2147483647 and a step of 1, next is 2147483648, and the loop ends with the counter
            // unchanged; wrapping it would make the loop start over from the negative end.
            int64_t next = static_cast<int64_t>(Coerce(var->value, "integer").i) + intStep;
            if (next > INT32_MAX || next < INT32_MIN) break;  // one more step leaves the Integer's range
            var->value = Value::integer(static_cast<int32_t>(next));
        } else {
            double now = var->value.number(), next = now + stepNumber;
            // Large Doubles have gaps wider than small steps: at 1e16, adding 1 rounds back to
            // 1e16. Without this test such a loop would not end.
            if (next == now)
                throw RunError("For step " + FormatDouble(stepNumber) + " no longer changes the counter " + name +
                               " at " + FormatDouble(now));
            var->value = Value::dbl(next);
        }
    }
    return Flow::Normal;
}

Interpreter::Flow Interpreter::execDo(const Stmt& s) {
    for (;;) {
        if (s.value) {
            Value c = eval(*s.value);
            at(*s.value);
            // topUntil is true for Until and false for While, so one comparison serves both: Until
            // stops on True and While on False. A loop with neither test runs until an Exit,
            // Return, GoTo or error leaves it. A Continue still goes through the bottom test
            // below.
            if (Truth(c) == s.topUntil) break;
        }
        Flow f = exec(s.blocks[0]);
        if (f == Flow::Return || f == Flow::GoTo) return f;
        if (f == Flow::Exit || f == Flow::Continue) {
            if (!loopEnds(f, "do", "")) return f;
            if (f == Flow::Exit) break;
        }
        if (s.target) {
            Value c = eval(*s.target);
            at(*s.target);
            if (Truth(c) == s.bottomUntil) break;
        }
    }
    return Flow::Normal;
}

Interpreter::Flow Interpreter::execSelect(const Stmt& s) {
    Value subject = eval(*s.value);
    for (size_t k = 0; k < s.cases.size(); ++k) {
        const CaseClause& clause = s.cases[k];
        // A clause without tests is the Else and matches at once, so clauses placed after it would
        // not be reached. The subject is evaluated once, and the tests are evaluated in order up
        // to the first match.
        bool match = clause.tests.empty();
        for (const CaseTest& t : clause.tests) {
            Value v = eval(*t.value);
            at(*t.value);
            if (t.kind == CaseTest::Equal) {
                match = Order(subject, v, true) == 0;
            } else if (t.kind == CaseTest::Is) {
                match = Compare(t.op, subject, v).b;
            } else {
                Value hi = eval(*t.right);
                at(*t.right);
                const int low = Order(subject, v, false), high = Order(subject, hi, false);
                // Both ends of the range are included. The kUnordered checks are needed because
                // its value 2 would pass `low >= 0`, letting a NaN subject in from below.
                match = low != kUnordered && high != kUnordered && low >= 0 && high <= 0;
            }
            if (match) break;
        }
        if (match) return exec(s.blocks[k]);
    }
    return Flow::Normal;
}

// This decides what can be passed ByRef: a variable that is not a constant, or a call form whose
// name is an array. Other `name(...)` forms are calls, and object members do not count.
bool Interpreter::isLvalue(const Expr& e) {
    if (e.kind == ExprKind::Name) {
        Variable* v = find(e.name);
        return v && !v->isConst;
    }
    if (e.kind == ExprKind::Call && e.object->kind == ExprKind::Name) {
        Variable* v = find(e.object->name);
        return v && v->value.type == VType::Array;
    }
    return false;
}

void Interpreter::assign(const Expr& target, Value v) {
    at(target);
    if (target.kind == ExprKind::Name) {
        Variable* var = find(target.name);
        if (!var) {
            // A setter (a computed property) of this object, its class or a module.
            std::vector<Arg> none;
            // Setters are tried only when no variable has the name, and the nearest come first:
            // the object, then its class, then global ones. Among global procedures, those whose
            // last parameter is marked as assigned to can serve as setters.
            if (self_.type == VType::Object && assignMember(self_, target.name, none, v)) return;
            if (class_ && class_->kind != ClassDef::Module && assignTypeMember(class_, target.name, none, v)) return;
            if (const Overloads* global = globalProcedures(target.name)) {
                Overloads setters;
                for (const Procedure* p : *global)
                    if (!p->params.empty() && p->params.back().assigns) setters.push_back(p);
                if (!setters.empty()) {
                    std::vector<Arg> args(1);
                    args[0].value = std::move(v);
                    callProcedure(*pick(setters, args, target.name, true), nullptr, args);
                    return;
                }
            }
            unknownName(target.name);
        }
        if (var->isConst) throw RunError(target.name + " is a constant");
        var->value = convert(var->type, var->isArray, std::move(v), target.name);
        return;
    }
    if (target.kind == ExprKind::Call && target.object->kind == ExprKind::Name) {
        const std::string& name = target.object->name;
        Variable* var = find(name);
        if (!var) unknownName(name);
        if (var->value.type == VType::Object && dynamic_cast<ScriptObject*>(var->value.o.get())) {
            // The object is copied out of the variable because evaluating the index can run script
            // code that assigns to that variable. Passing the address of v tells subscript to
            // store; evalStep passes null to read.
            Value object = var->value;
            std::vector<Arg> index = evalArgs(target.args);
            at(target);
            subscript(object, index, &v);
            return;
        }
        if (var->value.type != VType::Array) throw RunError("cannot assign to " + name + "(...): it is not an array");
        std::vector<Arg> index = evalArgs(target.args);
        at(target);
        // The index expressions may have called procedures that changed the variable, so the
        // earlier pointer is not used again. `keep` then holds the array alive while the value is
        // converted.
        var = find(name);
        if (!var || var->value.type != VType::Array) throw RunError(name + " is no longer an array");
        ArrayPtr keep = var->value.a;
        Value item = convert(keep->elementType, false, std::move(v), name + "(...)");
        // The conversion is finished before element() gives out its reference, because a
        // conversion that resized the array would leave that reference dangling.
        element(*keep, index) = std::move(item);
        return;
    }
    std::vector<Arg> args;
    const Expr* member = &target;
    if (target.kind == ExprKind::Call) {
        member = target.object.get();
        args = evalArgs(target.args);
    }
    if (member->kind != ExprKind::Member) throw RunError("cannot assign to this expression");
    const Expr& base = *member->object;
    // A variable hides a class or module of the same name, so the type is considered only when
    // find has nothing.
    if (base.kind == ExprKind::Name && !find(base.name))
        if (const ClassDef* type = classNamed(base.name)) {
            at(*member);
            if (!assignTypeMember(type, member->name, args, v))
                throw RunError("unknown member " + member->name + " of " + type->name);
            return;
        }
    Value self = eval(*member->object);
    at(*member);
    if (self.type == VType::Object && dynamic_cast<ScriptObject*>(self.o.get())) {
        if (!assignMember(self, member->name, args, v))
            throw RunError("unknown member " + member->name + " of " + self.o->className());
        return;
    }
    if (self.type == VType::Nil) throw RunError("member " + member->name + " of Nil", "NilObjectException");
    if (self.type != VType::Object)
        throw RunError(std::string("cannot assign ") + member->name + " of " +
                       (self.type == VType::Array ? "an array" : std::string("a ") + TypeName(self.type)));
    backend_.setMember(self, member->name, args, v);
}

// Arguments are evaluated from left to right. A plain variable is marked with its name so that the
// backend can write to it; array elements are passed as values only.
std::vector<Arg> Interpreter::evalArgs(const std::vector<ExprPtr>& exprs) {
    std::vector<Arg> args;
    for (const ExprPtr& e : exprs) {
        Arg a;
        a.value = eval(*e);
        a.isVariable = e->kind == ExprKind::Name && isLvalue(*e);
        if (a.isVariable) a.variable = Lower(e->name);
        args.push_back(std::move(a));
    }
    return args;
}

void Interpreter::writeBack(const std::vector<ExprPtr>& exprs, std::vector<Arg>& args) {
    // A backend function reports a changed argument through `written`. The new value goes through
    // assign, so it is converted to the variable's declared type like an ordinary assignment.
    for (size_t k = 0; k < args.size() && k < exprs.size(); ++k)
        if (args[k].written) assign(*exprs[k], std::move(args[k].value));
}

// The reference leads straight into the array's storage and holds until the array is resized or
// freed. Callers therefore keep an ArrayPtr while they use it.
Value& Interpreter::element(ArrayData& a, const std::vector<Arg>& index) {
    if (index.size() != a.bounds.size())
        throw RunError("the array has " + std::to_string(a.bounds.size()) + " dimension" +
                       (a.bounds.size() == 1 ? "" : "s") + ", indexed with " + std::to_string(index.size()));
    size_t at = 0;
    for (size_t k = 0; k < index.size(); ++k) {
        int32_t i = AsInt(index[k].value, "an array index");
        // In an empty dimension the bound is -1, so every index is refused. The exception class
        // lets a script catch this error.
        if (i < 0 || i > a.bounds[k])
            throw RunError(
                "index " + std::to_string(i) + " outside the array (0 to " + std::to_string(a.bounds[k]) + ")",
                "OutOfBoundsException");
        // Indices are folded with the last one varying fastest. With bounds 2 and 3, element (1,
        // 2) is at 1 * 4 + 2 = 6 in the flat list.
        at = at * (static_cast<size_t>(a.bounds[k]) + 1) + static_cast<size_t>(i);
    }
    return a.items[at];
}

Value Interpreter::arrayMember(const Value& self, const std::string& name, std::vector<Arg>& args) {
    ArrayData& a = *self.a;
    std::string m = Lower(name);
    auto arity = [&](size_t lo, size_t hi) {
        if (args.size() < lo || args.size() > hi)
            throw RunError("wrong number of arguments for " + name + ": expected " + std::to_string(lo) +
                           (lo == hi ? "" : " to " + std::to_string(hi)) + ", got " + std::to_string(args.size()));
    };
    auto oneDimension = [&]() {
        if (a.bounds.size() != 1) throw RunError(name + " needs a one-dimensional array");
    };
    if (m == "ubound") {
        arity(0, 1);
        int32_t dim = args.empty() ? 1 : AsInt(args[0].value, "Ubound");
        // Dimensions count from 1 and default to the first. An empty one-dimensional array answers
        // -1.
        if (dim < 1 || dim > static_cast<int32_t>(a.bounds.size()))
            throw RunError("Ubound: the array has no dimension " + std::to_string(dim));
        return Value::integer(a.bounds[static_cast<size_t>(dim - 1)]);
    }
    if (m == "append") {
        arity(1, 1);
        oneDimension();
        if (static_cast<int64_t>(a.items.size()) >= kMaxElements) throw RunError("array too large");
        a.items.push_back(convert(a.elementType, false, args[0].value, "an element"));
        // For a one-dimensional array, bounds[0] has to stay one below the number of items.
        // Append, Insert and Remove each restore this, because element() checks indices against
        // the bound and not against the list.
        a.bounds[0] = static_cast<int32_t>(a.items.size()) - 1;
        return Value::nil();
    }
    if (m == "insert") {
        arity(2, 2);
        oneDimension();
        int32_t i = AsInt(args[0].value, "Insert");
        // Inserting one past the last element is allowed and works like Append: with three
        // elements the valid places are 0 to 3. Remove, by contrast, accepts just 0 to 2.
        if (i < 0 || i > a.bounds[0] + 1)
            throw RunError("Insert at " + std::to_string(i) + " outside the array (0 to " +
                           std::to_string(a.bounds[0] + 1) + ")");
        if (static_cast<int64_t>(a.items.size()) >= kMaxElements) throw RunError("array too large");
        a.items.insert(a.items.begin() + i, convert(a.elementType, false, args[1].value, "an element"));
        a.bounds[0] = static_cast<int32_t>(a.items.size()) - 1;
        return Value::nil();
    }
    if (m == "remove") {
        arity(1, 1);
        oneDimension();
        int32_t i = AsInt(args[0].value, "Remove");
        if (i < 0 || i > a.bounds[0])
            throw RunError("Remove at " + std::to_string(i) + " outside the array (0 to " +
                           std::to_string(a.bounds[0]) + ")");
        a.items.erase(a.items.begin() + i);
        a.bounds[0] = static_cast<int32_t>(a.items.size()) - 1;
        return Value::nil();
    }
    if (m == "indexof") {
        arity(1, 1);
        oneDimension();
        for (size_t k = 0; k < a.items.size(); ++k) {
            bool same;
            try {
                same = Order(a.items[k], args[0].value, true) == 0;
            } catch (const RunError&) {
                // Order throws for types that cannot be compared. For a search that simply means
                // "not this element", so the loop goes on, for example past numbers while looking
                // for a String in a Variant array.
                same = false;
            }
            if (same) return Value::integer(static_cast<int32_t>(k));
        }
        return Value::integer(-1);
    }
    Value result;
    if (ArrayMethod(a, m, args, &result)) return result;
    throw RunError("unknown member " + name + " of an array" +
                   DidYouMean(name, {"Ubound", "Append", "Insert", "Remove", "IndexOf", "Pop", "Sort", "Shuffle"}));
}

Value Interpreter::eval(const Expr& e) {
    switch (e.kind) {
        case ExprKind::Literal: return e.literal;
        case ExprKind::Name: return evalName(e);
        case ExprKind::Call:
        case ExprKind::Member: return evalChain(e);
        case ExprKind::Unary: {
            Value v = eval(*e.object);
            at(e);
            if (v.type == VType::Object)
                if (auto* o = dynamic_cast<ScriptObject*>(v.o.get())) {
                    // A script class can define its own Not and minus. If it has no such method,
                    // the object falls through to the checks below and ends in an error.
                    Overloads ms = methodsOf(o->cls, e.name == "not" ? "operator_not" : "operator_negate", false);
                    if (!ms.empty()) {
                        std::vector<Arg> none;
                        return callProcedure(*pick(ms, none, ms[0]->name, true), nullptr, none, &v);
                    }
                }
            // On integers Not flips the bits, so Not 5 is -6, whereas on a Boolean it is logical.
            // Truth refuses the other types.
            if (e.name == "not" && v.type == VType::Integer) return Value::integer(~v.i);
            if (e.name == "not" && v.type == VType::Int64) return Value::int64(~v.l, v.u);
            if (e.name == "not") return Value::boolean(!Truth(v));
            // Widening comes first because -2147483648 has no positive 32-bit counterpart; its
            // negation wraps back to itself. The Int64 line below gets the same effect by
            // subtracting as unsigned, which is defined in C++ where negating the smallest value
            // is not.
            if (v.type == VType::Integer) return Value::integer(Wrap(-static_cast<int64_t>(v.i)));
            if (v.type == VType::Int64) return Value::int64(static_cast<int64_t>(0 - static_cast<uint64_t>(v.l)), v.u);
            if (v.type == VType::Double) return Value::dbl(-v.d);
            throw RunError(std::string("cannot negate a ") + TypeName(v.type));
        }
        case ExprKind::Binary: return evalBinary(e);
        case ExprKind::New: {
            std::vector<Arg> args = evalArgs(e.args);
            at(e);
            return newObject(e.name, args);
        }
    }
    return Value::nil();
}

Value Interpreter::evalName(const Expr& e) {
    at(e);
    if (e.name[0] == 'm' && e.name == "me") {  // Me and Self, as the parser writes them inside a class
        if (self_.type != VType::Object) throw RunError("Me outside an instance method");
        return self_;
    }
    if (e.name[0] == 's' && e.name == "super") throw RunError("Super needs a member: Super.Name");
    // A bare name can also be a call without arguments. The order decides what hides what:
    // variables first, then what callByName finds, then built-ins, and the backend's functions
    // last.
    if (Variable* var = find(e.name)) return var->value;
    std::vector<Arg> none;
    Value result;
    if (callByName(e.name, &e, {}, &result)) return result;
    if (CallBuiltin(Lower(e.name), none, &result)) return result;
    if (backend_.hasFunction(e.name)) return backend_.callFunction(e.name, none);
    unknownName(e.name);
}

// The member when a chain starts Module.Function (no variable of that name).
const Expr* Interpreter::ModuleMember(const Expr* root, const std::vector<const Expr*>& steps) {
    if (root->kind != ExprKind::Name || steps.empty() || find(root->name)) return nullptr;
    // The steps are stored outermost first, so the last one is the member next to the root. For a
    // call the name is one level further in, on the object being called.
    const Expr* first = steps.back();
    const Expr* member = first->kind == ExprKind::Call ? first->object.get() : first;
    return IsBuiltin(Lower(root->name) + "." + Lower(member->name)) ? member : nullptr;
}

// A chain of members and calls, a.b(1).c..., taken from its start outward
// in a loop, so a chain of any length costs no depth.
Value Interpreter::evalChain(const Expr& e) {
    // For a.b(1).c the walk starts at c and collects c, then the call b(1), and stops with n at a.
    // A call on a member counts as one step together with that member, so n skips both. Reading
    // the list backward then gives b(1) before c.
    std::vector<const Expr*> steps;  // outermost first
    const Expr* n = &e;
    for (;;) {
        if (n->kind == ExprKind::Member) {
            steps.push_back(n);
            n = n->object.get();
        } else if (n->kind == ExprKind::Call && n->object->kind == ExprKind::Member) {
            steps.push_back(n);
            n = n->object->object.get();
        } else {
            break;
        }
    }
    auto it = steps.rbegin();
    Value v;
    const ClassDef* type = nullptr;
    if (n->kind == ExprKind::Name && it != steps.rend() && n->name == "super") {
        // Super.Name: the parent class's method, on this object.
        at(*n);
        // The parent is that of the class owning the running method, not of the object's own
        // class. If B's method uses Super on an object of a subclass C, starting from C would find
        // B's method again and recurse without end.
        const ClassDef* parent = class_ ? parentOf(class_) : nullptr;
        const Expr& step = **it;
        const std::vector<ExprPtr> none;
        if (!parent || self_.type != VType::Object ||
            !objectMember(self_, step, step.kind == ExprKind::Call ? step.args : none, step.kind == ExprKind::Call,
                          parent, &v))
            throw RunError("the parent class has no method " +
                           (step.kind == ExprKind::Call ? step.object->name : step.name));
        ++it;
    } else if (n->kind == ExprKind::Name && it != steps.rend() && !find(n->name) && (type = classNamed(n->name))) {
        // Class.SharedMember, Module.Member, Module.Enum.Member
        while (std::next(it) != steps.rend() && (*it)->kind == ExprKind::Member && classNamed((*it)->name))
            type = classNamed((*it++)->name);
        // The loop above passes through nested types but stops before the last step, so there is
        // still a member to look up here. In Module.Enum.Member it moves from the module to the
        // Enum and leaves Member.
        const Expr& step = **it;
        const std::vector<ExprPtr> none;
        if (!typeMember(type, step, step.kind == ExprKind::Call ? step.args : none, &v)) {
            const Expr& named = step.kind == ExprKind::Call ? *step.object : step;
            at(named);
            throw RunError("unknown member " + named.name + " of " + type->name);
        }
        ++it;
    } else if (const Expr* member = ModuleMember(n, steps)) {
        // Bitwise.BitAnd(...), EndOfLine.Windows: a module's function.
        const Expr& step = **it++;
        static const std::vector<ExprPtr> none;
        std::vector<Arg> args = evalArgs(step.kind == ExprKind::Call ? step.args : none);
        // Evaluating the arguments moved the position, so it goes back to the member before the
        // call; an error inside the built-in is then reported at its name.
        at(*member);
        CallBuiltin(Lower(n->name) + "." + Lower(member->name), args, &v);
    } else {
        // The root here is neither a member nor a call on one, so the eval call cannot lead back
        // into this function with the same expression.
        v = n->kind == ExprKind::Call ? evalStep(*n, Value::nil(), false) : eval(*n);
    }
    for (; it != steps.rend(); ++it) v = evalStep(**it, std::move(v), true);
    return v;
}

// One step of a chain: self.member, self.member(args), or (without self) a
// call by name: a procedure, an array element, a built-in, a plugin function.
Value Interpreter::evalStep(const Expr& e, Value self, bool hasSelf) {
    bool called = e.kind == ExprKind::Call;
    const Expr& named = called ? *e.object : e;
    const std::vector<ExprPtr> noArgs;
    const std::vector<ExprPtr>& argExprs = called ? e.args : noArgs;
    if (!hasSelf) {
        const std::string& name = named.name;
        at(named);
        if (Variable* var = find(name)) {
            if (var->value.type == VType::Object && dynamic_cast<ScriptObject*>(var->value.o.get())) {
                Value object = var->value;
                std::vector<Arg> index = evalArgs(argExprs);
                at(named);
                return subscript(object, index, nullptr);
            }
            // A variable hides procedures and built-ins of the same name, so calling one is an
            // error and the search goes no further.
            if (var->value.type != VType::Array) throw RunError(name + " is a variable, not a function");
            // Holding the ArrayPtr keeps the elements alive while the index is evaluated, even if
            // that code gives the variable another array.
            ArrayPtr keep = var->value.a;
            std::vector<Arg> index = evalArgs(argExprs);
            at(named);
            return element(*keep, index);
        }
        Value found;
        if (callByName(name, &e, argExprs, &found)) return found;
        if (called && argExprs.size() == 1 && (IsPrimitiveType(Lower(name)) || valueType(Lower(name)) != Lower(name))) {
            // Integer(x), Kinds(3): a value as that type (an Enum's member as its number and back)
            Value v = eval(*argExprs[0]);
            at(named);
            return Coerce(v, valueType(Lower(name)));
        }
        if (called && argExprs.size() == 1)
            if (const ClassDef* c = classNamed(name)) {  // ClassName(object): the object seen as that class
                Value v = eval(*argExprs[0]);
                at(named);
                // The cast tests the object and hands back the same one; nothing is converted. Nil
                // passes for each class. The failure has an exception class, so a script can catch
                // it.
                if (v.type != VType::Nil && !isA(v, c->name))
                    throw RunError("cannot cast " +
                                       (v.type == VType::Object ? v.o->className() : std::string(TypeName(v.type))) +
                                       " to " + c->name,
                                   "IllegalCastException");
                return v;
            }
        std::vector<Arg> args = evalArgs(argExprs);
        at(named);
        Value result;
        if (Lower(name) == "ubound") {
            if (args.empty() || args[0].value.type != VType::Array) throw RunError("Ubound expects an array");
            Value arr = args[0].value;
            // `Ubound(a, 2)` is turned into `a.Ubound(2)`: the array leaves the argument list and
            // arrayMember does the checking for both forms.
            args.erase(args.begin());
            return arrayMember(arr, name, args);
        }
        if (CallBuiltin(Lower(name), args, &result)) return result;
        if (!backend_.hasFunction(name)) unknownName(name);
        result = backend_.callFunction(name, args);
        // Changed arguments are stored after the backend function has returned, so if it throws,
        // the script's variables stay as they were.
        writeBack(argExprs, args);
        return result;
    }
    Value found;
    if (self.type == VType::Object && dynamic_cast<ScriptObject*>(self.o.get())) {
        // The object's own members come before extension methods, so an extension cannot replace a
        // method of the class.
        if (objectMember(self, e, argExprs, called, nullptr, &found)) return found;
        if (extensionCall(self, e, argExprs, &found)) return found;
        at(named);
        throw RunError("unknown member " + named.name + " of " + self.o->className());
    }
    // For values that are not script objects, extension methods are tried first and so take
    // precedence over the built-in members of Strings, arrays and Colors. The arguments are
    // evaluated below only after these attempts have declined.
    if (extensionCall(self, e, argExprs, &found)) return found;
    if (self.type == VType::Object && weakRefMember(self, named.name, called, &found)) return found;
    std::vector<Arg> args = evalArgs(argExprs);
    at(named);
    const std::string& name = named.name;
    if (self.type == VType::Array) return arrayMember(self, name, args);
    if (self.type == VType::String) return StringMethod(self, name, args);
    if (self.type == VType::Color && !called) {
        std::string m = Lower(name);
        int shift = m == "red" ? 16 : m == "green" ? 8 : m == "blue" ? 0 : -1;
        if (shift < 0)
            throw RunError("unknown member " + name + " of Color" + DidYouMean(name, {"Red", "Green", "Blue"}));
        // The shift brings the wanted component to the lowest byte and the mask removes the rest.
        // For &h336699, Green is &h3366 masked to &h66, which is 102.
        return Value::integer(static_cast<int32_t>(self.c >> shift & 0xFF));
    }
    if (self.type == VType::Nil) throw RunError("member " + name + " of Nil", "NilObjectException");
    if (self.type != VType::Object) throw RunError("unknown member " + name + " of " + TypeName(self.type));
    Value result = backend_.getMember(self, name, args, called);
    writeBack(argExprs, args);
    return result;
}

// A left-to-right chain of binary operators is walked down its left side
// once and evaluated back up in a loop.
Value Interpreter::evalBinary(const Expr& e) {
    // For 1 - 2 + 3 the spine holds + and then -, and n ends at 1. Going back up gives 1 - 2 = -1
    // and then -1 + 3 = 2. A long chain of joins or additions therefore adds no C++ recursion on
    // its left side.
    std::vector<const Expr*> spine;
    const Expr* n = &e;
    while (n->kind == ExprKind::Binary) {
        spine.push_back(n);
        n = n->object.get();
    }
    Value acc = eval(*n);
    for (auto it = spine.rbegin(); it != spine.rend(); ++it) {
        const Expr& b = **it;
        const std::string& op = b.name;
        const bool word = op[0] >= 'a' && op[0] <= 'z';  // and, or, isa, is, mod, xor
        if (word && op == "isa") {
            at(b);
            // The right side is a type name and is not evaluated. Nil and values that are not
            // objects give False instead of an error.
            acc = Value::boolean(acc.type == VType::Object && isA(acc, b.right->name));
            continue;
        }
        const bool andOr = word && (op == "and" || op == "or");
        // The left value's type chooses the meaning of And and Or. With an integer they work on
        // bits, so the right side is evaluated in every case and has to be an integer too.
        if (andOr && acc.type != VType::Boolean && acc.isInteger()) {
            Value r = eval(*b.right);
            at(b);
            if (!r.isInteger())
                throw RunError("operator " + std::string(op == "and" ? "And" : "Or") + " cannot combine " +
                               TypeName(acc.type) + " and " + TypeName(r.type));
            acc = Arithmetic(op, acc, r);
            continue;
        }
        if (andOr) {
            // Short-circuit, as REALbasic evaluates And and Or.
            at(b);
            bool left = Truth(acc);
            // False And x and True Or x are settled by the left side, so x is not evaluated.
            // Scripts depend on this in tests such as `o <> Nil And o.Ready`, where the right side
            // would fail on Nil.
            if (op == "and" ? !left : left) {
                acc = Value::boolean(left);
                continue;
            }
            Value r = eval(*b.right);
            at(b);
            // Here the left side was True for And or False for Or, so the result is simply the
            // right side, which still has to be a Boolean.
            acc = Value::boolean(Truth(r));
            continue;
        }
        Value r = eval(*b.right);
        at(b);
        if (op[0] == ':') {  // a Pair
            std::vector<Arg> args(2);
            args[0].value = std::move(acc);
            args[1].value = std::move(r);
            acc = newObject("pair", args);
            continue;
        }
        // An operator defined by a class is tried first, with the object on either side. Is stays
        // out of this, so it tests identity whatever operators a class defines. When operatorCall
        // finds none, the built-in comparison or arithmetic decides, and may raise the error.
        if ((acc.type == VType::Object || r.type == VType::Object) && op != "is") {
            Value result;
            if (operatorCall(op, acc, r, &result)) {
                acc = std::move(result);
                continue;
            }
        }
        acc = IsComparison(op) ? Compare(op, acc, r) : Arithmetic(op, acc, r);
    }
    return acc;
}

Value Interpreter::callProcedure(const Procedure& p, const Expr* site, std::vector<Arg>& args, const Value* self) {
    // A procedure with a broken body causes an error when it is called, not when the script
    // starts. Position and file are set to the broken place first, so the report points there and
    // not at the call.
    if (p.brokenLine) {
        line_ = p.brokenLine;
        column_ = p.brokenColumn;
        file_ = p.file.empty() ? nullptr : &p.file;
        throw RunError(p.brokenBody);
    }
    size_t required = 0;
    for (const Param& q : p.params)
        if (!q.defaultValue && !q.optional && !q.paramArray) ++required;
    // ParamArray: the arguments from its place on, as one array (or an array passed as it is).
    if (!p.params.empty() && p.params.back().paramArray) {
        const Param& q = p.params.back();
        size_t from = p.params.size() - 1;
        // For a procedure with one plain parameter and a ParamArray, four arguments become two:
        // the first, and an array of the other three. With one argument the array is empty. If the
        // argument in the last place is itself an array and the count fits, it is passed on
        // without being wrapped.
        bool whole = args.size() == p.params.size() && args.back().value.type == VType::Array;
        if (!whole && args.size() >= from) {
            Value list = newArray(q.type, {-1}, q.name);
            for (size_t k = from; k < args.size(); ++k) {
                if (static_cast<int64_t>(list.a->items.size()) >= kMaxElements) throw RunError("array too large");
                list.a->items.push_back(convert(q.type, false, args[k].value, q.name));
            }
            list.a->bounds[0] = static_cast<int32_t>(list.a->items.size()) - 1;
            args.resize(from);
            Arg a;
            a.value = list;
            args.push_back(a);
        }
    }
    // An Extends method gets its object as the first argument, before those written.
    size_t offset = !p.params.empty() && p.params[0].extends ? 1 : 0;
    if (args.size() < required || args.size() > p.params.size())
        throw RunError("wrong number of arguments for " + p.name + ": expected " +
                       (required == p.params.size()
                            ? std::to_string(required)
                            : std::to_string(required) + " to " + std::to_string(p.params.size())) +
                       ", got " + std::to_string(args.size()));
    // The distance between the frame addresses is the stack used since run began, given a stack
    // that grows downward. This catches recursion with large C++ frames well before the count of
    // calls does, and the script gets an error it can catch instead of a crash.
    const char* here = static_cast<const char*>(__builtin_frame_address(0));
    static const size_t budget = StackBudget();
    if (callDepth_ >= kMaxCalls || (stackBase_ && stackBase_ > here && static_cast<size_t>(stackBase_ - here) > budget))
        throw RunError("procedure calls nested too deeply (recursion without an end?) in " + p.name,
                       "StackOverflowException");
    Frame frame;
    for (size_t i = 0; i < p.params.size(); ++i) {
        const Param& q = p.params[i];
        // Missing arguments are filled in from the parameter's default expression, or else with an
        // empty array or the type's default. The default expression is evaluated on each call,
        // before frame_ moves to the new procedure.
        Value v = i < args.size()  ? args[i].value
                  : q.defaultValue ? eval(*q.defaultValue)
                  : q.isArray ? newArray(q.type, std::vector<int32_t>(static_cast<size_t>(q.dimensions), -1), q.name)
                              : defaultFor(q.type, q.type);
        // A ByRef parameter is written back through the expression at the call site, so that must
        // exist and be assignable. Calls made without a site, such as setters and operators,
        // cannot pass one.
        if (q.byRef && i >= offset && (!site || i - offset >= site->args.size() || !isLvalue(*site->args[i - offset])))
            throw RunError("ByRef parameter " + q.name + " of " + p.name + " needs a variable or an array element");
        Variable var;
        var.type = q.type;
        var.isArray = q.isArray;
        if (!q.isArray && !IsPrimitiveType(q.type)) defaultFor(q.type, q.type);  // the type exists
        var.value = convert(q.type, q.isArray, std::move(v), q.name);
        frame[Lower(q.name)] = std::move(var);
    }
    // The caller's context is saved here and put back below. Up to this point frame_ and self_ are
    // still the caller's, so everything that depends on them has to be evaluated above.
    Frame* caller = frame_;
    Value callerSelf = std::move(self_);
    const ClassDef* callerClass = class_;
    const std::string* callerFile = file_;
    int line = line_, column = column_;
    frame_ = &frame;
    file_ = p.file.empty() ? nullptr : &p.file;
    self_ = self ? *self : Value::nil();
    class_ = p.owner;
    ++callDepth_;
    Flow f;
    try {
        f = exec(p.body);
        if (f == Flow::GoTo) throw RunError("GoTo " + exitWhat_ + ": the label is inside a block the GoTo is not in");
    } catch (...) {
        // An exception from the body restores frame, object, class and depth so that a Try in the
        // caller can go on. file_ is left alone, as it is part of the position; execTry resets it
        // when it handles the error.
        frame_ = caller;
        self_ = std::move(callerSelf);
        class_ = callerClass;
        --callDepth_;
        throw;  // the position stays where the error happened
    }
    Value result;
    if (p.isFunction) {
        if (f == Flow::Return) {
            result = convert(p.resultType, p.resultArray, std::move(returnValue_), p.name + "'s result");
        } else {
            // A function that ends without a Return gives its type's default, or an empty array,
            // and not an error.
            result = p.resultArray ? newArray(p.resultType, {-1}, p.name) : defaultFor(p.resultType, p.resultType);
        }
    }
    returnValue_ = Value::nil();
    std::vector<Value> finals;
    // ByRef works by copying in and out: the procedure changes its own variable, and the final
    // value is collected here while the frame still exists. An exception skips this, so the
    // caller's variables then keep their old values.
    for (size_t i = 0; i < args.size(); ++i)
        finals.push_back(p.params[i].byRef ? frame[Lower(p.params[i].name)].value : Value::nil());
    frame_ = caller;
    self_ = std::move(callerSelf);
    class_ = callerClass;
    file_ = callerFile;  // (after an error it stays where the error happened, as the line does)
    --callDepth_;
    line_ = line;
    column_ = column;
    // The write-back waits until the caller's frame and object are in place again, because the
    // target expressions must be resolved there. It starts at offset, since the object of an
    // Extends method has no expression to write to.
    for (size_t i = offset; i < args.size(); ++i)
        if (p.params[i].byRef) assign(*site->args[i - offset], std::move(finals[i]));
    line_ = line;
    column_ = column;
    return result;
}

// Static: the method's own variables, made on the first call and kept for
// the next ones; the frame holds aliases of them.
void Interpreter::execStatic(const Stmt& s) {
    // Variables are keyed by the statement and the name, so equal names in different procedures
    // stay apart, while recursive calls and different objects share one variable. The initial
    // value is evaluated just once.
    bool made = true;
    for (const DimName& d : s.dims) made = made && statics_.count({&s, Lower(d.name)});
    if (!made) {
        execDim(s);
        for (const DimName& d : s.dims) {
            std::string key = Lower(d.name);
            statics_.emplace(std::make_pair(&s, key), std::move((*frame_)[key]));
        }
    }
    for (const DimName& d : s.dims) {
        std::string key = Lower(d.name);
        Variable alias;
        // The alias is a plain pointer, so entries of statics_ must keep their address as more are
        // added. find follows it, which makes reads and assignments reach the lasting variable.
        alias.alias = &statics_[{&s, key}];
        (*frame_)[key] = std::move(alias);
    }
}

// For Each: the elements of a one-dimensional array in order; an element
// appended on the way is reached too.
Interpreter::Flow Interpreter::execForEach(const Stmt& s) {
    Value list = eval(*s.value);
    at(*s.value);
    if (list.type != VType::Array) throw RunError(std::string("For Each needs an array, got ") + TypeName(list.type));
    if (list.a->bounds.size() != 1) throw RunError("For Each needs a one-dimensional array");
    line_ = s.line;
    column_ = s.column;
    if (!s.typeName.empty()) {
        Variable var;
        var.type = TypeKey(s.typeName);
        var.value = defaultFor(var.type, s.typeName);
        (*frame_)[Lower(s.counter)] = std::move(var);
    }
    // The array is held for the whole loop, so the body may give the variable another array
    // without disturbing it. The size is read again on each pass, and shrinking the array ends the
    // loop early.
    ArrayPtr keep = list.a;
    for (size_t k = 0; k < keep->items.size(); ++k) {
        line_ = s.line;
        column_ = s.column;
        Variable* var = find(s.counter);
        if (!var) unknownName(s.counter);
        if (var->isConst) throw RunError(s.counter + " is a constant");
        // The counter receives the converted element and is a variable of its own, so assigning to
        // it does not change the array. After the loop it still holds the last element reached.
        var->value = convert(var->type, var->isArray, keep->items[k], s.counter);
        Flow f = exec(s.blocks[0]);
        if (f == Flow::Return || f == Flow::GoTo) return f;
        if (f == Flow::Exit || f == Flow::Continue) {
            if (!loopEnds(f, "for", s.counter)) return f;
            if (f == Flow::Exit) break;
        }
    }
    return Flow::Normal;
}

// Try: a Raise or a runtime exception in the body goes to the first Catch
// whose class it is; Finally runs however the statement is left.
Interpreter::Flow Interpreter::execTry(const Stmt& s) {
    // Frame and file are remembered because an error deep inside a call can leave file_ at the
    // place where it happened, and the Catch block has to run in this procedure's context.
    Frame* frame = frame_;
    const std::string* file = file_;
    // The blocks are laid out as the body, then one per Catch, then Finally if there is one. That
    // is why the body is block 0, Catch k is block 1 + k and Finally is the last.
    auto finally = [&]() -> Flow { return s.hasFinally ? exec(s.blocks.back()) : Flow::Normal; };
    Value caught;
    std::exception_ptr pending;
    Flow f = Flow::Normal;
    try {
        f = exec(s.blocks[0]);
    } catch (const RaisedException& e) {
        caught = e.object;
        pending = std::current_exception();
    } catch (const RunError& e) {
        // Errors without an exception class, such as a division by zero or an unknown name, are
        // not for scripts to handle. They run Finally and travel on past each Catch, even one
        // without a type.
        if (e.exceptionClass.empty()) {
            finally();
            throw;
        }
        // The exception is kept so that it can be thrown again unchanged if no Catch fits. The
        // handler itself runs after the C++ catch has ended, with a script object made from the
        // error's class and text.
        pending = std::current_exception();
        caught = exceptionObject(e.exceptionClass, e.what());
    } catch (...) {
        finally();
        throw;
    }
    if (pending) {
        frame_ = frame;
        file_ = file;
        size_t k = 0;
        while (k < s.catches.size() && !s.catches[k].type.empty() && !isA(caught, s.catches[k].type)) ++k;
        // The clauses are tried in their written order, and one without a type takes everything,
        // so a general Catch placed first hides those after it. With no match, Finally runs before
        // the error goes on.
        if (k == s.catches.size()) {
            finally();
            std::rethrow_exception(pending);
        }
        const CatchClause& c = s.catches[k];
        if (!c.name.empty()) {
            Variable var;
            var.type = c.type.empty() ? "runtimeexception" : TypeKey(c.type);
            var.value = caught;
            (*frame_)[Lower(c.name)] = std::move(var);
        }
        try {
            // An error raised inside a Catch is not offered to the other clauses of the same Try.
            // Finally still runs, and then the new error leaves the statement.
            f = exec(s.blocks[1 + k]);
        } catch (...) {
            finally();
            throw;
        }
    }
    Flow g = finally();
    // A Return, Exit, Continue or GoTo in Finally takes the place of the one from the body or
    // Catch. If Finally ends normally, the earlier Flow carries on.
    return g != Flow::Normal ? g : f;
}

}  // namespace rbs
