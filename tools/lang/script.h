// A small interpreter of a REALbasic subset.  The language core knows values,
// operators, variables, arrays, procedures and control flow; everything a
// plugin or the host offers (pictures, MemoryBlocks, classes, registered
// methods) is reached through the Backend interface, so the core can be tested
// on its own.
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

// ---- errors: every error carries the line and column where it happened.
struct ScriptError : std::runtime_error {
    ScriptError(int line, int column, const std::string& what);
    int line, column;  // column 0: not known
    std::string file;  // the definition file it happened in; empty: the script
    std::string message;  // what, without the place
};
// Thrown by the evaluator and backends without a position; the interpreter
// adds the line and column of the expression that was being evaluated.
// `exceptionClass` names the runtime exception a Try may catch it as
// (OutOfBoundsException, NilObjectException, ...); empty: not catchable.
struct RunError : std::runtime_error {
    using std::runtime_error::runtime_error;
    RunError(const std::string& what, const char* exceptionClass)
        : std::runtime_error(what), exceptionClass(exceptionClass) {}
    std::string exceptionClass;
};

// ---- values
class HostObject {
public:
    virtual ~HostObject() = default;
    virtual std::string className() const = 0;  // "Picture", "MemoryBlock", a plugin class
    virtual std::string describe() const { return className(); }
    virtual const void* identity() const = 0;  // the host handle
};
using ObjectPtr = std::shared_ptr<HostObject>;

// Int64: the 64-bit integers (Int64, UInt64, and UInt32 which does not fit an Integer).
enum class VType { Nil, Integer, Double, Boolean, Color, String, Object, Array, Int64 };

struct ArrayData;
using ArrayPtr = std::shared_ptr<ArrayData>;

struct Value {
    VType type = VType::Nil;
    int32_t i = 0;  // Integer
    double d = 0;  // Double
    bool b = false;  // Boolean
    uint32_t c = 0;  // Color, 0x00RRGGBB
    std::string s;  // String bytes
    ObjectPtr o;  // Object (never null when type is Object)
    ArrayPtr a;  // Array (never null when type is Array); shared, as REALbasic arrays are
    int64_t l = 0;  // Int64
    bool u = false;  // Int64: the bits of l read unsigned (UInt64)

    static Value nil() { return {}; }
    static Value integer(int32_t v) {
        Value x;
        x.type = VType::Integer;
        x.i = v;
        return x;
    }
    static Value dbl(double v) {
        Value x;
        x.type = VType::Double;
        x.d = v;
        return x;
    }
    static Value boolean(bool v) {
        Value x;
        x.type = VType::Boolean;
        x.b = v;
        return x;
    }
    static Value color(uint32_t v) {
        Value x;
        x.type = VType::Color;
        x.c = v & 0xFFFFFF;
        return x;
    }
    static Value string(std::string v) {
        Value x;
        x.type = VType::String;
        x.s = std::move(v);
        return x;
    }
    static Value object(ObjectPtr p) {
        if (!p) return nil();
        Value x;
        x.type = VType::Object;
        x.o = std::move(p);
        return x;
    }
    static Value array(ArrayPtr p) {
        Value x;
        x.type = VType::Array;
        x.a = std::move(p);
        return x;
    }
    static Value int64(int64_t v, bool isUnsigned = false) {
        Value x;
        x.type = VType::Int64;
        x.l = v;
        x.u = isUnsigned;
        return x;
    }
    bool isInteger() const { return type == VType::Integer || type == VType::Int64; }
    bool isNumber() const { return isInteger() || type == VType::Double; }
    double number() const {
        if (type == VType::Int64) return u ? static_cast<double>(static_cast<uint64_t>(l)) : static_cast<double>(l);
        return type == VType::Integer ? i : d;
    }
    int64_t whole() const { return type == VType::Int64 ? l : i; }  // an integer's value, as 64 bits
};

// An array: element type (lower case), upper bound of each dimension (-1:
// empty), elements row by row.
struct ArrayData {
    std::string elementType;
    std::vector<int32_t> bounds;
    std::vector<Value> items;
};

// How Print, Str and CStr write a value (a Double by StrDouble).
std::string Format(const Value& v);
// Str of a Double, as REALbasic documents it: seven decimal places.
std::string StrDouble(double d);
// The shortest decimal text that reads back to the same double, in plain
// notation unless the exponent form is shorter.
std::string FormatDouble(double d);
const char* TypeName(VType t);
// "; did you mean X?" when exactly one candidate is close to name, else "".
std::string DidYouMean(const std::string& name, const std::vector<std::string>& candidates);

// An argument as a call sees it: its value, and whether the expression was a
// plain variable (so a byref parameter may write back into `value`, then
// setting `written`).
struct Arg {
    Value value;
    bool isVariable = false;
    std::string variable;  // the variable's name in lower case, when isVariable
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
    // New ClassName(args); without arguments, newInstance.
    virtual Value newObject(const std::string& className, std::vector<Arg>& args) {
        if (!args.empty()) throw RunError("New " + className + " takes no arguments");
        return newInstance(className);
    }
    virtual bool hasFunction(const std::string& name) = 0;
    virtual Value callFunction(const std::string& name, std::vector<Arg>& args) = 0;
    // self.name(args); `called` tells whether parentheses were written.
    virtual Value getMember(const Value& self, const std::string& name, std::vector<Arg>& args, bool called) = 0;
    // self.name(args) = value, or self.name = value.
    virtual void setMember(const Value& self, const std::string& name, std::vector<Arg>& args, const Value& value) = 0;
    // A value assigned to a variable of `type` that the backend converts
    // (a String into a MemoryBlock and back); false: not one of those.
    virtual bool convertTo(const std::string& type, const Value& v, Value* out) {
        (void)type, (void)v, (void)out;
        return false;
    }
    // Names for "did you mean": global functions, and types.
    virtual std::vector<std::string> functionNames() { return {}; }
    virtual std::vector<std::string> typeNames() { return {}; }
};

// The language's own classes (Dictionary, Date, Random, BinaryStream) in front of a
// backend, which answers everything else.
class NativeBackend : public Backend {
public:
    explicit NativeBackend(Backend& inner) : inner_(inner) {}
    bool knowsType(const std::string& name) override;
    bool isA(const Value& v, const std::string& type) override;
    Value newInstance(const std::string& className) override;
    Value newObject(const std::string& className, std::vector<Arg>& args) override;
    bool hasFunction(const std::string& name) override { return inner_.hasFunction(name); }
    Value callFunction(const std::string& name, std::vector<Arg>& args) override {
        return inner_.callFunction(name, args);
    }
    Value getMember(const Value& self, const std::string& name, std::vector<Arg>& args, bool called) override;
    void setMember(const Value& self, const std::string& name, std::vector<Arg>& args, const Value& value) override;
    bool convertTo(const std::string& type, const Value& v, Value* out) override {
        return inner_.convertTo(type, v, out);
    }
    std::vector<std::string> functionNames() override { return inner_.functionNames(); }
    std::vector<std::string> typeNames() override;

private:
    Value newStream(std::vector<Arg>& args);
    Backend& inner_;
};

// ---- the syntax tree.  Nodes are freed without recursion, however long a
// chain of operators or members the script wrote.
struct Expr;
using ExprPtr = std::unique_ptr<Expr>;
enum class ExprKind { Literal, Name, Member, Call, Unary, Binary, New };
struct Expr {
    ExprKind kind;
    int line = 0, column = 0;
    Value literal;  // Literal
    std::string name;  // Name, New (class), Member (member name), Unary/Binary (operator, lower case)
    ExprPtr object;  // Member: the object; Call: the callee; Unary/Binary: left
    ExprPtr right;  // Binary
    std::vector<ExprPtr> args;  // Call, New
    bool parens = false;  // Call, New: written with parentheses
    ~Expr();
};

struct Stmt;
using StmtPtr = std::unique_ptr<Stmt>;
using Block = std::vector<StmtPtr>;
enum class StmtKind {
    Dim,
    Assign,
    Call,
    Print,
    If,
    For,
    While,
    Do,
    Select,
    Exit,
    Return,
    Const,
    Redim,
    Static,
    Raise,
    Try,
    ForEach,
    Continue,
    GoTo,
    Label
};

// One test of a Case line: a value, a range (value To right), or Is op value.
struct CaseTest {
    enum Kind { Equal, Range, Is } kind = Equal;
    std::string op;  // Is
    ExprPtr value, right;
};
struct CaseClause {
    std::vector<CaseTest> tests;  // empty: Case Else
    int line = 0;
};

// A name in a Dim or Redim: scalar, or an array with its upper bounds
// (none written: an empty one-dimensional array).
// Catch [name [As Type]] in a Try, or a method's Exception block.
struct CatchClause {
    std::string name, type;  // type empty: every exception
    int line = 0;
};

struct DimName {
    std::string name;
    bool isArray = false;
    std::vector<ExprPtr> bounds;
    int column = 0;
};

struct Stmt {
    StmtKind kind;
    int line = 0, column = 0;
    // Dim, Redim, Const
    std::vector<DimName> dims;
    std::string typeName;
    bool isNew = false;
    std::vector<ExprPtr> newArgs;
    // Dim initialiser, Assign value, For start, While/Do condition at the top,
    // Select subject, Return value, Const value
    ExprPtr value;
    // Assign target, Call expression, For end, Do condition at the bottom
    ExprPtr target;
    ExprPtr step;  // For
    bool downTo = false;  // For
    bool topUntil = false, bottomUntil = false;  // Do
    std::string counter;  // For: counter; Exit: the counter named after Exit For
    std::string exitWhat;  // Exit: "for", "do", "while", "sub", "function", "" (innermost loop)
    std::vector<ExprPtr> exprs;  // Print; If conditions
    std::vector<CaseClause> cases;  // Select
    std::vector<Block> blocks;  // If branches (one per condition, then Else); loop body; cases;
        // Try: the body, one per Catch, then Finally
    std::vector<CatchClause> catches;  // Try
    bool hasFinally = false;  // Try
    std::vector<StmtPtr> group;  // Dim a As X, b As Y: the declarations after the first
};

struct Param {
    std::string name, type;  // type lower case
    bool byRef = false, isArray = false;
    int dimensions = 1;  // an array parameter: a() 1, a(,) 2
    bool paramArray = false, optional = false, assigns = false, extends = false;
    ExprPtr defaultValue;
};
struct ClassDef;
struct Procedure {
    std::string name;
    bool isFunction = false;
    std::vector<Param> params;
    std::string resultType;  // lower case; "" for a Sub
    bool resultArray = false;
    Block body;
    int line = 0;
    bool shared = false;  // a class's Shared method
    const ClassDef* owner = nullptr;  // the class or module that defines it
    std::string file;  // the definition file it came from; empty: the script
    // A definition file's method whose body does not parse: the error, raised
    // when the method is called (line 0: the body is sound).
    int brokenLine = 0, brokenColumn = 0;
    std::string brokenBody;
};

// A property of a class or module: a variable each instance (or, Shared,
// the class) holds.
struct PropertyDef {
    DimName dim;
    std::string type;  // lower case
    bool shared = false;
    ExprPtr value;  // initial value
    const Expr* initial = nullptr;  // the initial value, also when another property of its line owns it
    int line = 0;
};

// A Class, Module, Interface or Enum.  Methods overload by signature; an
// Enum's members are its constants.
struct ClassDef {
    enum Kind { Class, Module, Interface, Enum } kind = Class;
    std::string enumType = "integer";  // Enum: the type of its members
    std::string name, parent;  // parent: Inherits
    std::vector<std::string> interfaces;  // Implements
    std::vector<PropertyDef> properties;
    Block constants;
    std::map<std::string, std::vector<Procedure>> methods;  // by lower-case name
    int line = 0;
};

struct Program {
    Block statements;
    std::map<std::string, std::vector<Procedure>> procedures;  // by lower-case name; overloads in order
    std::map<std::string, std::unique_ptr<ClassDef>> classes;  // classes, modules, interfaces by lower-case name
    std::vector<std::string> lines;  // the source, for messages and the gallery
};

// Throws ScriptError on malformed text.
Program Parse(const std::string& source);
// A script with definition files (modules, classes, methods; the IDE's text
// files as saved) loaded first: their members join the script's.
struct SourceFile {
    std::string name, text;
};
Program Parse(const std::string& source, const std::vector<SourceFile>& definitions);
// Text as the IDE saves it made plain script: line endings as LF, #tag lines
// and blocks of notes read past, constants as Const lines; lines keep their places.
std::string IdeText(const std::string& source);
// The module, class and interface files a project file (.rbvcp) lists, as
// written there (relative to the project's folder).
std::vector<std::string> ProjectFiles(const std::string& project);

// ---- running
// A variable, parameter, property or constant.  A Static local is an alias
// of the one its method keeps between calls.
struct Variable {
    std::string type;  // lower case
    Value value;
    bool isConst = false;
    bool isArray = false;
    const Stmt* constAt = nullptr;  // the Const statement that made it
    Variable* alias = nullptr;
};
using Frame = std::map<std::string, Variable>;

// An instance of a class the script defines: its properties by lower-case
// name, its own and those it inherits.
struct ScriptObject : HostObject {
    const ClassDef* cls = nullptr;
    Frame fields;
    std::string className() const override;
    const void* identity() const override { return this; }
    ~ScriptObject() override;
};

// A Raise on its way to a Catch.
struct RaisedException {
    Value object;
    int line, column;
};

class Interpreter {
public:
    Interpreter(Backend& backend, std::ostream& out) : natives_(backend), backend_(natives_), out_(out) {}
    // Runs the program; throws ScriptError (with line and column) on the first error.
    void run(const Program& program);
    // The line of the statement being run (0 when idle).
    int currentLine() const { return line_; }
    int currentColumn() const { return column_; }
    // Drops every variable, releasing the objects they hold.
    void clear() {
        main_.clear();
        globals_.clear();
        shared_.clear();
        statics_.clear();
        self_ = Value::nil();
    }
    const Value* variable(const std::string& name) const;

private:
    enum class Flow { Normal, Exit, Return, Continue, GoTo };
    using Overloads = std::vector<const Procedure*>;

    Flow exec(const Block& b);
    Flow exec(const Stmt& s);
    void execDim(const Stmt& s);
    void execStatic(const Stmt& s);
    void execRedim(const Stmt& s);
    Flow execFor(const Stmt& s);
    Flow execForEach(const Stmt& s);
    Flow execDo(const Stmt& s);
    Flow execSelect(const Stmt& s);
    Flow execTry(const Stmt& s);
    bool loopEnds(Flow f, const char* kind, const std::string& counter);
    void assign(const Expr& target, Value v);
    Value convert(const std::string& type, bool isArray, Value v, const std::string& name);
    Value eval(const Expr& e);
    Value evalName(const Expr& e);
    Value evalChain(const Expr& e);
    const Expr* ModuleMember(const Expr* root, const std::vector<const Expr*>& steps);
    Value evalStep(const Expr& e, Value self, bool hasSelf);
    Value evalBinary(const Expr& e);
    Value callProcedure(const Procedure& p, const Expr* site, std::vector<Arg>& args, const Value* self = nullptr);
    Value arrayMember(const Value& self, const std::string& name, std::vector<Arg>& args);
    Value& element(ArrayData& a, const std::vector<Arg>& index);
    std::vector<Arg> evalArgs(const std::vector<ExprPtr>& args);
    void writeBack(const std::vector<ExprPtr>& exprs, std::vector<Arg>& args);
    Variable* find(const std::string& name);
    bool isLvalue(const Expr& e);
    Value defaultFor(const std::string& type, const std::string& name);
    Value newArray(const std::string& type, const std::vector<int32_t>& bounds, const std::string& name);
    [[noreturn]] void unknownName(const std::string& name);
    void at(const Expr& e) {
        line_ = e.line;
        column_ = e.column;
    }

    NativeBackend natives_;
    // classes and modules (classes.cpp)
    void loadClasses(const Program& program);
    Variable propertyVariable(const PropertyDef& prop);
    const ClassDef* classNamed(const std::string& name) const;
    const ClassDef* parentOf(const ClassDef* c) const;
    bool inherits(const ClassDef* c, const std::string& type) const;
    bool knowsType(const std::string& type);
    bool isA(const Value& v, const std::string& type);
    Value newObject(const std::string& className, std::vector<Arg>& args);
    Value exceptionObject(const std::string& className, const std::string& message);
    const Procedure* pick(const Overloads& candidates, const std::vector<Arg>& args, const std::string& name,
                          bool required);
    Overloads methodsOf(const ClassDef* c, const std::string& name, bool sharedOnly) const;
    const Overloads* globalProcedures(const std::string& name) const;
    bool callByName(const std::string& name, const Expr* site, const std::vector<ExprPtr>& argExprs, Value* result);
    bool objectMember(const Value& self, const Expr& e, const std::vector<ExprPtr>& argExprs, bool called,
                      const ClassDef* from, Value* result);
    bool typeMember(const ClassDef* c, const Expr& e, const std::vector<ExprPtr>& argExprs, Value* result);
    bool extensionCall(const Value& self, const Expr& e, const std::vector<ExprPtr>& argExprs, Value* result);
    bool assignMember(const Value& self, const std::string& name, std::vector<Arg>& args, const Value& v);
    bool assignTypeMember(const ClassDef* c, const std::string& name, std::vector<Arg>& args, const Value& v);
    Frame& sharedOf(const ClassDef* c);
    Variable* sharedVariable(const ClassDef* c, const std::string& key);
    const std::string& valueType(const std::string& type) const;  // an Enum's member type; else type
    bool operatorCall(const std::string& op, const Value& a, const Value& b, Value* result);
    Value subscript(const Value& object, std::vector<Arg>& args, const Value* store);
    bool weakRefMember(const Value& self, const std::string& name, bool called, Value* result);
    bool matches(const Value& v, const Param& p);

    Backend& backend_;
    std::ostream& out_;
    const Program* program_ = nullptr;
    Frame main_;  // the script's own variables
    Frame globals_;  // constants of the script and the modules' properties, seen everywhere
    Frame* frame_ = &main_;  // the variables of the procedure running now
    int line_ = 0, column_ = 0;
    int callDepth_ = 0;
    const char* stackBase_ = nullptr;
    const std::string* file_ = nullptr;  // the definition file of the method running now
    std::string exitWhat_, exitCounter_;
    Value returnValue_;
    Value self_;  // Me in the method running now
    const ClassDef* class_ = nullptr;  // the class or module of the method running now
    std::map<std::string, const ClassDef*> classes_;
    std::map<std::string, Overloads> procedures_;  // the script's and the modules' methods
    std::map<std::string, Overloads> extensions_;  // methods whose first parameter Extends
    std::map<const ClassDef*, Frame> shared_;  // Shared properties and class constants
    std::map<std::pair<const Stmt*, std::string>, Variable> statics_;
};

// The language's own functions (RGB, Len, Mid, Format, ...); false when `name` is not one.
bool CallBuiltin(const std::string& lowerName, std::vector<Arg>& args, Value* result);
std::vector<std::string> BuiltinNames();
// Whether a lower-case name ("len", "bitwise.bitand", "endofline.windows") is one.
bool IsBuiltin(const std::string& lowerName);
// s.Len, s.Mid(2), s.InStr("x"): the String functions called on a String.
Value StringMethod(const Value& self, const std::string& name, std::vector<Arg>& args);
// Pop, Sort and Shuffle of an array; false when `lowerName` is none of them.
bool ArrayMethod(ArrayData& a, const std::string& lowerName, std::vector<Arg>& args, Value* result);
// Coerces v to a declared primitive type ("integer", "double", ...); throws
// RunError on a mismatch.  Object types are checked by the caller.
Value Coerce(const Value& v, const std::string& lowerType);
bool IsPrimitiveType(const std::string& lowerType);
// Int8 ... UInt64 (lower case): their width in bits and whether signed; false for other names.
bool SizedInteger(const std::string& lowerType, int* bits, bool* isSigned);
// v as a value of a sized integer type, wrapped to its width.
Value WrapInteger(const Value& v, const std::string& lowerType);
// + - * \ Mod And Or Xor of two integers, at least one Int64; 64 bits, wrapping.
Value IntegerArithmetic(const std::string& op, const Value& a, const Value& b);
// -1, 0, 1 for two integers of any width.
int IntegerOrder(const Value& a, const Value& b);
// A type name as the interpreter keeps it: lower case, Single as Double.
std::string TypeKey(const std::string& name);
std::string Lower(std::string s);
// Text compared as REALbasic compares it: each character's case folded.
int CompareText(const std::string& a, const std::string& b);
// A String a script builds is at most this long (joining or replacing), so a
// doubling loop ends with an error rather than exhausting memory.
constexpr size_t kMaxStringBytes = size_t(1) << 28;
// REALbasic's Format(number, pattern).
std::string FormatNumber(double v, const std::string& pattern);

}  // namespace rbs
