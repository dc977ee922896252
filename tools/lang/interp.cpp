// The evaluator: variables, operators, control flow and the language's own
// functions; everything else goes to the Backend.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>

#include "tools/lang/script.h"

namespace rbs {

const char* TypeName(VType t) {
    switch (t) {
        case VType::Nil: return "Nil";
        case VType::Integer: return "Integer";
        case VType::Double: return "Double";
        case VType::Boolean: return "Boolean";
        case VType::Color: return "Color";
        case VType::String: return "String";
        case VType::Object: return "Object";
    }
    return "?";
}

std::string FormatDouble(double d) {
    if (std::isnan(d)) return "NaN";
    if (std::isinf(d)) return d > 0 ? "INF" : "-INF";
    char buf[40];
    for (int precision = 1; precision <= 17; ++precision) {
        std::snprintf(buf, sizeof buf, "%.*g", precision, d);
        if (std::strtod(buf, nullptr) == d) break;
    }
    return buf;
}

std::string Format(const Value& v) {
    switch (v.type) {
        case VType::Nil: return "Nil";
        case VType::Integer: return std::to_string(v.i);
        case VType::Double: return FormatDouble(v.d);
        case VType::Boolean: return v.b ? "True" : "False";
        case VType::Color: {
            char buf[16];
            std::snprintf(buf, sizeof buf, "&c%06X", v.c);
            return buf;
        }
        case VType::String: return v.s;
        case VType::Object: return v.o->describe();
    }
    return "?";
}

bool IsPrimitiveType(const std::string& t) {
    return t == "integer" || t == "double" || t == "boolean" || t == "color" || t == "string";
}

Value Coerce(const Value& v, const std::string& t) {
    auto mismatch = [&]() -> RunError {
        return RunError(std::string("type mismatch: expected ") + t + ", got " + TypeName(v.type));
    };
    if (t == "integer") {
        if (v.type == VType::Integer) return v;
        if (v.type == VType::Double) {
            // Out of range saturates rather than being undefined behaviour.
            if (!(std::fabs(v.d) < 2147483648.0)) return Value::integer(v.d < 0 ? INT32_MIN : INT32_MAX);
            return Value::integer(static_cast<int32_t>(v.d));
        }
        throw mismatch();
    }
    if (t == "double") {
        if (v.isNumber()) return Value::dbl(v.number());
        throw mismatch();
    }
    static const std::pair<const char*, VType> exact[] = {
        {"boolean", VType::Boolean}, {"color", VType::Color}, {"string", VType::String}};
    for (auto& [name, type] : exact)
        if (t == name) {
            if (v.type != type) throw mismatch();
            return v;
        }
    return v;
}

namespace {

int32_t AsInt(const Value& v, const char* what) {
    if (v.type == VType::Integer) return v.i;
    if (v.type == VType::Double) return Coerce(v, "integer").i;
    throw RunError(std::string(what) + " expects a number, got " + TypeName(v.type));
}
const std::string& AsStr(const Value& v, const char* what) {
    if (v.type != VType::String) throw RunError(std::string(what) + " expects a String, got " + TypeName(v.type));
    return v.s;
}
void Arity(const std::vector<Arg>& args, size_t n, const char* name) {
    if (args.size() != n)
        throw RunError(std::string("wrong number of arguments for ") + name + ": expected " + std::to_string(n) +
                       ", got " + std::to_string(args.size()));
}

using BuiltinFn = Value (*)(std::vector<Arg>&);
struct Builtin {
    const char* name;   // lower case
    size_t minArgs, maxArgs;
    BuiltinFn fn;
};

int Channel(const Value& v) {
    int32_t x = AsInt(v, "RGB");
    return x < 0 ? 0 : x > 255 ? 255 : x;
}

const Builtin kBuiltins[] = {
    {"rgb", 3, 3, [](std::vector<Arg>& a) {
         return Value::color(static_cast<uint32_t>(Channel(a[0].value) << 16 | Channel(a[1].value) << 8 |
                                                   Channel(a[2].value)));
     }},
    {"len", 1, 1, [](std::vector<Arg>& a) { return Value::integer(static_cast<int32_t>(AsStr(a[0].value, "Len").size())); }},
    {"lenb", 1, 1, [](std::vector<Arg>& a) { return Value::integer(static_cast<int32_t>(AsStr(a[0].value, "LenB").size())); }},
    {"midb", 2, 3, [](std::vector<Arg>& a) {
         const std::string& s = AsStr(a[0].value, "MidB");
         int64_t start = AsInt(a[1].value, "MidB");
         int64_t count = a.size() == 3 ? AsInt(a[2].value, "MidB") : static_cast<int64_t>(s.size());
         if (start < 1 || count < 0 || start > static_cast<int64_t>(s.size())) return Value::string("");
         return Value::string(s.substr(static_cast<size_t>(start - 1), static_cast<size_t>(count)));
     }},
    {"ascb", 1, 1, [](std::vector<Arg>& a) {
         const std::string& s = AsStr(a[0].value, "AscB");
         return Value::integer(s.empty() ? 0 : static_cast<unsigned char>(s[0]));
     }},
    {"chrb", 1, 1, [](std::vector<Arg>& a) {
         return Value::string(std::string(1, static_cast<char>(AsInt(a[0].value, "ChrB") & 0xFF)));
     }},
    {"hex", 1, 1, [](std::vector<Arg>& a) {
         char buf[16];
         std::snprintf(buf, sizeof buf, "%X", static_cast<uint32_t>(AsInt(a[0].value, "Hex")));
         return Value::string(buf);
     }},
    {"str", 1, 1, [](std::vector<Arg>& a) {
         const Value& v = a[0].value;
         if (v.type == VType::String || v.type == VType::Object) throw RunError("Str expects a number");
         return Value::string(Format(v));
     }},
};

bool Truth(const Value& v) {
    if (v.type != VType::Boolean) throw RunError(std::string("expected a Boolean condition, got ") + TypeName(v.type));
    return v.b;
}

// Integer arithmetic wraps at 32 bits, as REALbasic's Integer does.
int32_t Wrap(int64_t x) { return static_cast<int32_t>(static_cast<uint32_t>(x)); }

Value Arithmetic(const std::string& op, const Value& a, const Value& b) {
    if (op == "+" && a.type == VType::String && b.type == VType::String) return Value::string(a.s + b.s);
    if (!a.isNumber() || !b.isNumber())
        throw RunError("operator " + op + " cannot combine " + TypeName(a.type) + " and " + TypeName(b.type));
    bool ints = a.type == VType::Integer && b.type == VType::Integer;
    if (op == "\\" || op == "mod") {
        int32_t x = AsInt(a, "\\"), y = AsInt(b, "\\");
        if (y == 0) throw RunError("division by zero");
        if (x == INT32_MIN && y == -1) return Value::integer(op == "mod" ? 0 : INT32_MIN);
        return Value::integer(op == "mod" ? x % y : x / y);
    }
    if (op == "/") return Value::dbl(a.number() / b.number());
    if (ints) {
        int64_t x = a.i, y = b.i;
        return Value::integer(Wrap(op == "+" ? x + y : op == "-" ? x - y : x * y));
    }
    double x = a.number(), y = b.number();
    return Value::dbl(op == "+" ? x + y : op == "-" ? x - y : x * y);
}

// -1, 0, 1; or throws when the two cannot be ordered.
int Order(const Value& a, const Value& b, bool equalityOnly) {
    if (a.isNumber() && b.isNumber()) return a.number() < b.number() ? -1 : a.number() > b.number() ? 1 : 0;
    if (a.type == VType::String && b.type == VType::String) {
        int c = Lower(a.s).compare(Lower(b.s));   // REALbasic compares text without case
        return c < 0 ? -1 : c > 0;
    }
    if (equalityOnly) {
        bool aObj = a.type == VType::Object || a.type == VType::Nil;
        bool bObj = b.type == VType::Object || b.type == VType::Nil;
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

Value Compare(const std::string& op, const Value& a, const Value& b) {
    bool eq = op == "=" || op == "<>";
    int c = Order(a, b, eq);
    bool r = op == "=" ? c == 0 : op == "<>" ? c != 0 : op == "<" ? c < 0 : op == ">" ? c > 0 : op == "<=" ? c <= 0 : c >= 0;
    return Value::boolean(r);
}

}  // namespace

bool CallBuiltin(const std::string& name, std::vector<Arg>& args, Value* result) {
    for (const Builtin& b : kBuiltins) {
        if (name != b.name) continue;
        if (args.size() < b.minArgs || args.size() > b.maxArgs)
            Arity(args, args.size() < b.minArgs ? b.minArgs : b.maxArgs, b.name);
        *result = b.fn(args);
        return true;
    }
    return false;
}

// ---- the interpreter

void Interpreter::run(const Program& program) {
    try {
        exec(program.statements);
    } catch (const RunError& e) {
        int l = line_;
        line_ = 0;
        throw ScriptError(l, 0, e.what());
    }
    line_ = 0;
}

const Value* Interpreter::variable(const std::string& name) const {
    auto it = vars_.find(Lower(name));
    return it == vars_.end() ? nullptr : &it->second.value;
}

Interpreter::Variable* Interpreter::find(const std::string& name) {
    auto it = vars_.find(Lower(name));
    return it == vars_.end() ? nullptr : &it->second;
}

void Interpreter::exec(const Block& b) {
    for (const StmtPtr& s : b) exec(*s);
}

void Interpreter::exec(const Stmt& s) {
    line_ = s.line;
    switch (s.kind) {
        case StmtKind::Dim: execDim(s); break;
        case StmtKind::Assign: assign(*s.target, eval(*s.value)); break;
        case StmtKind::Call: eval(*s.target); break;
        case StmtKind::Print: {
            std::string text;
            for (size_t k = 0; k < s.exprs.size(); ++k) text += (k ? " " : "") + Format(eval(*s.exprs[k]));
            out_ << text << "\n";
            break;
        }
        case StmtKind::If:
            for (size_t k = 0; k < s.blocks.size(); ++k) {
                line_ = s.line;
                if (k == s.exprs.size() || Truth(eval(*s.exprs[k]))) {
                    exec(s.blocks[k]);
                    break;
                }
            }
            break;
        case StmtKind::For: execFor(s); break;
        case StmtKind::While:
            while ((line_ = s.line, Truth(eval(*s.value)))) exec(s.blocks[0]);
            break;
    }
}

Value Interpreter::defaultFor(const std::string& type, const std::string& name) {
    static const std::pair<const char*, Value> defaults[] = {
        {"integer", Value::integer(0)}, {"double", Value::dbl(0)}, {"boolean", Value::boolean(false)},
        {"color", Value::color(0)},     {"string", Value::string("")}};
    for (auto& [t, v] : defaults) if (type == t) return v;
    if (!backend_.knowsType(type)) throw RunError("unknown type " + name);
    return Value::nil();
}

void Interpreter::execDim(const Stmt& s) {
    std::string type = Lower(s.typeName);
    for (const std::string& name : s.names) {
        Variable var{type, defaultFor(type, s.typeName)};
        if (s.isNew) var.value = backend_.newInstance(s.typeName);
        if (s.value) store(var, name, eval(*s.value));
        vars_[Lower(name)] = std::move(var);
    }
}

void Interpreter::store(Variable& var, const std::string& name, Value v) {
    if (IsPrimitiveType(var.type)) {
        var.value = Coerce(v, var.type);
        return;
    }
    if (v.type != VType::Nil && (v.type != VType::Object || !backend_.isA(v, var.type)))
        throw RunError("type mismatch: " + name + " is " + var.type + ", got " +
                       (v.type == VType::Object ? v.o->className() : TypeName(v.type)));
    var.value = std::move(v);
}

void Interpreter::execFor(const Stmt& s) {
    const std::string& name = s.names[0];
    if (!s.typeName.empty()) vars_[Lower(name)] = Variable{Lower(s.typeName), defaultFor(Lower(s.typeName), s.typeName)};
    Variable* var = find(name);
    if (!var) throw RunError("unknown name " + name);
    if (var->type != "integer" && var->type != "double") throw RunError("loop variable " + name + " must be a number");
    Value start = eval(*s.value), end = eval(*s.target);
    Value step = s.step ? eval(*s.step) : Value::integer(1);
    if (!end.isNumber() || !step.isNumber()) throw RunError("For expects numbers");
    if (s.downTo) step = Arithmetic("-", Value::integer(0), step);
    if (step.number() == 0) throw RunError("For with a step of 0");
    store(*var, name, start);
    for (;;) {
        var = find(name);
        double at = var->value.number();
        if (step.number() > 0 ? at > end.number() : at < end.number()) break;
        exec(s.blocks[0]);
        line_ = s.line;
        var = find(name);
        store(*var, name, Arithmetic("+", var->value, step));
    }
}

void Interpreter::assign(const Expr& target, Value v) {
    if (target.kind == ExprKind::Name) {
        Variable* var = find(target.name);
        if (!var) throw RunError("unknown name " + target.name);
        store(*var, target.name, std::move(v));
        return;
    }
    std::vector<Arg> args;
    const Expr* member = &target;
    if (target.kind == ExprKind::Call) {
        member = target.object.get();
        args = evalArgs(target.args);
    }
    if (member->kind != ExprKind::Member) throw RunError("cannot assign to this expression");
    Value self = eval(*member->object);
    if (self.type == VType::Nil) throw RunError("member " + member->name + " of Nil");
    if (self.type != VType::Object) throw RunError(std::string("cannot assign ") + member->name + " of a " + TypeName(self.type));
    backend_.setMember(self, member->name, args, v);
}

std::vector<Arg> Interpreter::evalArgs(const std::vector<ExprPtr>& exprs) {
    std::vector<Arg> args;
    for (const ExprPtr& e : exprs) {
        Arg a;
        a.value = eval(*e);
        a.isVariable = e->kind == ExprKind::Name && find(e->name) != nullptr;
        args.push_back(std::move(a));
    }
    return args;
}

void Interpreter::writeBack(const std::vector<ExprPtr>& exprs, std::vector<Arg>& args) {
    for (size_t k = 0; k < args.size(); ++k)
        if (args[k].written) store(*find(exprs[k]->name), exprs[k]->name, std::move(args[k].value));
}

Value Interpreter::eval(const Expr& e) {
    switch (e.kind) {
        case ExprKind::Literal: return e.literal;
        case ExprKind::Name: return evalName(e);
        case ExprKind::Call: return evalCall(e);
        case ExprKind::Member: {
            Value self = eval(*e.object);
            if (self.type == VType::Color) {
                std::string m = Lower(e.name);
                int shift = m == "red" ? 16 : m == "green" ? 8 : m == "blue" ? 0 : -1;
                if (shift < 0) throw RunError("unknown member " + e.name + " of Color");
                return Value::integer(static_cast<int32_t>(self.c >> shift & 0xFF));
            }
            if (self.type == VType::Nil) throw RunError("member " + e.name + " of Nil");
            if (self.type != VType::Object) throw RunError("unknown member " + e.name + " of " + TypeName(self.type));
            std::vector<Arg> none;
            return backend_.getMember(self, e.name, none, false);
        }
        case ExprKind::Unary: {
            Value v = eval(*e.object);
            if (e.name == "not") return Value::boolean(!Truth(v));
            if (v.type == VType::Integer) return Value::integer(Wrap(-static_cast<int64_t>(v.i)));
            if (v.type == VType::Double) return Value::dbl(-v.d);
            throw RunError(std::string("cannot negate a ") + TypeName(v.type));
        }
        case ExprKind::Binary: return evalBinary(e);
        case ExprKind::New: return backend_.newInstance(e.name);
    }
    return Value::nil();
}

Value Interpreter::evalName(const Expr& e) {
    if (Variable* var = find(e.name)) return var->value;
    std::vector<Arg> none;
    Value result;
    if (CallBuiltin(Lower(e.name), none, &result)) return result;
    if (backend_.hasFunction(e.name)) return backend_.callFunction(e.name, none);
    throw RunError("unknown name " + e.name);
}

Value Interpreter::evalCall(const Expr& e) {
    const Expr& callee = *e.object;
    if (callee.kind == ExprKind::Name) {
        if (find(callee.name)) throw RunError(callee.name + " is a variable, not a function");
        std::vector<Arg> args = evalArgs(e.args);
        Value result;
        if (CallBuiltin(Lower(callee.name), args, &result)) return result;
        if (!backend_.hasFunction(callee.name)) throw RunError("unknown name " + callee.name);
        result = backend_.callFunction(callee.name, args);
        writeBack(e.args, args);
        return result;
    }
    Value self = eval(*callee.object);
    if (self.type == VType::Nil) throw RunError("member " + callee.name + " of Nil");
    if (self.type != VType::Object) throw RunError("unknown member " + callee.name + " of " + TypeName(self.type));
    std::vector<Arg> args = evalArgs(e.args);
    Value result = backend_.getMember(self, callee.name, args, true);
    writeBack(e.args, args);
    return result;
}

Value Interpreter::evalBinary(const Expr& e) {
    const std::string& op = e.name;
    if (op == "and" || op == "or") {
        // Short-circuit, as REALbasic evaluates And and Or.
        bool left = Truth(eval(*e.object));
        if (op == "and" ? !left : left) return Value::boolean(left);
        return Value::boolean(Truth(eval(*e.right)));
    }
    Value a = eval(*e.object), b = eval(*e.right);
    if (op == "=" || op == "<>" || op == "<" || op == ">" || op == "<=" || op == ">=") return Compare(op, a, b);
    return Arithmetic(op, a, b);
}

}  // namespace rbs
