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
    std::map<int, double> slots;
    std::string className() const override { return "Counter"; }
    const void* identity() const override { return this; }
};

class FakeBackend : public rbs::Backend {
public:
    int live = 0;
    bool knowsType(const std::string& n) override { return rbs::Lower(n) == "counter"; }
    bool isA(const Value& v, const std::string& t) override { return rbs::Lower(v.o->className()) == rbs::Lower(t); }
    Value newInstance(const std::string& n) override {
        if (!knowsType(n)) throw rbs::RunError("unknown class " + n);
        ++live;
        return Value::object(std::shared_ptr<Counter>(new Counter, [this](Counter* c) { --live; delete c; }));
    }
    bool hasFunction(const std::string& n) override { return rbs::Lower(n) == "twice" || rbs::Lower(n) == "swap"; }
    Value callFunction(const std::string& n, std::vector<Arg>& args) override {
        if (rbs::Lower(n) == "twice") {
            if (args.size() != 1) throw rbs::RunError("wrong number of arguments for Twice");
            return Value::integer(2 * rbs::Coerce(args[0].value, "integer").i);
        }
        for (Arg& a : args)
            if (!a.isVariable) throw rbs::RunError("byref argument of Swap must be a variable");
        std::swap(args[0].value, args[1].value);
        args[0].written = args[1].written = true;
        return Value::nil();
    }
    Counter& self(const Value& v) { return static_cast<Counter&>(*v.o); }
    Value getMember(const Value& v, const std::string& n, std::vector<Arg>& args, bool) override {
        std::string m = rbs::Lower(n);
        if (m == "count") return Value::integer(self(v).count);
        if (m == "add") return Value::integer(self(v).count += args.at(0).value.i);
        if (m == "slot") return Value::dbl(self(v).slots[args.at(0).value.i]);
        throw rbs::RunError("unknown member " + n);
    }
    void setMember(const Value& v, const std::string& n, std::vector<Arg>& args, const Value& x) override {
        std::string m = rbs::Lower(n);
        if (m == "count") self(v).count = rbs::Coerce(x, "integer").i;
        else if (m == "slot") self(v).slots[args.at(0).value.i] = rbs::Coerce(x, "double").d;
        else throw rbs::RunError("unknown member " + n);
    }
};

struct Outcome {
    std::string out;
    std::string error;
};

Outcome RunScript(const std::string& src, FakeBackend* backend = nullptr) {
    FakeBackend local;
    FakeBackend& b = backend ? *backend : local;
    std::ostringstream out;
    rbs::Interpreter in(b, out);
    Outcome o;
    try {
        in.run(rbs::Parse(src));
    } catch (const rbs::ScriptError& e) {
        o.error = e.what();
    }
    o.out = out.str();
    return o;
}

struct Case {
    const char* source;
    const char* expected;
};

class Prints : public testing::TestWithParam<Case> {};

TEST_P(Prints, Output) {
    Outcome o = RunScript(GetParam().source);
    EXPECT_EQ(o.error, "") << GetParam().source;
    EXPECT_EQ(o.out, GetParam().expected) << GetParam().source;
}

INSTANTIATE_TEST_SUITE_P(Formats, Prints, testing::Values(
    Case{"Print 1, -2, 2147483647", "1 -2 2147483647\n"},
    Case{"Print 0.1, 1.5, 2.0, 1e300, 1/3", "0.1 1.5 2 1e+300 0.3333333333333333\n"},
    Case{"Print True, False, Nil", "True False Nil\n"},
    Case{"Print &c00ff7f, RGB(300, -4, 16)", "&c00FF7F &cFF0010\n"},
    Case{"Print \"say \"\"hi\"\"\"", "say \"hi\"\n"},
    Case{"Print &hFF, &hFFFFFFFF", "255 -1\n"},
    Case{"Print", "\n"}));

INSTANTIATE_TEST_SUITE_P(Operators, Prints, testing::Values(
    Case{"Print 7 / 2, 7 \\ 2, -7 \\ 2, 7 Mod 3, -7 Mod 3", "3.5 3 -3 1 -1\n"},
    Case{"Print 1 + 2 * 3, (1 + 2) * 3, -2 * -3, 2 - 3 - 4", "7 9 6 -5\n"},
    Case{"Print 2147483647 + 1, 1 + 0.5", "-2147483648 1.5\n"},
    Case{"Print 10 - 4 Mod 3, 7 \\ 2 * 2", "9 1\n"},   // Mod binds looser than \, and \ looser than *
    Case{"Print 1 < 2, 2 <= 1, 3 <> 3, 2 >= 2.0, \"abc\" = \"ABC\", \"a\" < \"b\"", "True False False True True True\n"},
    Case{"Print Not 1 > 2 And 2 > 1, True Or False And False", "True True\n"},
    Case{"Print &c102030.Red, &c102030.Green, &c102030.Blue", "16 32 48\n"},
    Case{"Print \"a\" + \"b\", Nil = Nil, &c010203 = RGB(1, 2, 3)", "ab True True\n"}));

INSTANTIATE_TEST_SUITE_P(StringFunctions, Prints, testing::Values(
    Case{"Print Len(\"hello\"), LenB(\"\"), MidB(\"hello\", 2, 3), MidB(\"hello\", 4)", "5 0 ell lo\n"},
    Case{"Print AscB(\"A\"), ChrB(66), Hex(255), Hex(-1), Str(1.25) + Str(3)", "65 B FF FFFFFFFF 1.253\n"},
    Case{"Print MidB(\"abc\", 9, 1) = \"\", MidB(\"abc\", 0, 2) = \"\"", "True True\n"}));

INSTANTIATE_TEST_SUITE_P(Statements, Prints, testing::Values(
    Case{"Dim i As Integer = 2.9\nDim d As Double = 3\nPrint i, d", "2 3\n"},
    Case{"dim S as string\nS = \"x\"\nPRINT s + S", "xx\n"},
    Case{"Dim a, b As Integer = 4\nPrint a, b", "4 4\n"},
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

INSTANTIATE_TEST_SUITE_P(Objects, Prints, testing::Values(
    Case{"Dim c As New Counter\nc.Count = 4\nPrint c.Count, c.Add(3), c.count", "4 7 7\n"},
    Case{"Dim c As New Counter\nc.Slot(2) = 1\nc.Slot(3) = 0.5\nPrint c.Slot(2), c.Slot(3), c.Slot(4)", "1 0.5 0\n"},
    Case{"Dim c As Counter\nPrint c\nc = New Counter\nc.Count = 1\nPrint c.Count", "Nil\n1\n"},
    Case{"Dim c As New Counter\nDim d As Counter = c\nd.Count = 9\nPrint c.Count, c = d, c, d = Nil", "9 True Counter False\n"},
    Case{"Dim a As Integer = 1\nDim b As Integer = 2\nSwap a, b\nPrint a, b\nCall Swap(a, b)\nPrint a, b", "2 1\n1 2\n"}));

// Each malformed or failing script names its line (and, when parsing, its
// column) and what went wrong; nothing runs past the first error.
struct ErrorCase {
    const char* source;
    const char* message;
};

class Errors : public testing::TestWithParam<ErrorCase> {};

TEST_P(Errors, NameLineAndCause) {
    Outcome o = RunScript(GetParam().source);
    EXPECT_EQ(o.error, GetParam().message) << GetParam().source;
}

INSTANTIATE_TEST_SUITE_P(Parse, Errors, testing::Values(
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

INSTANTIATE_TEST_SUITE_P(Run, Errors, testing::Values(
    ErrorCase{"Print 1\nPrint nothing", "line 2: unknown name nothing"},
    ErrorCase{"x = 1", "line 1: unknown name x"},
    ErrorCase{"Dim p As Gadget", "line 1: unknown type Gadget"},
    ErrorCase{"Dim c As Counter\nPrint c.Count", "line 2: member Count of Nil"},
    ErrorCase{"Dim c As Counter\nc.Count = 1", "line 2: member Count of Nil"},
    ErrorCase{"Dim i As Integer = \"a\"", "line 1: type mismatch: expected integer, got String"},
    ErrorCase{"Dim c As New Counter\nDim i As Integer = c", "line 2: type mismatch: expected integer, got Object"},
    ErrorCase{"Dim s As String\ns = Nil", "line 2: type mismatch: expected string, got Nil"},
    ErrorCase{"Print Len(1, 2)", "line 1: wrong number of arguments for len: expected 1, got 2"},
    ErrorCase{"Print Twice()", "line 1: wrong number of arguments for Twice"},
    ErrorCase{"Print 1 \\ 0", "line 1: division by zero"},
    ErrorCase{"Print \"a\" - 1", "line 1: operator - cannot combine String and Integer"},
    ErrorCase{"If 1 Then Print 2", "line 1: expected a Boolean condition, got Integer"},
    ErrorCase{"Swap 1, 2", "line 1: byref argument of Swap must be a variable"},
    ErrorCase{"Print &c000000.Alpha", "line 1: unknown member Alpha of Color"},
    ErrorCase{"Dim c As New Counter\nPrint c.Missing(1)", "line 2: unknown member Missing"}));

// Nesting is bounded so that no script can exhaust the stack; ordinary depths run.
TEST(Errors, DeepNestingIsRefusedNotOverflowed) {
    auto repeat = [](const std::string& s, int n) {
        std::string out;
        for (int i = 0; i < n; ++i) out += s;
        return out;
    };
    EXPECT_EQ(RunScript("Print " + repeat("(", 50) + "7" + repeat(")", 50)).out, "7\n");
    EXPECT_EQ(RunScript("Print " + repeat("- ", 51) + "7").out, "-7\n");
    for (const std::string& deep : {"Print " + repeat("(", 5000) + "1" + repeat(")", 5000),
                                    "Print " + repeat("- ", 5000) + "1", "Print " + repeat("Not ", 5000) + "True",
                                    repeat("If True Then\n", 5000) + repeat("End If\n", 5000)}) {
        const std::string error = RunScript(deep).error;
        EXPECT_NE(error.find("expected shallower nesting"), std::string::npos) << error.substr(0, 80);
    }
}

// Every object a script holds is released once the variables go, whether the
// run ends normally or with an error.
TEST(Lifetime, VariablesReleaseTheirObjects) {
    FakeBackend b;
    {
        std::ostringstream out;
        rbs::Interpreter in(b, out);
        EXPECT_THROW(in.run(rbs::Parse("Dim c As New Counter\nDim d As New Counter\nd = c\nPrint c.Nope")),
                     rbs::ScriptError);
        EXPECT_EQ(b.live, 1);   // d's first Counter went when d was reassigned
        in.clear();
        EXPECT_EQ(b.live, 0);
    }
}

}  // namespace
