// The script language on its own: parsing, errors, operators, control flow,
// Print formats, and how calls, byref arguments, properties and assignable
// methods reach a backend (a small one, standing in for a plugin).
#include <gtest/gtest.h>

#include <map>
#include <sstream>

#include "tools/lang/script.h"

namespace {

using rbs::Arg;
using rbs::Value;
using rbs::VType;

// A backend with one class, Counter: property Count (read and written), an
// assignable method Slot(i), a method Add(n) returning the new count, and the
// global functions Twice(x as integer) and Swap(byref a, byref b).
struct Counter : rbs::HostObject {
    int count = 0;
    // Indexing with [] creates a missing slot as 0, so a script that reads Slot(4) before writing
    // it gets 0 and no error.
    std::map<int, double> slots;
    std::string className() const override { return "Counter"; }
    // The address is the object's identity: two Values that share one Counter report the same one,
    // and two Counters alive at the same time report different ones.
    const void* identity() const override { return this; }
};

class FakeBackend : public rbs::Backend {
public:
    // Counters created and not yet deleted: newInstance raises it and the deleter it hands out
    // lowers it. The Lifetime test reads it to see when a script's objects really go.
    int live = 0;
    // Counter passes in any spelling. Gadget is refused, and a script that declares a variable of
    // that type stops with "unknown type Gadget".
    bool knowsType(const std::string& n) override { return rbs::Lower(n) == "counter"; }
    // Dereferences v.o, so v must hold an object.
    bool isA(const Value& v, const std::string& t) override { return rbs::Lower(v.o->className()) == rbs::Lower(t); }
    // The shared_ptr's deleter captures this backend to keep the count, so the backend must
    // outlive each Value made here, including those still held by an interpreter's variables.
    // RunScript and the Lifetime test both declare the backend before the interpreter, so C++
    // destroys it after the interpreter.
    Value newInstance(const std::string& n) override {
        if (!knowsType(n)) throw rbs::RunError("unknown class " + n);
        ++live;
        return Value::object(std::shared_ptr<Counter>(new Counter, [this](Counter* c) {
            --live;
            delete c;
        }));
    }
    // Must accept no name beyond these two, since callFunction takes whatever is not Twice to be
    // Swap.
    bool hasFunction(const std::string& n) override { return rbs::Lower(n) == "twice" || rbs::Lower(n) == "swap"; }
    // The names in their display spelling, as they appear in a suggestion: Print Twise(2) ends in
    // "did you mean Twice?".
    std::vector<std::string> functionNames() override { return {"Twice", "Swap"}; }
    // Each Arg carries a value and two flags: isVariable says whether the script passed something
    // that can be written to, and written is the callee's reply that it has done so. Twice only
    // reads its argument; Swap needs both flags.
    Value callFunction(const std::string& n, std::vector<Arg>& args) override {
        if (rbs::Lower(n) == "twice") {
            if (args.size() != 1) throw rbs::RunError("wrong number of arguments for Twice");
            // Coerce to integer drops the fraction before the doubling, so Twice(2.5) is 2 * 2 = 4
            // and not 5.
            return Value::integer(2 * rbs::Coerce(args[0].value, "integer").i);
        }
        // The arguments are checked before either value moves, so a refused Swap leaves its
        // variables as they were. Swap 1, 2 stops here at the first literal.
        for (Arg& a : args)
            if (!a.isVariable) throw rbs::RunError("byref argument of Swap must be a variable");
        std::swap(args[0].value, args[1].value);
        // The swap has changed only the Args. The written marks ask for the new values to go back
        // into the script's variables, which is why Print a, b shows 2 1 after Swap a, b on 1 and
        // 2.
        args[0].written = args[1].written = true;
        return Value::nil();
    }
    // An unchecked cast: v must hold a Counter, the one class newInstance makes here.
    Counter& self(const Value& v) { return static_cast<Counter&>(*v.o); }
    // Properties and methods are read through this one entry point; args matters only to Add and
    // Slot, and the trailing bool is not used here. args.at(0) throws std::out_of_range when the
    // argument is missing, where args[0] would read past the vector.
    Value getMember(const Value& v, const std::string& n, std::vector<Arg>& args, bool) override {
        std::string m = rbs::Lower(n);
        if (m == "count") return Value::integer(self(v).count);
        // Adds first and returns the sum: with Count at 4, c.Add(3) gives 7 and a later c.count
        // reads 7 too.
        if (m == "add") return Value::integer(self(v).count += args.at(0).value.i);
        if (m == "slot") return Value::dbl(self(v).slots[args.at(0).value.i]);
        // Returning the object itself lets LongChainsRunAndFree string 20000 .Same links together
        // and still reach the one Counter at the end.
        if (m == "same") return v;
        if (m == "explode") throw std::logic_error("a failure of the backend's own");
        // Quotes n and not the lowered m, so the message shows the name as the script spelled it:
        // Missing, not missing.
        throw rbs::RunError("unknown member " + n);
    }
    // In c.Slot(3) = 0.5 the index 3 comes in args and 0.5 in x, so the value is never mixed up
    // with the arguments. Coerce converts x to the stored type, which turns the Integer 1 given to
    // Slot(2) into a Double.
    void setMember(const Value& v, const std::string& n, std::vector<Arg>& args, const Value& x) override {
        std::string m = rbs::Lower(n);
        if (m == "count") self(v).count = rbs::Coerce(x, "integer").i;
        else if (m == "slot") self(v).slots[args.at(0).value.i] = rbs::Coerce(x, "double").d;
        else throw rbs::RunError("unknown member " + n);
    }
};

// Both halves may be filled: a script that fails halfway leaves what it printed in out and the
// reason in error.
struct Outcome {
    std::string out;
    std::string error;
};

// Parses and runs src in a fresh interpreter, so no variable carries over from one script to the
// next. Without a backend argument it uses one of its own that ends with the call; pass one to
// look at its state afterwards.
Outcome RunScript(const std::string& src, FakeBackend* backend = nullptr) {
    // Declared before the interpreter and so destroyed after it: the deleters of Counters left in
    // variables still change this backend's count.
    FakeBackend local;
    FakeBackend& b = backend ? *backend : local;
    std::ostringstream out;
    rbs::Interpreter in(b, out);
    Outcome o;
    try {
        // Parse has to return before run starts, so a parse error leaves out empty even if earlier
        // lines would have printed. An exception that is not a ScriptError is not caught here and
        // fails the test.
        in.run(rbs::Parse(src));
    } catch (const rbs::ScriptError& e) {
        o.error = e.what();
    }
    // Read after the catch, so that output from before an error is kept.
    o.out = out.str();
    return o;
}

// One script and the whole output it must give. Print puts a space between its values and ends the
// line, so each Print in a source adds one line end to expected, a bare Print nothing else.
struct Case {
    const char* source;
    const char* expected;
};

// One test body serves every table of Cases: each INSTANTIATE_TEST_SUITE_P adds a named group to
// it, and that name becomes the prefix to filter by, as in Operators/Prints.*. A new behaviour of
// the language needs a new row, not a new test.
class Prints : public testing::TestWithParam<Case> {};

// The error is compared first, so a script that stops shows its message ahead of the shortened
// output. The source is added to both failures because the row number in the test's name does not
// tell what was run.
TEST_P(Prints, Output) {
    Outcome o = RunScript(GetParam().source);
    EXPECT_EQ(o.error, "") << GetParam().source;
    EXPECT_EQ(o.out, GetParam().expected) << GetParam().source;
}

// RGB clamps each channel to 0..255, so RGB(300, -4, 16) becomes FF, 00, 10, and colours print
// with upper-case digits whatever the source used. &hFFFFFFFF fills all 32 bits and reads as the
// signed number -1. 1/3 divides as Double and prints seven decimals, while 2.0 loses its point. A
// doubled quote inside a string stands for one quote.
INSTANTIATE_TEST_SUITE_P(Formats, Prints,
                         testing::Values(Case{"Print 1, -2, 2147483647", "1 -2 2147483647\n"},
                                         Case{"Print 0.1, 1.5, 2.0, 1e300, 1/3", "0.1 1.5 2 1e+300 0.3333333\n"},
                                         Case{"Print True, False, Nil", "True False Nil\n"},
                                         Case{"Print &c00ff7f, RGB(300, -4, 16)", "&c00FF7F &cFF0010\n"},
                                         Case{"Print \"say \"\"hi\"\"\"", "say \"hi\"\n"},
                                         Case{"Print &hFF, &hFFFFFFFF", "255 -1\n"}, Case{"Print", "\n"}));

INSTANTIATE_TEST_SUITE_P(
    Operators, Prints,
    testing::Values(Case{"Print 7 / 2, 7 \\ 2, -7 \\ 2, 7 Mod 3, -7 Mod 3", "3.5 3 -3 1 -1\n"},
                    Case{"Print 1 + 2 * 3, (1 + 2) * 3, -2 * -3, 2 - 3 - 4", "7 9 6 -5\n"},
                    Case{"Print 2147483647 + 1, 1 + 0.5", "-2147483648 1.5\n"},
                    Case{"Print 10 - 4 Mod 3, 7 \\ 2 * 2", "9 1\n"},  // Mod binds looser than \, and \ looser than *
                    Case{"Print 1 < 2, 2 <= 1, 3 <> 3, 2 >= 2.0, \"abc\" = \"ABC\", \"a\" < \"b\"",
                         "True False False True True True\n"},
                    Case{"Print Not 1 > 2 And 2 > 1, True Or False And False", "True True\n"},
                    Case{"Print &c102030.Red, &c102030.Green, &c102030.Blue", "16 32 48\n"},
                    Case{"Print \"a\" + \"b\", Nil = Nil, &c010203 = RGB(1, 2, 3)", "ab True True\n"}));

INSTANTIATE_TEST_SUITE_P(
    StringFunctions, Prints,
    testing::Values(Case{"Print Len(\"hello\"), LenB(\"\"), MidB(\"hello\", 2, 3), MidB(\"hello\", 4)", "5 0 ell lo\n"},
                    Case{"Print AscB(\"A\"), ChrB(66), Hex(255), Hex(-1), Str(1.25) + Str(3)",
                         "65 B FF FFFFFFFF 1.253\n"},
                    Case{"Print MidB(\"abc\", 9, 1) = \"\", MidB(\"abc\", 0, 2) = \"\"", "True True\n"}));

// Storing into an Integer cuts the fraction, 2.9 to 2. In Dim a, b As Integer = 4 the type and the
// value go to both names. For tests its bound before the first pass, so 1 To 0 runs none, and 10
// To 1 Step -3 stops after 1 because -2 would pass the bound. Next may name the counter or leave
// it out. A comment starts with // or an apostrophe, and keywords and names ignore case.
INSTANTIATE_TEST_SUITE_P(
    Statements, Prints,
    testing::Values(
        Case{"Dim i As Integer = 2.9\nDim d As Double = 3\nPrint i, d", "2 3\n"},
        Case{"dim S as string\nS = \"x\"\nPRINT s + S", "xx\n"}, Case{"Dim a, b As Integer = 4\nPrint a, b", "4 4\n"},
        Case{"Dim s As Integer\nFor i As Integer = 1 To 4\n  s = s + i\nNext i\nPrint s", "10\n"},
        Case{"Dim i As Integer\nFor i = 10 To 1 Step -3\nPrint i\nNext", "10\n7\n4\n1\n"},
        Case{"For i As Integer = 3 DownTo 1\nPrint i\nNext", "3\n2\n1\n"},
        Case{"For i As Integer = 1 To 0\nPrint i\nNext\nPrint \"done\"", "done\n"},
        Case{"Dim n As Integer = 3\nWhile n > 0\nn = n - 1\nWend\nPrint n", "0\n"},
        Case{"Dim x As Integer = 5\nIf x < 3 Then\nPrint 1\nElseIf x < 6 Then\nPrint 2\nElse\nPrint 3\nEnd If", "2\n"},
        Case{"If False Then\nPrint 1\nElse\nPrint 3\nEnd If", "3\n"},
        Case{"If 1 = 1 Then Print \"yes\" Else Print \"no\"", "yes\n"},
        Case{"Print 1 // first\nPrint 2 ' second\n' whole line\n\n", "1\n2\n"},
        Case{"Print Twice(21), Twice(2.5)", "42 4\n"}));

// A variable of a class holds a reference: after Dim d As Counter = c, setting d.Count to 9 shows
// as 9 through c, and c = d is True. Declared without New it is Nil until assigned. Printing an
// object shows its class name. The last row checks that Swap writes back in both call forms, so
// the second Swap restores 1 2.
INSTANTIATE_TEST_SUITE_P(
    Objects, Prints,
    testing::Values(
        Case{"Dim c As New Counter\nc.Count = 4\nPrint c.Count, c.Add(3), c.count", "4 7 7\n"},
        Case{"Dim c As New Counter\nc.Slot(2) = 1\nc.Slot(3) = 0.5\nPrint c.Slot(2), c.Slot(3), c.Slot(4)",
             "1 0.5 0\n"},
        Case{"Dim c As Counter\nPrint c\nc = New Counter\nc.Count = 1\nPrint c.Count", "Nil\n1\n"},
        Case{"Dim c As New Counter\nDim d As Counter = c\nd.Count = 9\nPrint c.Count, c = d, c, d = Nil",
             "9 True Counter False\n"},
        Case{"Dim a As Integer = 1\nDim b As Integer = 2\nSwap a, b\nPrint a, b\nCall Swap(a, b)\nPrint a, b",
             "2 1\n1 2\n"}));

// Sub and Function: defined anywhere, called before their definition, with
// or without parentheses, ByVal and ByRef, defaults, recursion, Exit and Return.
INSTANTIATE_TEST_SUITE_P(
    Procedures, Prints,
    testing::Values(
        Case{"Print Twice2(4)\nFunction Twice2(x As Integer) As Integer\nReturn x * 2\nEnd Function", "8\n"},
        Case{"Function Fact(n As Integer) As Integer\nIf n <= 1 Then Return 1\nReturn n * Fact(n - 1)\nEnd Function\n"
             "Print Fact(10)",
             "3628800\n"},
        Case{"Sub Bump(ByRef a As Integer, b As Integer)\na = a + 1\nb = b + 1\nEnd Sub\nDim x, y As Integer = 5\n"
             "Bump x, y\nBump(x, y)\nPrint x, y",
             "7 5\n"},
        Case{"Sub Inc(ByRef n As Integer)\nn = n + 10\nEnd Sub\nDim a(2) As Integer\nInc a(1)\nPrint a(0), a(1)",
             "0 10\n"},
        Case{"Function Seven() As Integer\nReturn 7\nEnd Function\nPrint Seven + Seven()", "14\n"},
        Case{"Sub S(n As Integer)\nIf n > 0 Then Exit Sub\nPrint \"zero\"\nEnd Sub\nS 1\nS 0", "zero\n"},
        Case{"Function F(n As Integer) As String\nFor i As Integer = 1 To 9\nIf i = n Then Exit Function\nNext\n"
             "Return \"none\"\nEnd Function\nPrint \"[\" + F(3) + \"]\", F(20)",
             "[] none\n"},
        Case{"Sub P(i As Integer)\nPrint i\nEnd Sub\nP 2.9\nP -2.9", "2\n-2\n"},
        Case{"Function Add(a As Integer, b As Integer = 10) As Integer\nReturn a + b\nEnd Function\nPrint Add(1), "
             "Add(1, 2)",
             "11 3\n"},
        Case{"Const k = 3\nFunction K3() As Integer\nReturn k * 3\nEnd Function\nPrint K3", "9\n"},
        Case{"Function Half(d As Single) As Double\nReturn d / 2\nEnd Function\nPrint Half(3)", "1.5\n"},
        Case{"Sub Fill(c As Counter)\nc.Count = 5\nEnd Sub\nDim c As New Counter\nFill c\nPrint c.Count", "5\n"}));

// Arrays: one and two dimensions, Ubound, Append, Insert, Remove, IndexOf,
// Redim keeping elements, shared by assignment, as parameters and results.
INSTANTIATE_TEST_SUITE_P(
    Arrays, Prints,
    testing::Values(
        Case{"Dim a(3) As Integer\na(0) = 5\na(3) = 7\nPrint Ubound(a), a(0), a(1), a(3)", "3 5 0 7\n"},
        Case{"Dim g(2, 3) As Integer\nFor i As Integer = 0 To 2\nFor j As Integer = 0 To 3\ng(i, j) = i * 10 + "
             "j\nNext\nNext\n"
             "Print g(2, 3), g(1, 0), Ubound(g, 2), Ubound(g)",
             "23 10 3 2\n"},
        Case{"Dim a() As String\nPrint Ubound(a)\na.Append \"x\"\na.Append \"y\"\nPrint Ubound(a), a(1)\nRedim a(4)\n"
             "Print a.Ubound, a(0), Len(a(4))",
             "-1\n1 y\n4 x 0\n"},
        Case{"Dim a(1) As Integer\nDim b() As Integer\nb = a\nb(0) = 9\nPrint a(0)", "9\n"},
        Case{"Function Squares(n As Integer) As Integer()\nDim r() As Integer\nFor i As Integer = 1 To n\nr.Append i * "
             "i\n"
             "Next\nReturn r\nEnd Function\nSub Show(v() As Integer)\nFor i As Integer = 0 To Ubound(v)\nPrint "
             "v(i)\nNext\n"
             "End Sub\nShow Squares(3)\nDim s() As Integer = Squares(2)\nPrint Ubound(s), s(1)",
             "1\n4\n9\n1 4\n"},
        Case{"Dim a() As Integer\na.Append 1\na.Append 3\na.Insert 1, 2\na.Remove 0\nPrint a(0), a(1), a.IndexOf(3), "
             "a.IndexOf(7)",
             "2 3 1 -1\n"},
        Case{"Dim a(0) As Integer\na(0) = -3.7\nDim s(1) As String\ns(1) = \"b\"\nPrint a(0), s.IndexOf(\"B\")",
             "-3 1\n"},
        Case{"Dim cs(1) As Counter\ncs(1) = New Counter\ncs(1).Count = 4\nPrint cs(0), cs(1).Count", "Nil 4\n"}));

// Select Case, Do ... Loop at either end, Exit in every loop, For bounds.
INSTANTIATE_TEST_SUITE_P(
    Control, Prints,
    testing::Values(
        Case{"For i As Integer = 0 To 6\nSelect Case i\nCase 0\nPrint \"zero\"\nCase 1, 2\nPrint \"small\"\nCase 3 To "
             "4\n"
             "Print \"mid\"\nCase Is >= 6\nPrint \"big\"\nCase Else\nPrint \"else\"\nEnd Select\nNext",
             "zero\nsmall\nsmall\nmid\nmid\nelse\nbig\n"},
        Case{"Select Case \"Apple\"\nCase \"pear\"\nPrint 0\nCase \"b\" To \"z\"\nPrint 2\nCase \"APPLE\"\nPrint "
             "1\nEnd Select\n"
             "Select Case 9\nCase 1\nPrint 9\nEnd Select",
             "1\n"},
        Case{"Dim i As Integer\nDo\ni = i + 1\nLoop Until i >= 3\nPrint i", "3\n"},
        Case{"Dim i As Integer = 5\nDo Until i = 5\ni = i + 1\nLoop\nPrint i", "5\n"},
        Case{"Dim i As Integer\nDo While i < 4\ni = i + 1\nLoop\nPrint i", "4\n"},
        Case{"Dim i As Integer = 10\nDo\ni = i + 1\nLoop While i < 3\nPrint i", "11\n"},
        Case{"Dim i As Integer\nDo\ni = i + 1\nIf i = 7 Then Exit Do\nLoop\nPrint i", "7\n"},
        Case{"Dim n As Integer\nWhile True\nn = n + 1\nIf n = 3 Then Exit\nWend\nPrint n", "3\n"},
        Case{"For i As Integer = 1 To 3\nFor j As Integer = 1 To 3\nIf j = 2 Then Exit For i\nPrint i, j\nNext\nNext\n"
             "Print \"after\"",
             "1 1\nafter\n"},
        Case{"For i As Integer = 1 To 2\nFor j As Integer = 1 To 3\nIf j = 2 Then Exit For\nPrint i, j\nNext\nNext",
             "1 1\n2 1\n"},
        Case{"Dim k As Integer\nWhile k < 10\nk = k + 1\nFor i As Integer = 1 To 5\nIf k = 2 Then Exit "
             "While\nNext\nWend\n"
             "Print k",
             "2\n"},
        Case{"For i As Integer = 1 To 5\nSelect Case i\nCase 3\nExit\nEnd Select\nPrint i\nNext", "1\n2\n"},
        Case{"Dim i As Integer\nFor i = 1 To 3\nNext\nDim d As Double\nFor d = 0 To 1 Step 0.25\nNext\nPrint i, d",
             "4 1.25\n"},
        // the counter stops where one more step would leave 32 bits
        Case{"Dim n, i As Integer\nFor i = 2147483646 To 2147483647\nn = n + 1\nNext\nPrint n, i\n"
             "For i = -2147483647 DownTo -2147483648\nn = n + 1\nNext\nPrint n, i",
             "2 2147483647\n4 -2147483648\n"},
        // a NaN bound or start ends the loop at once
        Case{"Dim d As Double\nDim n As Integer\nFor d = 0 To 0/0\nn = n + 1\nNext\nFor d = 0/0 To 3\nn = n + 1\nNext\n"
             "Print n, d",
             "0 NaN\n"},
        Case{"Dim i As Integer\nFor i = 1 To 7 Step 2.5\nPrint i\nNext", "1\n3\n5\n7\n"},
        Case{"Print \"start\"\nExit\nPrint \"never\"", "start\n"}));

// REALbasic's own rules where they differ from C; strings, Is, constants.
INSTANTIATE_TEST_SUITE_P(
    Semantics, Prints,
    testing::Values(
        Case{"Const k = 3\nConst name As String = \"x\"\nConst big As Double = 2\nPrint k * 2, name, big / 4",
             "6 x 0.5\n"},
        Case{"Print \"a\" & \"b\" + \"c\", \"x\" & Str(1), \"p\"&\"q\"", "abc x1 pq\n"},
        Case{"Print \"abc\" < \"ABD\", \"B\" > \"a\", \"Hello\" = \"hELLO\", \"a\" <> \"A\"", "True True True False\n"},
        Case{"Dim c As New Counter\nDim d As Counter = c\nDim e As Counter\nPrint c Is d, c Is Nil, e Is Nil, c Is New "
             "Counter",
             "True False True False\n"},
        Case{"Dim c As Counter\nIf c Is Nil Then Print \"nil\"", "nil\n"},
        Case{"Dim s As Single = 1.5\nPrint s * 2", "3\n"},
        Case{"Print -2147483648, 2147483647, -7 Mod 3, 7 Mod -3", "-2147483648 2147483647 -1 1\n"},
        Case{"Dim i As Integer = -2.9\nDim j As Integer = 2.9\nPrint i, j", "-2 2\n"},
        Case{"Print 2 ^ 10, &o17, &b101, True Xor False, True Xor True", "1024 15 5 True False\n"},
        Case{"Dim x As Integer = 1 + _\n  2\nPrint x", "3\n"},
        Case{"If False Then\nPrint 1\nElse If True Then\nPrint 2\nEnd If", "2\n"}));

INSTANTIATE_TEST_SUITE_P(
    Builtins, Prints,
    testing::Values(
        Case{"Print Mid(\"hello\", 2, 3), Mid(\"hello\", 4), Left(\"hello\", 2), Right(\"hello\", 3), "
             "Len(\"h\xC3\xA9llo\")",
             "ell lo he llo 5\n"},
        Case{"Print Mid(\"h\xC3\xA9llo\", 2, 2), Right(\"ab\", 5), Left(\"ab\", -1) = \"\", Mid(\"abc\", 0) = \"\"",
             "\xC3\xA9l ab True True\n"},
        Case{"Print InStr(\"Hello World\", \"world\"), InStr(5, \"abcabc\", \"B\"), InStr(\"abc\", \"z\"), "
             "InStr(\"abc\", \"\")",
             "7 5 0 0\n"},
        Case{"Print Chr(65), Asc(\"a\"), Asc(Chr(233)), LenB(Chr(233)), Len(Chr(233))", "A 97 233 2 1\n"},
        Case{"Print Uppercase(\"abC\"), Lowercase(\"AbC\"), \"[\" + Trim(\"  x y  \") + \"]\"", "ABC abc [x y]\n"},
        Case{"Print Replace(\"a-B-b\", \"b\", \"x\"), ReplaceAll(\"a-B-b\", \"b\", \"x\"), ReplaceAll(\"aaa\", \"a\", "
             "\"aa\")",
             "a-x-b a-x-x aaaaaa\n"},
        Case{"Print Val(\"12.5abc\") + 1, Val(\"&hFF\"), Val(\"x\"), Val(\" -3e2\"), CStr(2.5) + CStr(True), Str(-3)",
             "13.5 255 0 -300 2.5True -3\n"},
        Case{"Print Format(1234.567, \"#,###.00\"), Format(0.256, \"0%\"), Format(5, \"000\"), Format(-3.5, \"#.0\")",
             "1,234.57 26% 005 -3.5\n"},
        Case{"Print Format(3, \"\\$#\"), Format(-2, \"#;(#)\"), Format(0, \"#;-#;zero\"), Format(1234567, \"#,##0\"), "
             "Format(0.5, \"#.##\")",
             "$3 (2) zero 1,234,567 .5\n"},
        Case{"Print Abs(-3), Abs(-2.5), Round(2.5), Round(-2.5), Floor(-1.5), Ceil(1.2), Sqrt(16), Pow(2, 10), Min(3, "
             "1.5), Max(2, 7)",
             "3 2.5 3 -3 -2 2 4 1024 1.5 7\n"},
        Case{"Print Sin(0), Cos(0)", "0 1\n"},
        Case{"Dim t As Double = Microseconds\nPrint Microseconds >= t, Ticks >= 0", "True True\n"},
        // case folded beyond ASCII, in search, replacement and comparison; a
        // fold that changes a character's length keeps positions in characters
        Case{"Print InStr(\"x\xC3\x89T\xC3\xA9\", \"\xC3\xA9t\xC3\x89\"), InStr(3, \"\xC3\xA9"
             "a\xC3\xA9"
             "a\", \"\xC3\x89"
             "A\"), "
             "\"\xC3\xA9T\xC3\xA9\" = \"\xC3\x89t\xC3\x89\", \"\xD0\x96\" = \"\xD0\xB6\", \"\xC3\xA9\" < \"\xC3\x8A\"",
             "2 3 True True True\n"},
        Case{"Print ReplaceAll(\"\xC3\x89t\xC3\xA9 \xC3\xA9T\xC3\x89\", \"\xC3\xA9t\", \"-\"), "
             "InStr(\"a\xE2\x84\xAA\", \"k\"), "
             "ReplaceAll(\"\xE2\x84\xAAx\", \"K\", \"y\"), InStr(\"\xFF"
             "A\", \"a\"), \"\xFF\" = \"\xFE\"",
             "-\xC3\xA9 -\xC3\x89 2 yx 2 False\n"}));

// NaN compares False with every number, itself too, but for <>; Select Case
// matches it to no value and no range.
INSTANTIATE_TEST_SUITE_P(
    NotANumber, Prints,
    testing::Values(Case{"Dim d As Double = 0 / 0\nPrint d = 1, d >= 5, d <= 5, d < 5, d > 5, d = d, d <> d, d <> 1",
                         "False False False False False False True True\n"},
                    Case{
                        "Dim d As Double = 0 / 0\nSelect Case d\nCase 1\nPrint \"one\"\nCase 0 To 10\nPrint \"range\"\n"
                        "Case Is >= 0\nPrint \"is\"\nCase Else\nPrint \"none\"\nEnd Select\nSelect Case 3\nCase d To "
                        "5\nPrint \"low\"\n"
                        "Case 3\nPrint \"three\"\nEnd Select",
                        "none\nthree\n"}));

// Str's rule, which Print and CStr follow: seven decimal places below 1
// (fewer significant digits below 0.01), seven significant digits from 1
// up, scientific below 0.00001 and from 10,000,000; half away from zero.
INSTANTIATE_TEST_SUITE_P(
    Str, Prints,
    testing::Values(
        Case{"Print Str(1/3), Str(2/3), Str(1234567.89), Str(123456.5), Str(1.5), Str(100.0)",
             "0.3333333 0.6666667 1234568 123456.5 1.5 100\n"},
        Case{"Print Str(0.01234567), Str(0.001234567), Str(0.00001234), Str(0.00000123), Str(0.000009999999)",
             "0.0123457 0.0012346 0.0000123 1.23e-06 9.999999e-06\n"},
        Case{"Print Str(9999999.4), Str(9999999.5), Str(12345678.9), Str(1e20), Str(-1.5e300), Str(0.99999996)",
             "9999999 1e+07 1.234568e+07 1e+20 -1.5e+300 1\n"},
        Case{"Print Str(0.0), Str(-2.5), Str(1/0), Str(-1/0), Str(0/0), Str(2147483647), Str(-3)",
             "0 -2.5 INF -INF NaN 2147483647 -3\n"},
        Case{"Print 160.0, 0.1, 1e-7, 1000000.0, Sqrt(2), CStr(1/3), \"x\" + Str(0.5)",
             "160 0.1 1e-07 1000000 1.414214 0.3333333 x0.5\n"}));

// Format, a table per placeholder.
INSTANTIATE_TEST_SUITE_P(
    FormatDigits, Prints,
    testing::Values(Case{"Print Format(5, \"000\"), Format(5, \"###\"), Format(0, \"#\") = \"\", Format(0, \"0\"), "
                         "Format(1234, \"0\")",
                         "005 5 True 0 1234\n"},
                    Case{"Print Format(0.5, \"#.##\"), Format(0.5, \"0.00\"), Format(2.5, \"#\"), Format(-2.5, \"#\"), "
                         "Format(1.005, \"0.00\")",
                         ".5 0.50 3 -3 1.00\n"},  // 1.005 is 1.00499999... as a double
                    Case{"Print Format(5551234567.0, \"(###) ###-####\"), Format(1234, \"#-#\"), Format(7, \"##-##\")",
                         "(555) 123-4567 123-4 -7\n"}));
// A comma appears only where digits stand on both sides: 999 stays 999, while -1234 becomes
// -1,234. A % multiplies by 100 before the rounding, so 0.256 becomes 25.6, shown as 26% by 0% and
// as 25.6% by 0.0%. Rounding first would lose those digits. The % stays where the pattern has it,
// so %# gives %50.
INSTANTIATE_TEST_SUITE_P(
    FormatGroupsAndPercent, Prints,
    testing::Values(Case{"Print Format(1234567, \"#,##0\"), Format(1234.567, \"#,###.00\"), Format(999, \"#,###\"), "
                         "Format(-1234, \"#,###\")",
                         "1,234,567 1,234.57 999 -1,234\n"},
                    Case{"Print Format(0.256, \"0%\"), Format(0.256, \"0.0%\"), Format(1, \"#%\"), Format(0.5, \"%#\")",
                         "26% 25.6% 100% %50\n"}));
// A + in the pattern shows the sign of any number, a - only that of a negative one, each at the
// place where it stands: #- turns -3 into 3-. Without either, the minus goes in front, ahead of
// literal text too, as -$3 shows. The sign follows the rounded value: -0.001 at two places is
// zero, so 0.00 prints it without a minus and +0.00 with a plus.
INSTANTIATE_TEST_SUITE_P(
    FormatSigns, Prints,
    testing::Values(
        Case{"Print Format(90, \"-###,##0.0#\"), Format(-3.25, \"-###,##0.0#\"), Format(-3.25, \"###,##0.0#\")",
             "90.0 -3.25 -3.25\n"},
        Case{"Print Format(3, \"+#\"), Format(-3, \"+#\"), Format(0, \"+0\"), Format(3, \"#+\"), Format(-3, \"#-\")",
             "+3 -3 +0 3+ 3-\n"},
        Case{"Print Format(-0.001, \"0.00\"), Format(-0.001, \"+0.00\"), Format(-3, \"\\$#\")", "0.00 +0.00 -$3\n"}));
// The places before the point set how many digits go there: 12345.678 is 1.23e+04 under 0.00e+00
// but 123.5e+2 under ##0.0e+0. Rounding can add a digit, as 9.999 goes to 10.00, and the exponent
// must then move up to give 1.00E+01. With e+ the exponent shows its sign either way, with e- only
// when negative: 1.23e4 but 1.2e-04. An e without a sign after it is plain text, as in 0 each.
INSTANTIATE_TEST_SUITE_P(
    FormatExponents, Prints,
    testing::Values(
        Case{"Print Format(12345.678, \"0.00e+00\"), Format(0.00012, \"0.0e+00\"), Format(0.00012, \"0.0e-00\")",
             "1.23e+04 1.2e-04 1.2e-04\n"},
        Case{"Print Format(12345.678, \"0.00e-0\"), Format(9.999, \"0.00E+00\"), Format(0, \"0.0e+0\"), Format(-5, "
             "\"0e+0\")",
             "1.23e4 1.00E+01 0.0e+0 -5e+0\n"},
        Case{"Print Format(12345.678, \"##0.0e+0\"), Format(3, \"0 each\")", "123.5e+2 3 each\n"}));
// Sections split by ; serve positive, negative and zero in that order. With two sections zero uses
// the first, and an empty negative section falls back to the first with a minus, so -2 under
// #;;zero is -2. The section is chosen before rounding: -0.01 takes (0.0), not the zero section. A
// backslash makes the next character literal, so an escaped ; does not split and an escaped #
// prints itself. Infinity and NaN print as INF and NaN under the pattern #.
INSTANTIATE_TEST_SUITE_P(
    FormatEscapesAndSections, Prints,
    testing::Values(
        Case{"Print Format(3, \"\\$#\"), Format(5, \"\\##\"), Format(5, \"#\\;\"), Format(5, \"\\\\#\")",
             "$3 #5 5; \\5\n"},
        Case{"Print Format(-2, \"#;(#)\"), Format(2, \"#;(#)\"), Format(0, \"#;-#;zero\"), Format(-2, \"#;;zero\")",
             "(2) 2 zero -2\n"},
        Case{"Print Format(0, \"0.0;(0.0)\"), Format(-0.01, \"0.0;(0.0);\\n\\i\\l\"), Format(1/0, \"#\"), Format(0/0, "
             "\"#\")",
             "0.0 (0.0) INF NaN\n"}));

// The string library: method forms, fields, byte functions, numbers as text.
INSTANTIATE_TEST_SUITE_P(
    StringLibrary, Prints,
    testing::Values(
        Case{"Dim s As String = \"Hello World\"\nPrint s.Len, s.Mid(2, 3), s.InStr(\"world\"), s.InStr(8, \"o\"), "
             "s.Left(2), "
             "s.Right(3)",
             "11 ell 7 8 He rld\n"},
        Case{"Dim s As String = \" aB \"\nPrint \"[\" + s.Trim + \"]\", s.Uppercase, s.Lowercase, s.LTrim.Len, "
             "\"A\".Asc, "
             "\"12.5x\".Val, s.LenB",
             "[aB]  AB   ab  3 65 12.5 4\n"},
        Case{"Dim p() As String = Split(\"a,b,,c\", \",\")\nPrint Ubound(p), p(2) = \"\", Join(p, \"+\"), "
             "Ubound(Split(\"\", \",\")), Join(Split(\"x y\"))",
             "3 True a+b++c -1 x y\n"},
        Case{"Dim p() As String = \"aXbxc\".Split(\"x\")\nDim q() As String = SplitB(\"aXbxc\", \"x\")\n"
             "Dim r() As String = Split(\"h\xC3\xA9\", \"\")\nPrint Ubound(p), Ubound(q), Ubound(r), r(1)",
             "2 1 1 \xC3\xA9\n"},
        Case{
            "Print CountFields(\"a,b,,c\", \",\"), NthField(\"a,b,,c\", \",\", 4), NthField(\"a,b\", \",\", 3) = \"\", "
            "CountFieldsB(\"aXbx\", \"x\"), NthFieldB(\"aXbx\", \"X\", 2), \"1;2\".NthField(\";\", 2)",
            "4 c True 2 bx 2\n"},
        Case{"Print StrComp(\"a\", \"B\", 0), StrComp(\"a\", \"B\", 1), StrComp(\"abc\", \"ABC\", 1), StrComp(\"abc\", "
             "\"ABC\", 0)",
             "1 -1 0 1\n"},
        Case{"Print ReplaceB(\"aAa\", \"a\", \"x\"), ReplaceAllB(\"aAa\", \"a\", \"x\"), InStrB(\"aAa\", \"A\"), "
             "InStrB(3, \"abab\", \"ab\"), InStrB(\"ab\", \"z\")",
             "xAa xAx 2 3 0\n"},
        Case{"Print LeftB(\"abc\", 2), RightB(\"abc\", 2), LeftB(\"abc\", 9), RightB(\"abc\", -1) = \"\", "
             "LenB(LeftB(\"\xC3\xA9\", 1))",
             "ab bc abc True 1\n"},
        Case{"Print Len(EndOfLine), Asc(EndOfLine), Len(EndOfLine.Windows), Asc(EndOfLine.Macintosh), "
             "EndOfLine.Unix = EndOfLine",
             "1 10 2 13 True\n"},
        Case{"Print IsNumeric(\"12e3\"), IsNumeric(\" -1.5 \"), IsNumeric(\"&hFF\"), IsNumeric(\"12x\"), "
             "IsNumeric(\"\"), "
             "IsNumeric(\".\"), IsNumeric(3)",
             "True True True False False False True\n"},
        Case{"Print CDbl(\"2.5\") * 2, CDbl(3), Oct(8), Oct(-1), Bin(5), Bin(-2).Len, Hex(-2), Hex(0)",
             "5 3 10 37777777777 101 32 FFFFFFFE 0\n"}));

// Arrays and bits.
INSTANTIATE_TEST_SUITE_P(
    ArrayLibrary, Prints,
    testing::Values(Case{"Dim a() As Integer = Array(3, 1, 2)\na.Sort\nPrint a(0), a(1), a(2), a.Pop, Ubound(a)",
                         "1 2 3 3 1\n"},
                    Case{"Dim d() As Double = Array(2, 0.5)\nDim s() As String = Array(\"b\", \"C\", \"a\")\ns.Sort\n"
                         "Print d(0), d(1), Join(s, \"\")",
                         "2 0.5 abC\n"},
                    Case{"Dim a() As Integer = Array(1, 2, 3, 4, 5, 6, 7, 8)\na.Shuffle\nDim t As Integer\nFor i As "
                         "Integer = 0 To 7\n"
                         "t = t + a(i) * a(i)\nNext\nPrint Ubound(a), t",
                         "7 204\n"}));
// On Integers the operators work bit by bit: 12 And 10 is 1100 And 1010 = 1000, which is 8, and
// Not 0 is -1. On Booleans they are logical. ShiftRight fills with zeros, so -1 shifted by 28
// leaves the top four ones, 15. Shifting 1 left by 31 reaches the sign bit, and by 32 gives 0; C++
// leaves a shift of a 32-bit operand by 32 undefined, so that result cannot be left to a plain
// 32-bit shift. 1 / 0 > 0 raises no error.
INSTANTIATE_TEST_SUITE_P(
    Bits, Prints,
    testing::Values(
        Case{"Print 12 And 10, 12 Or 3, 12 Xor 10, Not 0, Not -1, -1 And &hFF", "8 15 6 -1 0 255\n"},
        Case{"Print Bitwise.BitAnd(12, 10), Bitwise.BitOr(12, 3), Bitwise.BitXor(12, 10), Bitwise.OnesComplement(5)",
             "8 15 6 -6\n"},
        Case{"Print Bitwise.ShiftLeft(1, 4), Bitwise.ShiftRight(-1, 28), Bitwise.ShiftLeft(1, 31), "
             "Bitwise.ShiftLeft(1, 32)",
             "16 15 -2147483648 0\n"},
        Case{"Print True And False, 1 > 0 Or 1 / 0 > 0", "False True\n"}));

// The language's own classes.
INSTANTIATE_TEST_SUITE_P(
    Classes, Prints,
    testing::Values(
        Case{"Dim d As New Dictionary\nd.Value(\"One\") = 1\nd.Value(2) = \"two\"\nd.Value(\"one\") = 11\n"
             "Print d.Count, d.HasKey(\"ONE\"), d.Value(\"one\"), d.Value(2.0), d.Key(0), d.Lookup(\"x\", 9), "
             "d.HasKey(3)",
             "2 True 11 two One 9 False\n"},
        Case{"Dim d As New Dictionary\nd.Value(\"a\") = 1\nd.Value(\"b\") = 2\nd.Value(\"c\") = 3\nd.Remove \"b\"\n"
             "Dim k() As String = d.Keys\nDim v() As Integer = d.Values\nPrint d.Count, Join(k, \",\"), v(1)",
             "2 a,c 3\n"},
        Case{"Dim t As New Date(2024, 2, 29, 13, 5, 9)\nPrint t.SQLDateTime, t.SQLDate, t.DayOfWeek, t.DayOfYear\n"
             "t.Month = 13\nPrint t.SQLDate, t.Year, t.Month, t.Day, t.Hour, t.Minute, t.Second",
             "2024-02-29 13:05:09 2024-02-29 5 60\n2025-01-29 2025 1 29 13 5 9\n"},
        Case{"Dim t As New Date(1904, 1, 2)\nPrint t.TotalSeconds\nt.TotalSeconds = -1\nPrint t.SQLDateTime\n"
             "t.SQLDate = \"2000-03-01\"\nt.Day = 0\nPrint t.SQLDate\nDim n As New Date\nPrint n.Year > 2000",
             "86400\n1903-12-31 23:59:59\n2000-02-29\nTrue\n"},
        Case{"Dim r As New Random\nr.Seed = 5\nDim x As Integer = r.InRange(1, 6)\nDim y As Double = r.Number\nr.Seed "
             "= 5\n"
             "Print x = r.InRange(1, 6), y = r.Number, x >= 1 And x <= 6, Rnd < 1, r.Seed",
             "True True True True 5\n"}));

// Each malformed or failing script names its line (and, when parsing, its
// column) and what went wrong; nothing runs past the first error.
struct ErrorCase {
    const char* source;
    // The complete text, compared for equality, so a changed word, quote mark or column in the
    // interpreter breaks the row. Lines and columns count from 1.
    const char* message;
};

// A fixture of its own for scripts that must fail. The plain TESTs that also use the name Errors
// do not clash with it: a parameterised suite is registered under its group, such as Parse/Errors.
class Errors : public testing::TestWithParam<ErrorCase> {};

// Only the error is compared, so output from before the failure is no part of the check: the first
// row of the Run group has a good Print 1 ahead of its bad line.
TEST_P(Errors, NameLineAndCause) {
    Outcome o = RunScript(GetParam().source);
    EXPECT_EQ(o.error, GetParam().message) << GetParam().source;
}

INSTANTIATE_TEST_SUITE_P(
    Parse, Errors,
    testing::Values(
        ErrorCase{"Print 1 +", "line 1, column 10: expected an expression, found end of script"},
        ErrorCase{"Print 1\nDim x Integer", "line 2, column 7: expected 'as', found 'Integer'"},
        ErrorCase{"If 1 = 1\nEnd If", "line 1, column 9: expected 'then', found end of line"},
        ErrorCase{"If True Then\nPrint 1\n", "line 3, column 1: expected 'End If', found end of script"},
        ErrorCase{"For i As Integer = 1 To 3\nPrint i", "line 2, column 8: expected 'Next', found end of script"},
        ErrorCase{"For i As Integer = 1 To 3\nNext j", "line 2, column 6: expected 'i' after 'Next', found 'j'"},
        ErrorCase{"While True\nPrint 1", "line 2, column 8: expected 'Wend', found end of script"},
        ErrorCase{"Print (1 + 2", "line 1, column 13: expected ')', found end of script"},
        ErrorCase{"Print \"open", "line 1, column 7: string not closed before the end of the line"},
        ErrorCase{"Print &c12345", "line 1, column 14: expected six hex digits after &c"},
        ErrorCase{"Print 1 ? 2", "line 1, column 9: unexpected character '?'"},
        ErrorCase{"  Next", "line 1, column 3: expected a statement, found 'Next'"},
        ErrorCase{"Print 1 2", "line 1, column 9: expected end of line, found number 2"},
        ErrorCase{"3 = x", "line 1, column 1: expected a statement, found number 3"}));

// The bodies of procedures are checked without being called: nothing calls S, yet its Return 1 is
// refused, at column 8 where the value stands. An Exit or Return that fits no enclosing construct
// is reported at the keyword itself. Names of procedures ignore case, so Sub a collides with Sub
// A, and the message gives the line of the first. Known constructs that the language leaves out
// are named in their own message, which tells the script's writer more than a general syntax error
// would.
INSTANTIATE_TEST_SUITE_P(
    ParseNew, Errors,
    testing::Values(
        ErrorCase{"Dim a(3 As Integer", "line 1, column 9: expected ')', found 'As'"},
        ErrorCase{"Select Case 1\nPrint 2\nEnd Select", "line 2, column 1: expected 'Case', found 'Print'"},
        ErrorCase{"Select Case 1\nCase Else\nCase 2\nEnd Select", "line 3, column 1: Case after Case Else"},
        ErrorCase{"Exit For", "line 1, column 1: Exit For outside a For loop"},
        ErrorCase{"For i As Integer = 1 To 2\nExit For j\nNext",
                  "line 2, column 1: Exit For j outside a For loop of j"},
        ErrorCase{"While True\nExit Do\nWend", "line 2, column 1: Exit Do outside a Do loop"},
        ErrorCase{"Exit Sub", "line 1, column 1: Exit Sub outside a Sub"},
        ErrorCase{"Return 1", "line 1, column 1: Return outside a Sub or Function"},
        ErrorCase{"Sub S()\nReturn 1\nEnd Sub",
                  "line 2, column 8: expected end of line (a Sub returns no value), found number 1"},
        ErrorCase{"Function F() As Integer\nReturn\nEnd Function",
                  "line 2, column 7: expected the value the Function returns, found end of line"},
        ErrorCase{"Sub A()\nEnd Sub\nSub a()\nEnd Sub", "line 3, column 5: a is already defined at line 1"},
        ErrorCase{"If True Then\nSub X()\nEnd Sub\nEnd If",
                  "line 2, column 1: a sub is defined at the top of the script, not inside a block"},
        ErrorCase{"Sub X()\nPrint 1\nEnd Function", "line 3, column 5: expected 'sub', found 'Function'"},
        ErrorCase{"Do\nPrint 1", "line 2, column 8: expected 'Loop', found end of script"},
        ErrorCase{"Do While True\nLoop Until False",
                  "line 2, column 6: a Do loop tests its condition at the top or at the bottom, not both"},
        ErrorCase{"  Loop", "line 1, column 3: expected a statement, found 'Loop'"},
        ErrorCase{"Soft Declare Sub S Lib \"x\" ()", "line 1, column 1: not supported by rbscript: Soft Declare"},
        ErrorCase{"Namespace N\nEnd Namespace", "line 1, column 1: not supported by rbscript: Namespace"},
        ErrorCase{"Declare Function f Lib \"x\" () As Integer",
                  "line 1, column 1: not supported by rbscript: Declare (calls into libraries)"},
        ErrorCase{"Delegate Sub D()", "line 1, column 1: not supported by rbscript: Delegate definitions"},
        ErrorCase{"Print Me.Width", "line 1, column 7: not supported by rbscript: Me (no class is being defined)"},
        ErrorCase{"Dim i As Integer = CType(x, Integer)", "line 1, column 20: not supported by rbscript: CType"},
        ErrorCase{"Dim p As Integer = AddressOf F", "line 1, column 20: not supported by rbscript: AddressOf"}));

INSTANTIATE_TEST_SUITE_P(
    RunNew, Errors,
    testing::Values(
        ErrorCase{"Dim total As Integer\nPrint totl", "line 2, column 7: unknown name totl; did you mean total?"},
        ErrorCase{"Print Uppercse(\"a\")", "line 1, column 7: unknown name Uppercse; did you mean Uppercase?"},
        ErrorCase{"Print Twise(2)", "line 1, column 7: unknown name Twise; did you mean Twice?"},
        ErrorCase{"Dim x As Integr", "line 1, column 1: unknown type Integr; did you mean Integer?"},
        ErrorCase{"Print Zzyzx", "line 1, column 7: unknown name Zzyzx"},
        ErrorCase{"Sub R(n As Integer)\nR n + 1\nEnd Sub\nR 0",
                  "line 2, column 1: procedure calls nested too deeply (recursion without an end?) in R"},
        ErrorCase{"Dim x As Integer\nSub S()\nPrint x\nEnd Sub\nS", "line 3, column 7: unknown name x"},
        ErrorCase{"Sub S(a As Integer)\nEnd Sub\nS",
                  "line 3, column 1: wrong number of arguments for S: expected 1, got 0"},
        ErrorCase{"Sub S(a As Integer)\nEnd Sub\nS \"x\"",
                  "line 3, column 1: type mismatch: expected integer, got String"},
        ErrorCase{"Sub B(ByRef n As Integer)\nEnd Sub\nB 3",
                  "line 3, column 1: ByRef parameter n of B needs a variable or an array element"},
        ErrorCase{"Function F() As Integer\nReturn \"x\"\nEnd Function\nPrint F",
                  "line 2, column 1: type mismatch: expected integer, got String"},
        ErrorCase{"Dim a(2) As Integer\nPrint a(3)", "line 2, column 7: index 3 outside the array (0 to 2)"},
        ErrorCase{"Dim a(2, 2) As Integer\na(1) = 0", "line 2, column 1: the array has 2 dimensions, indexed with 1"},
        ErrorCase{"Dim a(2) As Integer\na(0) = \"s\"", "line 2, column 1: type mismatch: expected integer, got String"},
        ErrorCase{"Dim a(2) As Integer = 3",
                  "line 1, column 21: an array with bounds cannot be given a value; Dim a() can"},
        ErrorCase{"Dim a() As Integer = 3", "line 1, column 5: type mismatch: a is an array of integer, got Integer"},
        ErrorCase{"Dim a() As Integer\nDim b() As String\na = b",
                  "line 3, column 1: type mismatch: a is an array of integer, got an array of string"},
        ErrorCase{"Dim a(2) As Integer\nPrint a",
                  "line 2, column 7: Print cannot show a whole array; print its elements"},
        ErrorCase{"Dim a(2) As Integer\na.Push 1", "line 2, column 3: unknown member Push of an array"},
        ErrorCase{"Dim n As Integer\nRedim n(3)", "line 2, column 7: Redim of n, which is not an array"},
        ErrorCase{"Dim a(100000, 100000) As Integer",
                  "line 1, column 5: array a too large: more than 16777216 elements"},
        ErrorCase{"Dim i As Integer\nFor i = 1 To 3 Step 0.5\nNext",
                  "line 2, column 1: For step 0.5 is 0 for the Integer counter i"},
        ErrorCase{"For i As Integer = 1 To 3 Step 0\nNext", "line 1, column 1: For with a step of 0"},
        ErrorCase{"Dim d As Double\nFor d = 1e20 To 2e20\nNext",
                  "line 2, column 1: For step 1 no longer changes the counter d at 1e+20"},
        ErrorCase{"Print \"a\" & 1", "line 1, column 11: operator & joins Strings, not String and Integer"},
        ErrorCase{"Print 1 Is 1", "line 1, column 9: Is compares objects, not a Integer"},
        ErrorCase{"Const k = 1\nk = 2", "line 2, column 1: k is a constant"},
        ErrorCase{"Const k = 1\nConst k = 2", "line 2, column 1: k is already a constant"},
        ErrorCase{"Print Mid(\"a\")", "line 1, column 7: wrong number of arguments for mid: expected 2 to 3, got 1"},
        ErrorCase{"Print Chr(-1)", "line 1, column 7: Chr(-1): not a character code"},
        ErrorCase{"Dim c As New Counter\nPrint 1 + c.Explode", "line 2, column 13: a failure of the backend's own"},
        ErrorCase{"Dim s As String = \"ab\"\nFor i As Integer = 1 To 40\ns = s + s\nNext",
                  "line 3, column 7: String too long: more than 268435456 bytes"},
        ErrorCase{"Dim s As String = \"abcd\"\nFor i As Integer = 1 To 40\ns = ReplaceAll(s, \"a\", s)\nNext",
                  "line 3, column 5: String too long: more than 268435456 bytes"}));

INSTANTIATE_TEST_SUITE_P(
    Run, Errors,
    testing::Values(
        ErrorCase{"Print 1\nPrint nothing", "line 2, column 7: unknown name nothing"},
        ErrorCase{"x = 1", "line 1, column 1: unknown name x"},
        ErrorCase{"Dim p As Gadget", "line 1, column 1: unknown type Gadget"},
        ErrorCase{"Dim c As Counter\nPrint c.Count", "line 2, column 9: member Count of Nil"},
        ErrorCase{"Dim c As Counter\nc.Count = 1", "line 2, column 3: member Count of Nil"},
        ErrorCase{"Dim i As Integer = \"a\"", "line 1, column 5: type mismatch: expected integer, got String"},
        ErrorCase{"Dim c As New Counter\nDim i As Integer = c",
                  "line 2, column 5: type mismatch: expected integer, got Object"},
        ErrorCase{"Dim s As String\ns = Nil", "line 2, column 1: type mismatch: expected string, got Nil"},
        ErrorCase{"Print Len(1, 2)", "line 1, column 7: wrong number of arguments for len: expected 1, got 2"},
        ErrorCase{"Print Twice()", "line 1, column 7: wrong number of arguments for Twice"},
        ErrorCase{"Print 1 \\ 0", "line 1, column 9: division by zero"},
        ErrorCase{"Print \"a\" - 1", "line 1, column 11: operator - cannot combine String and Integer"},
        ErrorCase{"If 1 Then Print 2", "line 1, column 4: expected a Boolean condition, got Integer"},
        ErrorCase{"Swap 1, 2", "line 1, column 1: byref argument of Swap must be a variable"},
        ErrorCase{"Print &c000000.Alpha", "line 1, column 16: unknown member Alpha of Color"},
        ErrorCase{"Dim c As New Counter\nPrint c.Missing(1)", "line 2, column 9: unknown member Missing"}));

// The library's refusals, each naming what was wrong.
INSTANTIATE_TEST_SUITE_P(
    Library, Errors,
    testing::Values(
        ErrorCase{"Print \"a\" + 1",
                  "line 1, column 11: operator + cannot combine String and Integer "
                  "(a number joins a String through Str)"},
        ErrorCase{"Dim s As String = \"x\"\nPrint s.Uppercse",
                  "line 2, column 9: unknown member Uppercse of String; did you mean Uppercase?"},
        ErrorCase{"Dim a() As Integer\nPrint a.Pop", "line 2, column 9: Pop of an empty array"},
        ErrorCase{"Dim a(1) As Counter\na.Sort",
                  "line 2, column 3: Sort sorts arrays of numbers or Strings, not of counter"},
        ErrorCase{"Dim a() As Integer = Array(1, \"x\")",
                  "line 1, column 22: Array of a Integer and a String: its values must be of one type"},
        ErrorCase{"Print Join(Array(1, 2))", "line 1, column 7: Join expects an array of Strings"},
        ErrorCase{"Print StrComp(\"a\", \"b\", 2)", "line 1, column 7: StrComp mode 2 (0: bytes, 1: text)"},
        ErrorCase{"Print 1 And True", "line 1, column 9: operator And cannot combine Integer and Boolean"},
        ErrorCase{"Dim d As New Dictionary\nPrint d.Value(\"k\")", "line 2, column 9: Dictionary has no key \"k\""},
        ErrorCase{"Dim d As New Dictionary\nd.Count = 1", "line 2, column 3: cannot assign Count of a Dictionary"},
        ErrorCase{"Dim d As New Dictionary\nd.Valeu(1) = 1",
                  "line 2, column 3: unknown member Valeu of Dictionary; did you mean Value?"},
        ErrorCase{"Dim t As New Date\nt.DayOfWeek = 1", "line 2, column 3: DayOfWeek of a Date is read-only"},
        ErrorCase{"Dim r As New Random\nPrint r.InRange(5, 1)", "line 2, column 9: InRange(5, 1): the first is larger"},
        ErrorCase{"Dim c As Counter = New Dictionary",
                  "line 1, column 5: type mismatch: c is counter, got Dictionary"}));

// Nesting is bounded so that no script can exhaust the stack; ordinary depths run.
TEST(Errors, DeepNestingIsRefusedNotOverflowed) {
    // Repeats a piece n times, to build nesting far too deep to write out.
    auto repeat = [](const std::string& s, int n) {
        std::string out;
        for (int i = 0; i < n; ++i) out += s;
        return out;
    };
    // Fifty levels must still run, so the bound on nesting has to lie above what this line uses.
    EXPECT_EQ(RunScript("Print " + repeat("(", 50) + "7" + repeat(")", 50)).out, "7\n");
    // With 51 signs, an odd number, the result is -7; losing one on the way would give 7.
    EXPECT_EQ(RunScript("Print " + repeat("- ", 51) + "7").out, "-7\n");
    // Three of the scripts nest expressions, through parentheses, minus and Not; the last nests If
    // blocks, so statements need a bound as well. A real stack overflow at 5000 levels would end
    // the whole test program and not just fail this test.
    for (const std::string& deep :
         {"Print " + repeat("(", 5000) + "1" + repeat(")", 5000), "Print " + repeat("- ", 5000) + "1",
          "Print " + repeat("Not ", 5000) + "True", repeat("If True Then\n", 5000) + repeat("End If\n", 5000)}) {
        const std::string error = RunScript(deep).error;
        // Only part of the message is compared, since the place in front of it depends on where
        // the bound lies. What a failure shows is cut to 80 characters.
        EXPECT_NE(error.find("expected shallower nesting"), std::string::npos) << error.substr(0, 80);
    }
}

// Left-to-right chains of any length evaluate and free without recursion,
// and a huge broken one is an error with its place, not a crash.
TEST(Errors, LongChainsRunAndFree) {
    auto repeat = [](const std::string& s, int n) {
        std::string out;
        for (int i = 0; i < n; ++i) out += s;
        return out;
    };
    // Read left to right, 1 + 1 + 1 is (1 + 1) + 1, so an expression tree for it grows as deep as
    // the chain is long. Evaluating or freeing such a tree by recursion would need a stack frame
    // for each of the 20000 links. The sum, 1 + 20000 = 20001, shows that no link is lost.
    EXPECT_EQ(RunScript("Print 1" + repeat(" + 1", 20000)).out, "20001\n");
    // Each operand is True, so no link can settle the result early and the chain has to be
    // followed to its end.
    EXPECT_EQ(RunScript("Print True" + repeat(" And True", 20000)).out, "True\n");
    // & binds tighter than =, so the whole joined text of 20000 letters is compared with the empty
    // string, which gives False.
    EXPECT_EQ(RunScript("Print \"\"" + repeat(" & \"a\"", 20000) + " = \"\"").out, "False\n");
    // Member access chains in the same way: each .Same hands back the same Counter, so the last
    // .Count reads the 3 set at the start.
    EXPECT_EQ(RunScript("Dim c As New Counter\nc.Count = 3\nPrint c" + repeat(".Same", 20000) + ".Count").out, "3\n");
    // The text has 7 + 200000 * 2 + 2 = 400009 characters and lacks its last operand, so the error
    // must stand at column 400010, one past the end. What was parsed up to there must also be
    // freed without deep recursion while the exception leaves the parser.
    const std::string broken = "Print 1" + repeat("+1", 200000) + " +";
    EXPECT_EQ(RunScript(broken).error,
              "line 1, column " + std::to_string(broken.size() + 1) + ": expected an expression, found end of script");
}

// Every object a script holds is released once the variables go, whether the
// run ends normally or with an error.
TEST(Lifetime, VariablesReleaseTheirObjects) {
    // Declared outside the block, so it outlives the interpreter, whose variables lower live when
    // they let go of their Counters.
    FakeBackend b;
    {
        std::ostringstream out;
        rbs::Interpreter in(b, out);
        // Two Counters are made, then d = c drops the second one. getMember refuses Nope, so the
        // run ends in an error while c and d both hold the first.
        EXPECT_THROW(in.run(rbs::Parse("Dim c As New Counter\nDim d As New Counter\nd = c\nPrint c.Nope")),
                     rbs::ScriptError);
        EXPECT_EQ(b.live, 1);  // d's first Counter went when d was reassigned
        // A failed run leaves its variables in place, which is why one Counter is still alive
        // here. clear() must release it while the interpreter itself still exists; without this
        // call the count could not be seen to fall before the block ends.
        in.clear();
        EXPECT_EQ(b.live, 0);
    }
}

}  // namespace
