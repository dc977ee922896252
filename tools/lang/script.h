// A small interpreter of a REALbasic subset.  The language core knows values,
// operators, variables and control flow; everything a plugin or the host
// offers (pictures, MemoryBlocks, classes, registered methods) is reached
// through the Backend interface, so the core can be tested on its own.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <ostream>
#include <stdexcept>
#include <string>
#include <vector>

namespace rbs {

// ---- errors: a parse error carries line and column, a run error its line.
struct ScriptError : std::runtime_error {
    ScriptError(int line, int column, const std::string& what);
    int line, column;   // column 0: not known
};
// Thrown by the evaluator and backends without a position; the interpreter
// adds the line of the statement that was running.
struct RunError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// ---- values
class HostObject {
public:
    virtual ~HostObject() = default;
    virtual std::string className() const = 0;      // "Picture", "MemoryBlock", a plugin class
    virtual std::string describe() const { return className(); }
    virtual const void* identity() const = 0;        // the host handle
};
using ObjectPtr = std::shared_ptr<HostObject>;

enum class VType { Nil, Integer, Double, Boolean, Color, String, Object };

struct Value {
    VType type = VType::Nil;
    int32_t i = 0;      // Integer
    double d = 0;       // Double
    bool b = false;     // Boolean
    uint32_t c = 0;     // Color, 0x00RRGGBB
    std::string s;      // String bytes
    ObjectPtr o;        // Object (never null when type is Object)

    static Value nil() { return {}; }
    static Value integer(int32_t v) { Value x; x.type = VType::Integer; x.i = v; return x; }
    static Value dbl(double v) { Value x; x.type = VType::Double; x.d = v; return x; }
    static Value boolean(bool v) { Value x; x.type = VType::Boolean; x.b = v; return x; }
    static Value color(uint32_t v) { Value x; x.type = VType::Color; x.c = v & 0xFFFFFF; return x; }
    static Value string(std::string v) { Value x; x.type = VType::String; x.s = std::move(v); return x; }
    static Value object(ObjectPtr p) {
        if (!p) return nil();
        Value x; x.type = VType::Object; x.o = std::move(p); return x;
    }
    bool isNumber() const { return type == VType::Integer || type == VType::Double; }
    double number() const { return type == VType::Integer ? i : d; }
};

// How Print writes a value.
std::string Format(const Value& v);
// The shortest decimal text that reads back to the same double.
std::string FormatDouble(double d);
const char* TypeName(VType t);

// An argument as a call sees it: its value, and whether the expression was a
// plain variable (so a byref parameter may write back into `value`, then
// setting `written`).
struct Arg {
    Value value;
    bool isVariable = false;
    bool written = false;
};

// What the language reaches beyond its own values.  Names arrive as written;
// comparing them is the backend's business (case-insensitively).  Failures are
// thrown as RunError.
class Backend {
public:
    virtual ~Backend() = default;
    // A class or host type usable in Dim (Picture, MemoryBlock, plugin classes).
    virtual bool knowsType(const std::string& name) = 0;
    // Whether an object value may be stored in a variable of that type.
    virtual bool isA(const Value& v, const std::string& type) = 0;
    virtual Value newInstance(const std::string& className) = 0;
    virtual bool hasFunction(const std::string& name) = 0;
    virtual Value callFunction(const std::string& name, std::vector<Arg>& args) = 0;
    // self.name(args); `called` tells whether parentheses were written.
    virtual Value getMember(const Value& self, const std::string& name, std::vector<Arg>& args, bool called) = 0;
    // self.name(args) = value, or self.name = value.
    virtual void setMember(const Value& self, const std::string& name, std::vector<Arg>& args,
                           const Value& value) = 0;
};

// ---- the syntax tree
struct Expr;
using ExprPtr = std::unique_ptr<Expr>;
enum class ExprKind { Literal, Name, Member, Call, Unary, Binary, New };
struct Expr {
    ExprKind kind;
    int line = 0, column = 0;
    Value literal;               // Literal
    std::string name;            // Name, New (class), Member (member name), Unary/Binary (operator, lower case)
    ExprPtr object;              // Member: the object; Call: the callee; Unary/Binary: left
    ExprPtr right;               // Binary
    std::vector<ExprPtr> args;   // Call
};

struct Stmt;
using StmtPtr = std::unique_ptr<Stmt>;
using Block = std::vector<StmtPtr>;
enum class StmtKind { Dim, Assign, Call, Print, If, For, While };
struct Stmt {
    StmtKind kind;
    int line = 0;
    // Dim
    std::vector<std::string> names;
    std::string typeName;
    bool isNew = false;
    // Dim initialiser, Assign value, For start, While condition
    ExprPtr value;
    // Assign target, Call expression, For end
    ExprPtr target;
    ExprPtr step;                          // For
    bool downTo = false;                   // For
    std::vector<ExprPtr> exprs;            // Print; If conditions
    std::vector<Block> blocks;             // If branches (one per condition, then Else); loop body
};

struct Program {
    Block statements;
    std::vector<std::string> lines;   // the source, for messages and the gallery
};

// Throws ScriptError on malformed text.
Program Parse(const std::string& source);

// ---- running
class Interpreter {
public:
    Interpreter(Backend& backend, std::ostream& out) : backend_(backend), out_(out) {}
    // Runs the program; throws ScriptError (with the line) on the first error.
    void run(const Program& program);
    // The line of the statement being run (0 when idle).
    int currentLine() const { return line_; }
    // Drops every variable, releasing the objects they hold.
    void clear() { vars_.clear(); }
    const Value* variable(const std::string& name) const;

private:
    struct Variable {
        std::string type;   // lower case
        Value value;
    };
    void exec(const Block& b);
    void exec(const Stmt& s);
    void execDim(const Stmt& s);
    void execFor(const Stmt& s);
    void assign(const Expr& target, Value v);
    void store(Variable& var, const std::string& name, Value v);
    Value eval(const Expr& e);
    Value evalName(const Expr& e);
    Value evalCall(const Expr& e);
    Value evalBinary(const Expr& e);
    std::vector<Arg> evalArgs(const std::vector<ExprPtr>& args);
    void writeBack(const std::vector<ExprPtr>& exprs, std::vector<Arg>& args);
    Variable* find(const std::string& name);
    Value defaultFor(const std::string& type, const std::string& name);

    Backend& backend_;
    std::ostream& out_;
    std::map<std::string, Variable> vars_;   // by lower-case name
    int line_ = 0;
};

// The language's own functions (RGB, Len, MidB, ...); false when `name` is not one.
bool CallBuiltin(const std::string& lowerName, std::vector<Arg>& args, Value* result);
// Coerces v to a declared primitive type ("integer", "double", ...); throws
// RunError on a mismatch.  Object types are checked by the caller.
Value Coerce(const Value& v, const std::string& lowerType);
bool IsPrimitiveType(const std::string& lowerType);
std::string Lower(std::string s);

}  // namespace rbs
