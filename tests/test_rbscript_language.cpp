// The parts of the language real REALbasic code leans on beyond the basics:
// classes and modules, Extends, the sized integers, exceptions, compile-time
// directives, For Each and Continue, and the smaller forms (bare Else and End,
// Static, ParamArray, Optional, Variant, ...).  Each case is a small script
// and the output it prints, or the error it ends with.
#include <gtest/gtest.h>

#include <map>
#include <sstream>

#include "tools/lang/script.h"

namespace {

using rbs::Arg;
using rbs::Value;

// No plugin: every name the scripts use is their own or the language's.
class NoBackend : public rbs::Backend {
public:
    // The three queries answer false, so the backend claims no type or function name as its own.
    // BlockBackend builds on this class and turns some of these answers into real ones for
    // MemoryBlock.
    bool knowsType(const std::string&) override { return false; }
    bool isA(const Value&, const std::string&) override { return false; }
    // The calls that would have to produce or change something throw instead of returning a dummy
    // value. A script that reaches the backend by mistake then ends early, and a case that expects
    // clean output cannot pass by accident.
    Value newInstance(const std::string& n) override { throw rbs::RunError("unknown class " + n); }
    bool hasFunction(const std::string&) override { return false; }
    Value callFunction(const std::string& n, std::vector<Arg>&) override { throw rbs::RunError("unknown " + n); }
    Value getMember(const Value&, const std::string& n, std::vector<Arg>&, bool) override {
        throw rbs::RunError("unknown member " + n);
    }
    void setMember(const Value&, const std::string& n, std::vector<Arg>&, const Value&) override {
        throw rbs::RunError("unknown member " + n);
    }
};

// Both fields can be filled by the same run: a script may print several lines and then fail, and
// out keeps what was printed before the failure. An empty error means that no ScriptError was
// caught.
struct Outcome {
    std::string out, error;
};

// Each call builds its own backend, stream and interpreter, so modules, Shared properties and
// Static variables of one case cannot leak into the next. The backend and the stream are declared
// before the interpreter that is given them, so they are destroyed after it.
Outcome RunScript(const std::string& src) {
    NoBackend b;
    std::ostringstream out;
    rbs::Interpreter in(b, out);
    Outcome o;
    try {
        // Parsing sits inside the try along with running, so syntax errors and runtime errors both
        // end up in Outcome.error. When Parse throws, run is never entered and out stays empty.
        in.run(rbs::Parse(src));
    } catch (const rbs::ScriptError& e) {
        // Only ScriptError is turned into a result. An exception of any unrelated type leaves this
        // function and is reported by GoogleTest as a failure of the test.
        o.error = e.what();
    }
    // The interpreter is cleared on both paths, after a failed script as well as a finished one,
    // and before the text is taken, so output written during clearing would show up in the
    // comparison.
    in.clear();
    o.out = out.str();
    return o;
}

// Both members point at string literals, which live for the whole program, so copying a Case into
// the test parameters is cheap and leaves nothing dangling. The expected text is compared whole,
// including the single space Print puts between its items and the newline at its end.
struct Case {
    const char* source;
    const char* expected;
};

// One fixture serves several instantiations below, from Classes to SmallerForms. Their prefixes
// must stay different from each other, because GoogleTest builds the test names from the prefix,
// the fixture and the position of the case in its list.
class Runs : public testing::TestWithParam<Case> {};

TEST_P(Runs, Prints) {
    Outcome o = RunScript(GetParam().source);
    // The error is checked first so that a failing script shows its cause ahead of the output
    // difference. Both checks are EXPECT, so both are reported. The source is streamed because the
    // generated test name holds only an index.
    EXPECT_EQ(o.error, "") << GetParam().source;
    EXPECT_EQ(o.out, GetParam().expected) << GetParam().source;
}

// A class with a property, a constructor and methods that reach the
// properties without Me; an inheriting class that overrides and calls Super.
const char* const kShapes =
    "Class Shape\n"
    "  Name As String\n"
    "  Sides As Integer\n"
    "  Sub Constructor(n As String)\n"
    "    Name = n\n"
    "  End Sub\n"
    "  Function Area() As Double\n"
    "    Return 0\n"
    "  End Function\n"
    "  Function Describe() As String\n"
    "    Return Name + \" \" + Str(Area) + \" \" + Str(Sides)\n"
    "  End Function\n"
    "End Class\n"
    "Class Rect\n"
    "  Inherits Shape\n"
    "  W, H As Double = 1\n"
    "  Sub Constructor(w As Double, h As Double)\n"
    "    Super.Constructor(\"rect\")\n"
    "    Me.W = w\n"
    "    Self.H = h\n"
    "    Sides = 4\n"
    "  End Sub\n"
    "  Function Area() As Double\n"
    "    Return W * H\n"
    "  End Function\n"
    "  Function Describe() As String\n"
    "    Return \"[\" + Super.Describe + \"]\"\n"
    "  End Function\n"
    "End Class\n";

std::string Shapes(const std::string& script) { return std::string(kShapes) + script; }

// Each row is a script and its expected output. In the second row, Rect.Describe wraps
// Super.Describe in brackets, and the inherited body still calls the Area of the object itself: 2
// * 3 gives 6, the constructor has set Sides to 4, and the result is "[rect 6 4]". The list row
// adds 0 for the Shape and 1 * 2 for the Rect. In the row with q, both variables refer to one
// object, so setting q.W to 7 changes r.W too.
const std::string kShapeCases[][2] = {
    {"Dim s As New Shape(\"dot\")\nPrint s.Describe, s.Area", "dot 0 0 0\n"},
    {"Dim r As New Rect(2, 3)\nPrint r.Describe, r.W, r.Name", "[rect 6 4] 2 rect\n"},
    // a method called through the parent's type runs the object's own version
    {"Dim s As Shape = New Rect(2, 5)\nPrint s.Area, s IsA Rect, s IsA Shape, New Shape(\"x\") IsA Rect",
     "10 True True False\n"},
    {"Dim a() As Shape\na.Append New Shape(\"p\")\na.Append New Rect(1, 2)\nDim t As Double\n"
     "For Each s As Shape In a\nt = t + s.Area\nNext\nPrint t, a(1).Name",
     "2 rect\n"},
    {"Dim r As New Rect(1, 1)\nDim q As Rect = r\nq.W = 7\nPrint r.W, r = q, r Is q, r Is New Rect(1, 1)",
     "7 True True False\n"},
    {"Dim s As Shape\nPrint s Is Nil, s = Nil\ns = New Shape(\"z\")\nPrint s Is Nil, s", "True True\nFalse Shape\n"},
};

// The parameter is an index into kShapeCases and not the row itself.
class ShapeScripts : public testing::TestWithParam<size_t> {};
TEST_P(ShapeScripts, Print) {
    // A row is an array of two strings, so it decays to a pointer: c[0] is the script and c[1] the
    // output.
    const std::string* c = kShapeCases[GetParam()];
    Outcome o = RunScript(Shapes(c[0]));
    // Only the case's own lines are streamed on failure. The class definitions in front of them
    // are the same for each row and would bury the part that differs.
    EXPECT_EQ(o.error, "") << c[0];
    EXPECT_EQ(o.out, c[1]) << c[0];
}
// The upper bound comes from sizeof, so a new row in kShapeCases becomes a test without any change
// here. It is a compile-time value that reads none of the strings, and the rows are first read
// when a test body runs, after the array has been constructed.
INSTANTIATE_TEST_SUITE_P(Classes, ShapeScripts, testing::Range<size_t>(0, sizeof kShapeCases / sizeof kShapeCases[0]));

// Some results worth tracing: an array with no elements has Ubound -1; Items(2) has the indexes 0
// to 2, so Append stores "y" at 3; t.Value = 4 goes through the Assigns setter, which stores 4 *
// 10; and Add 4 calls itself down to 1, giving 4 + 3 + 2 + 1 = 10. The Node case links 200000
// objects, enough that releasing them through nested calls, one per node, could exhaust the stack.
INSTANTIATE_TEST_SUITE_P(
    Classes, Runs,
    testing::Values(
        // properties start at their type's zero, or at the value written
        Case{"Class P\nI As Integer\nD As Double\nS As String\nB As Boolean\nO As P\nA() As Integer\nK As Integer = 4\n"
             "End Class\nDim p As New P\nPrint p.I, p.D, \"[\" + p.S + \"]\", p.B, p.O, Ubound(p.A), p.K",
             "0 0 [] False Nil -1 4\n"},
        // Shared properties and methods: one for the class, by the class's name or an instance
        Case{"Class C\nShared Made As Integer\nSub Constructor()\nMade = Made + 1\nEnd Sub\n"
             "Shared Function Twice() As Integer\nReturn Made * 2\nEnd Function\nEnd Class\n"
             "Dim a As New C\nDim b As New C\nPrint C.Made, C.Twice, a.Made\nC.Made = 10\nPrint b.Made",
             "2 4 2\n10\n"},
        Case{"Class C\nConst Limit = 3\nFunction Over(n As Integer) As Boolean\nReturn n > Limit\nEnd Function\nEnd "
             "Class\n"
             "Dim c As New C\nPrint c.Over(4), c.Over(3), C.Limit",
             "True False 3\n"},
        // an array property, its elements read and written from outside
        Case{"Class Bag\nItems(2) As String\nEnd Class\nDim b As New Bag\nb.Items(1) = \"x\"\nb.Items.Append \"y\"\n"
             "Print b.Items(1), Ubound(b.Items), b.Items(3)",
             "x 3 y\n"},
        // a setter whose last parameter Assigns, and overloads chosen by the arguments
        Case{"Class T\nmV As Integer\nSub Value(Assigns v As Integer)\nmV = v * 10\nEnd Sub\n"
             "Function Value() As Integer\nReturn mV\nEnd Function\n"
             "Function Show(x As Integer) As String\nReturn \"int\"\nEnd Function\n"
             "Function Show(x As String) As String\nReturn \"str\"\nEnd Function\nEnd Class\n"
             "Dim t As New T\nt.Value = 4\nPrint t.Value, t.Show(1), t.Show(\"a\")",
             "40 int str\n"},
        // an interface a class implements, its methods called through it
        Case{"Interface Speaker\nFunction Say() As String\nEnd Interface\nClass Dog\nImplements Speaker\n"
             "Function Say() As String\nReturn \"woof\"\nEnd Function\nEnd Class\nDim s As Speaker = New Dog\n"
             "Print s.Say, s IsA Speaker, s IsA Dog",
             "woof True True\n"},
        // an object's methods call each other, and their class's, without Me
        Case{"Class Acc\nTotal As Integer\nSub Add(n As Integer)\nTotal = Total + n\nIf n > 1 Then Add n - 1\nEnd Sub\n"
             "End Class\nDim a As New Acc\na.Add 4\nPrint a.Total",
             "10\n"},
        // a long chain of objects is freed without recursion
        Case{"Class Node\nNextNode As Node\nEnd Class\nDim head As Node\nFor i As Integer = 1 To 200000\n"
             "Dim n As New Node\nn.NextNode = head\nhead = n\nNext\nhead = Nil\nPrint \"freed\"",
             "freed\n"}));

// A class's Operator_ methods give it the operators: arithmetic (and the
// Right forms when the object is on the right), Operator_Compare for every
// comparison, Operator_Negate, and Operator_Subscript read and assigned.
const char* const kVec =
    "Class Vec\nX, Y As Integer\nSub Constructor(x As Integer, y As Integer)\nMe.X = x\nMe.Y = y\nEnd Sub\n"
    "Function Operator_Add(o As Vec) As Vec\nReturn New Vec(X + o.X, Y + o.Y)\nEnd Function\n"
    "Function Operator_MultiplyRight(k As Integer) As Vec\nReturn New Vec(X * k, Y * k)\nEnd Function\n"
    "Function Operator_Negate() As Vec\nReturn New Vec(-X, -Y)\nEnd Function\n"
    "Function Operator_Compare(o As Vec) As Integer\nReturn X * X + Y * Y - o.X * o.X - o.Y * o.Y\nEnd Function\n"
    "Function Text() As String\nReturn Str(X) + \",\" + Str(Y)\nEnd Function\nEnd Class\n"
    "Class Bits\nmB(7) As Boolean\nFunction Operator_Subscript(i As Integer) As Boolean\nReturn mB(i)\nEnd Function\n"
    "Sub Operator_Subscript(i As Integer, Assigns v As Boolean)\nmB(i) = v\nEnd Sub\nEnd Class\n";

std::string WithVec(const char* script) { return std::string(kVec) + script; }

// Comparison works on the sign of what Operator_Compare returns, here the difference of the
// squared lengths. (1, 2) against (3, 4) gives 5 - 25 = -20, so < holds; against (2, 1) it gives
// 0, so = holds although the fields differ; against (0, 3) it gives 5 - 9 = -4, so >= does not. Is
// does not use the method: it compares identity, and a new object with equal fields is still
// another object.
TEST(Operators, ComeFromTheClassesMethods) {
    // An empty expected text marks the case that must fail.
    const std::pair<const char*, const char*> cases[] = {
        {"Dim a As New Vec(1, 2)\nDim b As New Vec(3, 4)\nPrint (a + b).Text, (3 * a).Text, (-a).Text",
         "4,6 3,6 -1,-2\n"},
        {"Dim a As New Vec(1, 2)\nPrint a < New Vec(3, 4), a = New Vec(2, 1), a >= New Vec(0, 3), a Is New Vec(1, 2)",
         "True True False False\n"},
        {"Dim b As New Bits\nb(3) = True\nPrint b(3), b(2)", "True False\n"},
        {"Dim a As New Vec(1, 2)\nPrint (a * 2).Text", ""}};
    for (auto& [script, expected] : cases) {
        Outcome o = RunScript(WithVec(script));
        // This looks at the first character, which is the terminator when the text is empty, and
        // so tells the failing case from the others.
        if (*expected) {
            EXPECT_EQ(o.error, "") << script;
            EXPECT_EQ(o.out, expected) << script;
        } else {  // no Operator_Multiply: a plain error
            EXPECT_EQ(o.error, "line 33, column 10: operator * cannot combine Object and Integer") << script;
        }
    }
}

// 1 : 2 : 3 is read as 1 : (2 : 3), so q.Right holds a second Pair, and the cast Pair(q.Right) is
// what gives access to its Right, 3. TryEnter answers True although the section has been entered
// already, since it is the same script that asks again. In the WeakRef case root is the only
// strong reference, so setting it to Nil frees the object and Value turns to Nil.
INSTANTIATE_TEST_SUITE_P(
    RuntimeClasses, Runs,
    testing::Values(
        // a : b is a Pair, grouping to the right
        Case{"Dim p As Pair = \"one\" : 1\nDim q As Pair = 1 : 2 : 3\nPrint p.Left, p.Right, q.Left, "
             "Pair(q.Right).Right",
             "one 1 1 3\n"},
        Case{"Dim cs As New CriticalSection\ncs.Enter\nPrint cs.TryEnter\ncs.Leave", "True\n"},
        // a WeakRef's Value is its object while something else holds it
        Case{
            "Class Node\nParent As WeakRef\nEnd Class\nDim root As New Node\nDim child As New Node\n"
            "child.Parent = New WeakRef(root)\nPrint child.Parent.Value Is root, child.Parent IsA WeakRef\nroot = Nil\n"
            "Print child.Parent.Value",
            "True True\nNil\n"},
        // an eight-digit colour: the last byte (alpha) is read past
        Case{"Print &cFF000080, &c00112233 = &c001122", "&cFF0000 True\n"}));

// Modules: their methods, properties and constants are global and also
// reached through the module's name; Extends adds methods to other types.
INSTANTIATE_TEST_SUITE_P(
    Modules, Runs,
    testing::Values(
        Case{"Module Util\nConst Base = 10\nCount As Integer\nFunction Bump() As Integer\nCount = Count + 1\n"
             "Return Count * Base\nEnd Function\nEnd Module\nPrint Bump, Util.Bump, Util.Count, Base, Util.Base\n"
             "Util.Count = 0\nPrint Bump",
             "10 20 2 10 10\n10\n"},
        Case{
            "Module StringsX\nFunction Reversed(Extends s As String) As String\nDim r As String\n"
            "For i As Integer = Len(s) DownTo 1\nr = r + Mid(s, i, 1)\nNext\nReturn r\nEnd Function\n"
            "Function Squared(Extends n As Integer) As Integer\nReturn n * n\nEnd Function\n"
            "Function Sum(Extends a() As Integer) As Integer\nDim t As Integer\nFor Each x As Integer In a\nt = t + x\n"
            "Next\nReturn t\nEnd Function\nEnd Module\nDim v() As Integer\nv.Append 4\nv.Append 5\n"
            "Dim n As Integer = 7\nPrint \"abc\".Reversed, n.Squared, v.Sum, \"xy\".Reversed.Reversed",
            "cba 49 9 xy\n"},
        // Extends on a class of the script, with an argument after the object
        Case{"Class Pt\nX As Integer\nEnd Class\nSub MoveBy(Extends p As Pt, d As Integer)\np.X = p.X + d\nEnd Sub\n"
             "Dim p As New Pt\np.MoveBy 3\np.MoveBy(4)\nPrint p.X",
             "7\n"},
        // an Enum: members numbered on from the one before, a type of its own, converted both ways
        Case{"Enum Level As UInt8\nLow\nMid = 5\nHigh\nEnd Enum\nSub Show(l As Level)\nPrint Integer(l)\nEnd Sub\n"
             "Dim l As Level\nPrint l, Level.Low, Level.Mid, Level.High\nShow Level.High\nl = Level(300)\nPrint l = "
             "Level.Low",
             "0 0 5 6\n6\nFalse\n"},
        // overloads by signature at the top level
        Case{"Function F(x As Integer) As String\nReturn \"i\"\nEnd Function\nFunction F(x As Double) As String\n"
             "Return \"d\"\nEnd Function\nFunction F(x As String, y As Integer) As String\nReturn \"s\"\nEnd Function\n"
             "Print F(1), F(1.5), F(\"a\", 2)",
             "i d s\n"}));

// Int8 ... UInt64 wrap to their width; 64-bit arithmetic wraps at 64 bits and
// Integer's at 32; a literal beyond 32 bits takes the type it is stored in.
INSTANTIATE_TEST_SUITE_P(
    SizedIntegers, Runs,
    testing::Values(
        Case{
            "Dim a As Int8 = 200\nDim b As UInt8 = 300\nDim c As Int16 = 40000\nDim d As UInt16 = -1\nPrint a, b, c, d",
            "-56 44 -25536 65535\n"},
        Case{"Dim u As UInt32 = &hFFFFFFFF\nDim i As Int32 = &hFFFFFFFF\nPrint u, i\nu = u + 1\nPrint u",
             "4294967295 -1\n0\n"},
        Case{"Dim x As Int64 = 9223372036854775807\nx = x + 1\nDim y As UInt64 = 18446744073709551615\nPrint x, y, y + "
             "1",
             "-9223372036854775808 18446744073709551615 0\n"},
        Case{"Dim d As Double = 5000000000\nDim n As Int64 = 5000000000 * 3\nDim i As Integer = 2147483647\nPrint d > "
             "4e9, n, i + 1",
             "True 15000000000 -2147483648\n"},
        Case{"Dim big As Int64 = 2147483647\nbig = big * 4\nPrint big, big \\ 3, big Mod 7, -big, big > 2147483647",
             "8589934588 2863311529 4 -8589934588 True\n"},
        // a CRC-32 step: unsigned 32-bit shifts by division and bitwise Xor
        Case{"Dim crc As UInt32 = &hFFFFFFFF\nFor k As Integer = 1 To 8\nIf (crc And 1) = 1 Then\n"
             "crc = (crc \\ 2) Xor &hEDB88320\nElse\ncrc = crc \\ 2\nEnd If\nNext\nPrint crc, Hex(crc)",
             "771559538 2DFD1072\n"},
        Case{"Print 6 And 3, 6 Or 3, 6 Xor 3, Not 0, &hFFFFFFFFFF, &h7FFFFFFF + 1",
             "2 7 5 -1 1099511627775 -2147483648\n"},
        Case{"Dim u As UInt64 = 18446744073709551615\nDim s As Int64 = -1\nPrint u > s, s < 0, u = s",
             "True True False\n"},
        Case{"Dim big As Int64 = 9007199254740993\nDim u As UInt32 = 4000000000\nDim n As Int64 = -2\n"
             "Print Str(big), Hex(big), Hex(u), Hex(n), Hex(-2)",
             "9007199254740993 20000000000001 EE6B2800 FFFFFFFFFFFFFFFE FFFFFFFE\n"}));

// Raise, Try/Catch/Finally, a method's Exception block, the runtime's
// exceptions and a script's own.
INSTANTIATE_TEST_SUITE_P(
    Exceptions, Runs,
    testing::Values(
        Case{"Try\nRaise New InvalidArgumentException(\"bad\", 3)\nCatch e As NilObjectException\nPrint \"no\"\n"
             "Catch e As InvalidArgumentException\nPrint \"yes\", e.Message, e.ErrorNumber\nFinally\nPrint \"done\"\n"
             "End Try",
             "yes bad 3\ndone\n"},
        Case{"Class MyError\nInherits RuntimeException\nCode As Integer\nEnd Class\nSub Deep(n As Integer)\n"
             "Dim local As Integer = n\nIf n = 0 Then\nDim e As New MyError\ne.Code = 42\ne.Message = \"deep\"\nRaise "
             "e\nEnd If\n"
             "Deep n - 1\nEnd Sub\nDim local As Integer = 99\nTry\nDeep 5\nCatch err As RuntimeException\n"
             "Print err.Message, MyError(err).Code, err IsA MyError, local\nEnd Try",
             "deep 42 True 99\n"},
        Case{"Class A\nEnd Class\nClass B\nInherits A\nEnd Class\nDim x As A = New A\nTry\nDim b As B = B(x)\n"
             "Catch e As IllegalCastException\nPrint e.Message\nEnd Try",
             "cannot cast A to B\n"},
        // runtime errors are exceptions a Try catches
        Case{"Dim a(2) As Integer\nTry\na(3) = 1\nCatch e As OutOfBoundsException\nPrint e.Message\nEnd Try\n"
             "Class Box\nN As Integer\nEnd Class\nDim o As Box\nTry\nPrint o.N\nCatch e As NilObjectException\n"
             "Print \"nil\", e.Message\nEnd Try\nTry\nDim n As Integer = \"x\"\nCatch e As TypeMismatchException\n"
             "Print \"mismatch\"\nEnd Try",
             "index 3 outside the array (0 to 2)\nnil member N of Nil\nmismatch\n"},
        Case{"Function F() As Integer\nDim a(1) As Integer\nReturn a(5)\nException err As OutOfBoundsException\n"
             "Return -1\nEnd Function\nPrint F",
             "-1\n"},
        // Finally runs when the body returns, and when the exception passes on
        Case{"Function F() As Integer\nTry\nReturn 1\nFinally\nPrint \"cleanup\"\nEnd Try\nEnd Function\nPrint F",
             "cleanup\n1\n"},
        Case{"Try\nTry\nRaise New KeyNotFoundException\nCatch e As NilObjectException\nPrint \"inner\"\nFinally\n"
             "Print \"inner finally\"\nEnd Try\nCatch e\nPrint \"outer\", e IsA KeyNotFoundException\nEnd Try",
             "inner finally\nouter True\n"},
        // a Catch may raise again, to an outer handler
        Case{"Try\nTry\nRaise New RuntimeException(\"first\")\nCatch e\nRaise New IOException(\"second: \" + "
             "e.Message)\n"
             "End Try\nCatch e As IOException\nPrint e.Message\nEnd Try",
             "second: first\n"}));

// The expected branches are fixed: TargetLinux, TargetX86, Target32Bit and DebugBuild count as
// true, and RBVersion is at least 2005. In the second case the branch that is passed over contains
// an #If of its own, so skipping has to count nested #If and #EndIf pairs; stopping at the first
// #EndIf would end the outer directive too early. Then is optional after the condition.
INSTANTIATE_TEST_SUITE_P(
    Directives, Runs,
    testing::Values(
        Case{"#If TargetLinux And TargetX86 Then\nPrint \"linux\"\n#ElseIf TargetWin32\nPrint \"win\"\n#Else\nPrint "
             "\"mac\"\n"
             "#EndIf",
             "linux\n"},
        // a branch not taken is not parsed, so it may hold what the runner has not
        Case{"#If TargetMacOS Or TargetWin32\nDeclare Function Beep Lib \"x\" () As Integer\n#If DebugBuild\nPrint 1\n"
             "#EndIf\n#Else\n#If Not DebugBuild\nPrint 2\n#Else\nPrint 3\n#EndIf\n#EndIf",
             "3\n"},
        Case{"#pragma DisableBackgroundTasks\nSub S()\n#pragma BreakOnExceptions False\nPrint \"s\"\nEnd Sub\nS\n"
             "#If RBVersion >= 2005 And Target32Bit\nPrint \"new enough\"\n#EndIf",
             "s\nnew enough\n"}));

// For Each over an existing variable leaves the last element in it, hence the second y. The
// squares are 0, 1, 4, 9 and 16: Continue drops 1 and Exit For stops at 16. In the Do loop,
// Continue still goes through the Until test. Continue For must leave the inner While True: if it
// only restarted the While, j would pass k and never equal it again. In Find, the GoTo keeps i at
// the matching index, while a search without a match returns -1 before it reaches the label.
INSTANTIATE_TEST_SUITE_P(
    Loops, Runs,
    testing::Values(
        Case{"Dim a() As String\na.Append \"x\"\na.Append \"y\"\nDim s As String\nFor Each s In a\nPrint "
             "s\nNext\nPrint s",
             "x\ny\ny\n"},
        Case{"Dim a(4) As Integer\nFor i As Integer = 0 To 4\na(i) = i * i\nNext\nFor Each v As Integer In a\n"
             "If v = 1 Then Continue\nIf v > 9 Then Exit For\nPrint v\nNext",
             "0\n4\n9\n"},
        Case{"Dim i As Integer\nWhile i < 5\ni = i + 1\nIf i Mod 2 = 0 Then Continue While\nPrint i\nWend",
             "1\n3\n5\n"},
        Case{"Dim i As Integer\nDo\ni = i + 1\nIf i = 2 Then Continue\nPrint i\nLoop Until i >= 3", "1\n3\n"},
        // Continue For from inside an inner While goes on with the For
        Case{
            "For k As Integer = 1 To 3\nDim j As Integer = 0\nWhile True\nj = j + 1\nIf j = k Then Continue For\nWend\n"
            "Next\nPrint \"done\"",
            "done\n"},
        Case{"For i As Integer = 1 To 4\nSelect Case i\nCase 2\nContinue\nEnd Select\nPrint i\nNext", "1\n3\n4\n"},
        // GoTo a label in its own block or one around it, forward out of loops or back
        Case{"Function Find(a() As Integer, v As Integer) As Integer\nDim i As Integer\nFor i = 0 To Ubound(a)\n"
             "If a(i) = v Then GoTo found\nNext\nReturn -1\nfound:\nReturn i\nEnd Function\nDim a() As Integer\n"
             "a.Append 4\na.Append 7\nPrint Find(a, 7), Find(a, 3)",
             "1 -1\n"},
        Case{"Dim tries As Integer\nagain:\ntries = tries + 1\nIf tries < 3 Then GoTo again\nPrint tries", "3\n"}));

// A Static initializer runs once, so n prints 11, 12 and 13, and seen keeps growing between calls.
// A ParamArray given no arguments is an empty array, so Total is 0. Omitted Optional parameters
// take the zero value of their type. In "Dim a, b As Integer = 2" the type and the value apply to
// both names. The two-dimensional cases pass an array in and return one: Sum adds 1 and 5, and
// Grid(2) replaces the one-element h with bounds of 2.
INSTANTIATE_TEST_SUITE_P(
    SmallerForms, Runs,
    testing::Values(
        // Else alone in Select Case; End alone closing If, Select, Sub and Class
        Case{"For i As Integer = 1 To 3\nSelect Case i\nCase 1\nPrint \"one\"\nElse\nPrint \"other\"\nEnd\nNext",
             "one\nother\nother\n"},
        Case{"Class K\nSub Hi()\nIf True Then\nPrint \"hi\"\nEnd\nEnd\nEnd\nDim k As New K\nk.Hi", "hi\n"},
        Case{"Sub Tick()\nStatic n As Integer = 10\nStatic seen() As String\nn = n + 1\nseen.Append Str(n)\n"
             "Print n, Ubound(seen)\nEnd Sub\nTick\nTick\nTick",
             "11 0\n12 1\n13 2\n"},
        Case{"Function Total(ParamArray xs As Double) As Double\nDim t As Double\nFor Each x As Double In xs\n"
             "t = t + x\nNext\nReturn t\nEnd Function\nPrint Total, Total(1), Total(1, 2.5, 3)",
             "0 1 6.5\n"},
        Case{"Sub S(a As Integer, Optional b As String, Optional c As Double)\nPrint a, \"[\" + b + \"]\", c\nEnd Sub\n"
             "S 1\nS 2, \"x\"",
             "1 [] 0\n2 [x] 0\n"},
        Case{"Function Sum(g(,) As Integer) As Integer\nDim t As Integer\nFor i As Integer = 0 To Ubound(g, 1)\n"
             "For j As Integer = 0 To Ubound(g, 2)\nt = t + g(i, j)\nNext\nNext\nReturn t\nEnd Function\n"
             "Dim g(1, 2) As Integer\ng(0, 0) = 1\ng(1, 2) = 5\nPrint Sum(g)",
             "6\n"},
        Case{"Function Grid(n As Integer) As Integer(,)\nDim g(n, n) As Integer\ng(n, n) = n\nReturn g\nEnd Function\n"
             "Dim h(0, 0) As Integer\nh = Grid(2)\nPrint Ubound(h, 2), h(2, 2)",
             "2 2\n"},
        Case{"Dim v As Variant = 3\nPrint v + 1\nv = \"text\"\nPrint v\nDim w As Variant\nPrint w", "4\ntext\nNil\n"},
        Case{"Dim a, b As Integer = 2, s As String = \"x\", d As Double\nPrint a, b, s, d", "2 2 x 0\n"},
        Case{"Rem a remark\nPrint 1\n  REM another\nPrint 2", "1\n2\n"}));

// The message is compared as a whole, place included, so a change in a script's layout or in the
// wording of an error needs a matching change here.
struct ErrorCase {
    const char* source;
    const char* message;
};
class Fails : public testing::TestWithParam<ErrorCase> {};
// Only the error is compared. Text printed before the failure, such as the 1 in the case that
// raises E, is not checked.
TEST_P(Fails, WithPlaceAndCause) {
    Outcome o = RunScript(GetParam().source);
    EXPECT_EQ(o.error, GetParam().message) << GetParam().source;
}

// Lines and columns count from 1, and the column marks the offending token: in "Print a.Y" it is
// the Y at column 9. Errors about a class's ancestry carry a line only. A raised exception that
// nobody catches is reported as "uncaught" with its class, and with its message if it has one,
// while an error of the runtime itself, such as a bad index, keeps its plain message even after
// passing a Try whose Catch names another class. Continue Do inside a For is refused because the
// loop kind must match.
INSTANTIATE_TEST_SUITE_P(
    Language, Fails,
    testing::Values(
        // an uncaught exception ends the script with its class, message and line
        ErrorCase{"Sub S()\nRaise New OutOfBoundsException(\"too far\")\nEnd Sub\nS",
                  "line 2, column 1: uncaught OutOfBoundsException: too far"},
        ErrorCase{"Class E\nInherits RuntimeException\nEnd Class\nPrint 1\nRaise New E",
                  "line 5, column 1: uncaught E"},
        ErrorCase{"Raise 3", "line 1, column 1: Raise needs an exception (a RuntimeException), got Integer"},
        ErrorCase{"Try\nDim a(1) As Integer\nPrint a(2)\nCatch e As NilObjectException\nEnd Try",
                  "line 3, column 7: index 2 outside the array (0 to 1)"},
        ErrorCase{"Class A\nInherits Missing\nEnd Class",
                  "line 1: A inherits Missing, which is not a class of the script"},
        ErrorCase{"Class A\nInherits B\nEnd Class\nClass B\nInherits A\nEnd Class", "line 1: A inherits itself"},
        ErrorCase{"Class A\nEnd Class\nDim a As New A(1)",
                  "line 3, column 1: New A takes no arguments: the class has no Constructor"},
        ErrorCase{"Module M\nEnd Module\nDim m As New M", "line 3, column 1: New needs a class; M is a module"},
        ErrorCase{"Class A\nX As Integer\nEnd Class\nDim a As New A\nPrint a.Y",
                  "line 5, column 9: unknown member Y of A"},
        ErrorCase{"Class A\nShared Function F() As Integer\nReturn 1\nEnd Function\nEnd Class\nPrint A.G",
                  "line 6, column 9: unknown member G of A"},
        ErrorCase{"Function F(x As Integer) As Integer\nReturn 1\nEnd Function\nFunction F(y As Integer) As Integer\n"
                  "Return 2\nEnd Function",
                  "line 4, column 10: F is already defined at line 1"},
        ErrorCase{"Sub F(x As Integer)\nEnd Sub\nSub F(x As String)\nEnd Sub\nF True",
                  "line 5, column 1: no version of F takes these 1 arguments"},
        ErrorCase{"Continue", "line 1, column 1: Continue outside a loop"},
        ErrorCase{"For i As Integer = 1 To 2\nContinue Do\nNext", "line 2, column 1: Continue Do outside a Do loop"},
        ErrorCase{"Static n As Integer", "line 1, column 1: Static belongs inside a Sub or Function"},
        ErrorCase{"Sub S(ParamArray a As Integer, b As Integer)\nEnd Sub",
                  "line 1, column 1: ParamArray belongs to the last parameter"},
        ErrorCase{"#If TargetLinux\nPrint 1", "line 1, column 1: #If without #EndIf"},
        ErrorCase{"#EndIf", "line 1, column 1: #EndIf without #If"},
        ErrorCase{"#If TargetAmiga Then\n#EndIf", "line 1, column 5: unknown compile-time constant TargetAmiga"},
        ErrorCase{"Class A\nPrint 1\nEnd Class",
                  "line 2, column 1: expected a property, a method or 'End Class', found 'Print'"},
        ErrorCase{"Print Me", "line 1, column 7: not supported by rbscript: Me (no class is being defined)"},
        // what the runner still lacks is named, not a bare parse error
        ErrorCase{"Enum Colours\nRed\nGreen\nRed\nEnd Enum", "line 4, column 1: Red is already a constant"},
        ErrorCase{"Enum E\nA\nEnd Enum\nDim e As New E", "line 4, column 1: New needs a class; E is an enum"},
        ErrorCase{"GoTo done", "line 1, column 1: GoTo done: no such label here"},
        ErrorCase{"If True Then\ninner:\nEnd If\nGoTo inner",
                  "line 4, column 1: GoTo inner: the label is inside a block the GoTo is not in"},
        ErrorCase{"a:\na:", "line 2, column 1: label a twice"},
        ErrorCase{"Class A\nEvent Changed()\nEnd Class",
                  "line 2, column 1: not supported by rbscript: Event definitions"},
        ErrorCase{"Class A\nSub Fire()\nRaiseEvent Changed\nEnd Sub\nEnd Class",
                  "line 3, column 1: not supported by rbscript: RaiseEvent"},
        ErrorCase{"AddHandler t.Action, AddressOf Go", "line 1, column 1: not supported by rbscript: AddHandler"},
        ErrorCase{"Structure Pt\nX As Integer\nEnd Structure",
                  "line 1, column 1: not supported by rbscript: Structure definitions"},
        ErrorCase{"Dim p As New Pt\nWith p\nEnd With", "line 2, column 1: not supported by rbscript: With blocks"}));

}  // namespace

namespace {

// A module as the IDE saves it: #tag lines, a note of free prose (an open
// quote, a question mark), a view block, a Protected method called by the
// module's name, a constant with escapes and a Linux value of its own.
const char* const kModuleFile =
    "#tag Module\n"
    "Protected Module TextUtils\n"
    "\t#tag Method, Flags = &h0\n"
    "\t\tFunction Shout(Extends s As String) As String\n"
    "\t\t  Uses = Uses + 1\n"
    "\t\t  Return Uppercase(s) + kMark\n"
    "\t\tEnd Function\n"
    "\t#tag EndMethod\n"
    "\n"
    "\t#tag Method, Flags = &h1\n"
    "\t\tProtected Function Wrap(s As String) As String\n"
    "\t\t  Return kOpen + s + kClose\n"
    "\t\tEnd Function\n"
    "\t#tag EndMethod\n"
    "\n"
    "\t#tag Note, Name = Licence\n"
    "\t\tFree to use; \"quoted text never closed? & so on\n"
    "\t#tag EndNote\n"
    "\n"
    "\t#tag Property, Flags = &h0\n"
    "\t\tUses As Integer\n"
    "\t#tag EndProperty\n"
    "\n"
    "\t#tag Constant, Name = kMark, Type = String, Dynamic = False, Default = \\\"!\", Scope = Public\n"
    "\t#tag EndConstant\n"
    "\t#tag Constant, Name = kOpen, Type = String, Dynamic = False, Default = \\\"\\x3D[\", Scope = Public\n"
    "\t#tag EndConstant\n"
    "\t#tag Constant, Name = kClose, Type = String, Dynamic = False, Default = \\\"]\", Scope = Public\n"
    "\t\t#Tag Instance, Platform = Mac OS, Language = Default, Definition  = \\\"mac\"\n"
    "\t\t#Tag Instance, Platform = Linux, Language = Default, Definition  = \\\"]\\r\"\n"
    "\t#tag EndConstant\n"
    "\n"
    "\t#tag ViewBehavior\n"
    "\t\t#tag ViewProperty\n"
    "\t\t\tName=\"Name\"\n"
    "\t\t\tVisible=true\n"
    "\t\t#tag EndViewProperty\n"
    "\t#tag EndViewBehavior\n"
    "End Module\n"
    "#tag EndModule\n";

// The class depends on the module in two ways: Wrap is Protected and therefore called as
// TextUtils.Wrap, while Shout is reached as an Extends method on a String. When this file is
// listed first, both names refer to a module that comes later, which is what the swapped order
// below exercises.
const char* const kClassFile =
    "#tag Class\n"
    "Protected Class Greeter\n"
    "\t#tag Method, Flags = &h0\n"
    "\t\tSub Constructor(name As String)\n"
    "\t\t  mName = name\n"
    "\t\tEnd Sub\n"
    "\t#tag EndMethod\n"
    "\t#tag Method, Flags = &h0\n"
    "\t\tFunction Greet() As String\n"
    "\t\t  Return TextUtils.Wrap(\"hello \" + mName.Shout)\n"
    "\t\tEnd Function\n"
    "\t#tag EndMethod\n"
    "\t#tag Property, Flags = &h21\n"
    "\t\tPrivate mName As String\n"
    "\t#tag EndProperty\n"
    "End Class\n"
    "#tag EndClass\n";

// Greet runs in the second statement, so Uses is already 1 when Print reads it, once through the
// module and once by its bare name. The text returned by Wrap ends in a carriage return, which
// ReplaceAll turns into a visible <CR> for the comparison.
const char* const kCallingScript =
    "Dim g As New Greeter(\"ann\")\n"
    "Dim s As String = g.Greet\n"
    "Print ReplaceAll(s, Chr(13), \"<CR>\"), TextUtils.Uses, Uses\n";

// The string is taken by value, so the caller's text stays as it was. One character replaces one
// character, which leaves every line and column where it was. An escape such as \r inside a
// constant's definition is a backslash and a letter at this point and is not touched.
std::string CrOnly(std::string s) {
    for (char& c : s)
        if (c == '\n') c = '\r';
    return s;
}

// This follows the same steps as RunScript but hands definition files to Parse together with the
// script. The files are given as names with their text, so nothing is read from disk, and the name
// is used only to identify the file in errors.
Outcome RunWith(const std::string& script, const std::vector<rbs::SourceFile>& files) {
    NoBackend b;
    std::ostringstream out;
    rbs::Interpreter in(b, out);
    Outcome o;
    try {
        in.run(rbs::Parse(script, files));
    } catch (const rbs::ScriptError& e) {
        // The file name is put in front only when the error belongs to a definition file. An error
        // in the script itself has an empty file and keeps the bare "line, column" form.
        o.error = (e.file.empty() ? "" : e.file + ": ") + e.what();
    }
    in.clear();
    o.out = out.str();
    return o;
}

// The files load before the script, in either order, with LF or bare CR
// line endings alike.
TEST(DefinitionFiles, LoadAsTheIdeSavesThem) {
    // Shout turns "ann" into "ANN!", adding kMark. Wrap puts "=[" in front, where the escape in
    // kOpen has become an equals sign, and adds kClose behind, whose Linux value replaces the
    // default and brings the carriage return. Shout was called once, so both readings of Uses are
    // 1.
    const std::string expected = "=[hello ANN!]<CR> 1 1\n";
    // The two loops give four runs, LF or CR with either file first, and all of them are held to
    // the same expected text.
    for (bool cr : {false, true})
        for (bool classFirst : {false, true}) {
            std::string module = cr ? CrOnly(kModuleFile) : kModuleFile;
            std::string cls = cr ? CrOnly(kClassFile) : kClassFile;
            std::vector<rbs::SourceFile> files = {{"TextUtils.rbbas", module}, {"Greeter.rbbas", cls}};
            // The name and the text of a file are swapped together, so only the order in which the
            // two files are handed over changes.
            if (classFirst) std::swap(files[0], files[1]);
            // The script is converted along with the files, so in a CR run no line feed remains in
            // anything that is parsed.
            Outcome o = RunWith(cr ? CrOnly(kCallingScript) : kCallingScript, files);
            // The two flags are streamed because the expected text is the same in each pass and
            // would not tell which combination failed.
            EXPECT_EQ(o.error, "") << "cr " << cr << " class first " << classFirst;
            EXPECT_EQ(o.out, expected) << "cr " << cr << " class first " << classFirst;
        }
}

// An error in a file names that file and its own line; a file holds no statements.
TEST(DefinitionFiles, ErrorsNameTheirFile) {
    // The file parses without complaint and the fault appears only when Boom runs, which is why
    // the 1 from the script has been printed by then. The place is counted within M.rbbas: the
    // assignment is its fourth line, and two spaces of indent put it at column 3. Dim a(1) allows
    // the indexes 0 and 1.
    Outcome o =
        RunWith("Print 1\nM.Boom",
                {{"M.rbbas", "Module M\nSub Boom()\n  Dim a(1) As Integer\n  a(4) = 1\nEnd Sub\nEnd Module\n"}});
    EXPECT_EQ(o.out, "1\n");
    EXPECT_EQ(o.error, "M.rbbas: line 4, column 3: index 4 outside the array (0 to 1)");
    o = RunWith("Print 1", {{"S.rbbas", "\n#tag Module\nPrint 2\n"}});
    EXPECT_EQ(o.error,
              "S.rbbas: line 3, column 1: a definition file holds modules, classes and methods; "
              "statements belong in the script");
    o = RunWith("Print 1", {{"A.rbbas", "Class A\nEnd Class\n"}, {"B.rbbas", "Class A\nEnd Class\n"}});
    EXPECT_EQ(o.error, "B.rbbas: line 1: A is defined in two files");
    // The place is that of the Structure keyword on the fourth line and not of the #tag line above
    // it.
    o = RunWith("Print 1", {{"S.rbbas",
                             "#tag Module\nModule S\n#tag Structure, Name = Pt, Flags = &h0\n"
                             "Structure Pt\n  X As Integer\nEnd Structure\n#tag EndStructure\nEnd Module\n"}});
    EXPECT_EQ(o.error, "S.rbbas: line 4, column 1: not supported by rbscript: Structure definitions");
}

}  // namespace

namespace {

// A project as the IDE saves it, shaped like published ones: a
// module with the three scope flags, a computed property, an enum, a
// constant with a Linux value, a note and a view block, and methods naming
// what only the rest of the project defines; a class in a file of its own;
// the project file listing them (and a window, not loaded).
const char* const kProjectFile =
    "#RBVCP\n"
    "Type=Desktop\n"
    "RBProjectVersion=2006.04\n"
    "Module=Geometry;Code/Geometry.rbbas;&h1A2B;&h0;false\n"
    "Class=Segment;Code/Segment.rbbas;&h3C4D;&h1A2B;false\n"
    "Window=MainWindow;MainWindow.rbfrm;&h5E6F;&h0;false\n";

const char* const kGeometryFile =
    "#tag Module\n"
    "Protected Module Geometry\n"
    "\t#tag Method, Flags = &h0\n"
    "\t\tFunction Hypot(a As Double, b As Double) As Double\n"
    "\t\t  Calls = Calls + 1\n"
    "\t\t  Return Sqrt(Square(a) + Square(b))\n"
    "\t\tEnd Function\n"
    "\t#tag EndMethod\n"
    "\t#tag Method, Flags = &h1\n"
    "\t\tProtected Function Describe(k As Kind) As String\n"
    "\t\t  Select Case k\n"
    "\t\t  Case Kind.Point\n"
    "\t\t    Return \"point\"\n"
    "\t\t  Case Kind.Line\n"
    "\t\t    Return \"line\" + kSep + Units\n"
    "\t\t  End Select\n"
    "\t\t  Return \"shape\"\n"
    "\t\tEnd Function\n"
    "\t#tag EndMethod\n"
    "\t#tag Method, Flags = &h21\n"
    "\t\tPrivate Function Square(x As Double) As Double\n"
    "\t\t  Return x * x\n"
    "\t\tEnd Function\n"
    "\t#tag EndMethod\n"
    "\t#tag Method, Flags = &h0\n"
    "\t\tSub ShowAbout()\n"
    "\t\t  AboutWindow.ShowModal\n"
    "\t\t  App.DoEvents\n"
    "\t\tEnd Sub\n"
    "\t#tag EndMethod\n"
    "\t#tag Method, Flags = &h0\n"
    "\t\tSub Listen()\n"
    "\t\t  AddHandler App.Idle, AddressOf Listen\n"
    "\t\tEnd Sub\n"
    "\t#tag EndMethod\n"
    "\t#tag Note, Name = Read me\n"
    "\t\tGeometry helpers.  Don't call ShowAbout from a script; it's for the app?\n"
    "\t#tag EndNote\n"
    "\t#tag ComputedProperty, Flags = &h0\n"
    "\t\t#tag Getter\n"
    "\t\t\tGet\n"
    "\t\t\t  Return mUnits\n"
    "\t\t\tEnd Get\n"
    "\t\t#tag EndGetter\n"
    "\t\t#tag Setter\n"
    "\t\t\tSet\n"
    "\t\t\t  mUnits = Lowercase(value)\n"
    "\t\t\tEnd Set\n"
    "\t\t#tag EndSetter\n"
    "\t\tUnits As String\n"
    "\t#tag EndComputedProperty\n"
    "\t#tag Property, Flags = &h0\n"
    "\t\tCalls As Integer\n"
    "\t#tag EndProperty\n"
    "\t#tag Property, Flags = &h21\n"
    "\t\tPrivate mUnits As String = \"mm\"\n"
    "\t#tag EndProperty\n"
    "\t#tag Constant, Name = kSep, Type = String, Dynamic = False, Default = \\\"\\x3D\", Scope = Protected\n"
    "\t\t#Tag Instance, Platform = Windows, Language = Default, Definition  = \\\"\\t\"\n"
    "\t\t#Tag Instance, Platform = Linux, Language = Default, Definition  = \\\"\\x3D> \"\n"
    "\t#tag EndConstant\n"
    "\t#tag Enum, Name = Kind, Type = Integer, Flags = &h0\n"
    "\t\tPoint\n"
    "\t  Line\n"
    "\t\t\tArea = 10\n"
    "\t#tag EndEnum\n"
    "\t#tag ViewBehavior\n"
    "\t\t#tag ViewProperty\n"
    "\t\t\tName=\"Calls\"\n"
    "\t\t\tGroup=\"Behavior\"\n"
    "\t\t#tag EndViewProperty\n"
    "\t#tag EndViewBehavior\n"
    "End Module\n"
    "#tag EndModule\n";

// Length has a getter and no setter, and stores nothing: each read calls Geometry.Hypot again and
// so raises Geometry.Calls by one. The constructor only keeps the two distances.
const char* const kSegmentFile =
    "#tag Class\n"
    "Protected Class Segment\n"
    "\t#tag Method, Flags = &h0\n"
    "\t\tSub Constructor(dx As Double, dy As Double)\n"
    "\t\t  mDX = dx\n"
    "\t\t  mDY = dy\n"
    "\t\tEnd Sub\n"
    "\t#tag EndMethod\n"
    "\t#tag ComputedProperty, Flags = &h0\n"
    "\t\t#tag Getter\n"
    "\t\t\tGet\n"
    "\t\t\t  Return Geometry.Hypot(mDX, mDY)\n"
    "\t\t\tEnd Get\n"
    "\t\t#tag EndGetter\n"
    "\t\tLength As Double\n"
    "\t#tag EndComputedProperty\n"
    "\t#tag Property, Flags = &h21\n"
    "\t\tPrivate mDX As Double\n"
    "\t#tag EndProperty\n"
    "\t#tag Property, Flags = &h21\n"
    "\t\tPrivate mDY As Double\n"
    "\t#tag EndProperty\n"
    "End Class\n"
    "#tag EndClass\n";

// The order of these lines decides the output. Length and Hypot are evaluated before
// Geometry.Calls within the same Print, so the count shows 2. Units is assigned before Describe
// reads it. Listen comes last because it ends the script with an error, and the lines before it
// must have been printed by then.
const char* const kProjectScript =
    "Dim s As New Geometry.Segment(3, 4)\n"
    "Print s.Length, Hypot(5, 12), Geometry.Calls\n"
    "Geometry.Units = \"CM\"\n"
    "Print Geometry.Describe(Geometry.Kind.Line), Geometry.Describe(Kind.Point), Integer(Kind.Area)\n"
    "Geometry.Listen\n";

// The list of paths taken from the project file drives the loading, as it would with a project on
// disk. The first check fixes both the order of the paths and the absence of the window.
TEST(DefinitionFiles, AProjectLoadsWhatItLists) {
    EXPECT_EQ(rbs::ProjectFiles(kProjectFile), (std::vector<std::string>{"Code/Geometry.rbbas", "Code/Segment.rbbas"}));
    // The map plays the part of the disk. Its lookup below uses at, which throws for an unknown
    // path, so a path read wrongly from the project file, for example with a line ending still
    // attached, fails the test instead of loading an empty file.
    std::map<std::string, std::string> disk = {{"Code/Geometry.rbbas", kGeometryFile},
                                               {"Code/Segment.rbbas", kSegmentFile}};
    // The first line holds the hypotenuses of 3, 4 and 5, 12, and then two calls. In the second,
    // Describe joins "line", the Linux value of kSep, "=> ", and Units, which the setter has
    // lowered from "CM" to "cm". Area prints its explicit value, 10.
    const std::string expected = "5 13 2\nline=> cm point 10\n";
    // The array is indexed by the loop's bool: 0 holds the LF run and 1 the CR run.
    std::string outputs[2];
    for (bool cr : {false, true}) {
        std::vector<rbs::SourceFile> files;
        for (const std::string& path : rbs::ProjectFiles(cr ? CrOnly(kProjectFile) : kProjectFile))
            files.push_back({path, cr ? CrOnly(disk.at(path)) : disk.at(path)});
        Outcome o = RunWith(cr ? CrOnly(kProjectScript) : kProjectScript, files);
        // The output is checked although the run ends in an error, because the text printed before
        // Listen was called must be kept.
        EXPECT_EQ(o.out, expected) << "cr " << cr;
        // A body outside the subset loads, and fails only when it is called.
        EXPECT_EQ(o.error, "Code/Geometry.rbbas: line 33, column 5: not supported by rbscript: AddHandler")
            << "cr " << cr;
        // Output and error are joined so that the comparison after the loop covers both at once.
        outputs[cr] = o.out + o.error;
    }
    EXPECT_EQ(outputs[true], outputs[false]);  // bare CR and LF read alike
}

}  // namespace

namespace {

// MemoryBlocks as plain bytes with Size, Byte and StringValue: all a
// BinaryStream asks of one, and what the scripts check its bytes with.
struct Block : rbs::HostObject {
    // The block starts as n zero bytes, which is why bytes that no script has written read as 0.
    explicit Block(size_t n) : bytes(n, '\0') {}
    std::string className() const override { return "MemoryBlock"; }
    // The object's own address serves as its identity, so two variables that hold the same block
    // count as the same object, and two blocks with equal bytes do not.
    const void* identity() const override { return this; }
    // A std::string serves as a byte buffer here: it keeps its own length, so zero bytes inside it
    // are ordinary content and do not end it.
    std::string bytes;
};

// Adds a single host type, MemoryBlock, to the empty backend. Values made by newObject carry a
// shared Block; the other overrides get back to it through Of and work on its bytes in place, so a
// change made through one reference is seen through all of them.
class BlockBackend : public NoBackend {
public:
    // The name is lowered before the comparison, so scripts may spell the type in any case.
    bool knowsType(const std::string& t) override { return rbs::Lower(t) == "memoryblock"; }
    // Two things must hold: the type asked about is MemoryBlock, and the value really contains a
    // Block. For Nil, a number or another host object, Of gives a null pointer and the answer is
    // false.
    bool isA(const Value& v, const std::string& t) override { return knowsType(t) && Of(v); }
    // Accepts exactly one argument, the size in bytes. Another class name or another number of
    // arguments raises a RunError that names the class.
    Value newObject(const std::string& c, std::vector<Arg>& args) override {
        if (!knowsType(c) || args.size() != 1) throw rbs::RunError("New " + c + ": not here");
        // The integer field of the argument is read directly, with no conversion, so scripts must
        // pass an Integer, as the 8 in kOpen is.
        return Value::object(std::make_shared<Block>(static_cast<size_t>(args[0].value.i)));
    }
    // Size and Byte are matched by name, and any other name is treated as StringValue(offset,
    // length). The caller must pass a value that holds a Block, since the pointer from Of is used
    // without a test.
    Value getMember(const Value& self, const std::string& n, std::vector<Arg>& args, bool) override {
        std::string& b = Of(self)->bytes;
        std::string m = rbs::Lower(n);
        if (m == "size") return Value::integer(static_cast<int32_t>(b.size()));
        // The cast to uint8_t keeps bytes above 127 positive where char is signed. The first byte
        // of -2.5 written as a big-endian Double, for example, reads as 192 and not as -64.
        if (m == "byte") return Value::integer(static_cast<uint8_t>(b.at(static_cast<size_t>(args[0].value.i))));
        // substr cuts the length off at the end of the block: an offset of 6 and a length of 10 in
        // a block of 8 gives 2 bytes.
        return Value::string(b.substr(static_cast<size_t>(args[0].value.i), static_cast<size_t>(args[1].value.i)));
    }
    // The member name is not looked at: each assignment is taken as StringValue(offset, length) =
    // text. The range is replaced by the whole of the new text, so the block keeps its size only
    // when the text is exactly as long as the length given, as in mb.StringValue(i, 1) = ChrB(i +
    // 1).
    void setMember(const Value& self, const std::string&, std::vector<Arg>& args, const Value& v) override {
        Of(self)->bytes.replace(static_cast<size_t>(args[0].value.i), static_cast<size_t>(args[1].value.i), v.s);
    }

private:
    // Returns a pointer that the value still owns, or null. The type is tested first because only
    // an Object value has a host object to look at, and dynamic_cast then gives null both for a
    // Nil object and for one of another class.
    static Block* Of(const Value& v) {
        return v.type == rbs::VType::Object ? dynamic_cast<Block*>(v.o.get()) : nullptr;
    }
};

// Both texts are checked in each case, because a script may print and then fail. An empty error
// says that the script must run to its end, and an empty out that it must fail before printing
// anything.
struct StreamCase {
    const char* source;
    const char* out;
    const char* error;
};
class StreamScripts : public testing::TestWithParam<StreamCase> {};

const char* const kOpen = "Dim mb As New MemoryBlock(8)\nDim bs As New BinaryStream(mb)\n";

// The steps are those of RunScript, repeated here because the scripts need BlockBackend in place
// of the empty backend. Each case again gets a new block, stream and interpreter.
TEST_P(StreamScripts, OverAMemoryBlock) {
    BlockBackend b;
    std::ostringstream out;
    rbs::Interpreter in(b, out);
    std::string error;
    try {
        // Adding the case's text to a const char* needs one std::string operand, hence the
        // explicit conversion.
        in.run(rbs::Parse(kOpen + std::string(GetParam().source)));
    } catch (const rbs::ScriptError& e) {
        error = e.what();
    }
    in.clear();
    EXPECT_EQ(out.str(), GetParam().out) << GetParam().source;
    EXPECT_EQ(error, GetParam().error) << GetParam().source;
}

// Worked values: 258 is 1 * 256 + 2, so big-endian bytes 0 and 1 are 1 and 2; -2 as four bytes
// ends in 254 at byte 5, and Position is 2 + 4 = 6. WriteUInt8 300 keeps 300 - 256 = 44, and the
// 255 from WriteByte reads back as -1 through ReadInt8. The byte loop adds 1 to 8, giving 36. The
// WriteLong at 6 would need bytes 6 to 9 of 8, so it is refused with Position and byte 6
// unchanged. Closing twice is allowed, but reading EOF afterwards is an error.
INSTANTIATE_TEST_SUITE_P(
    BinaryStream, StreamScripts,
    testing::Values(
        // big-endian unless set; Position moves by each field's width; the block holds the bytes
        StreamCase{
            "Print bs.LittleEndian, bs.Length, bs.EOF\nbs.WriteShort 258\nbs.WriteLong -2\nPrint bs.Position, "
            "mb.Byte(0), mb.Byte(1), mb.Byte(2), mb.Byte(5)\nbs.Position = 0\nPrint bs.ReadShort, bs.ReadLong, bs.EOF\n"
            "bs.LittleEndian = True\nbs.Position = 0\nbs.WriteLong 1\nPrint mb.Byte(0), mb.Byte(3)\nbs.Position = 0\n"
            "Print bs.ReadShort, bs.ReadUShort",
            "False 8 False\n6 1 2 255 254\n258 -2 False\n1 0\n1 0\n", ""},
        // each width read back signed and unsigned, in the type it has in a variable
        StreamCase{
            "bs.WriteByte 255\nbs.WriteInt16 -2\nbs.WriteUInt8 300\nbs.WriteInt8 -128\nbs.WriteUInt16 65535\n"
            "bs.Position = 0\nPrint bs.ReadInt8, bs.ReadUInt16, bs.ReadByte, bs.ReadUInt8, bs.ReadInt16\n"
            "bs.Position = 0\nbs.WriteUInt32 4294967295\nbs.WriteInt32 -3\nbs.Position = 0\n"
            "Dim u As UInt32 = bs.ReadUInt32\nPrint u, u + 1, bs.ReadUInt32\nbs.Position = 0\n"
            "bs.WriteInt64 -5\nbs.Position = 0\nPrint bs.ReadUInt64, bs.Position\nbs.Position = 0\nPrint bs.ReadInt64\n"
            "bs.Position = 0\nbs.WriteUInt64 &hFFFFFFFFFFFFFFFF\nbs.Position = 0\nPrint bs.ReadInt32, bs.ReadLong",
            "-1 65534 44 128 -1\n4294967295 4294967296 4294967293\n18446744073709551611 8\n-5\n-1 -1\n", ""},
        StreamCase{"bs.WriteDouble -2.5\nbs.Position = 0\nPrint mb.Byte(0), bs.ReadDouble\nbs.Position = 0\n"
                   "bs.WriteSingle 0.1\nbs.WriteBoolean True\nbs.WriteBoolean False\nbs.Position = 0\n"
                   "Print bs.ReadSingle, bs.ReadBoolean, bs.ReadBoolean, bs.Position",
                   "192 -2.5\n0.1 True False 6\n", ""},
        // strings are bytes; Read gives what is left and no more
        StreamCase{"bs.Write \"ab\" + ChrB(0) + \"c\"\nbs.Write \"\"\nPrint bs.Position, mb.Byte(2), mb.Byte(3)\n"
                   "bs.Position = 1\nDim s As String = bs.Read(2)\nPrint LenB(s), AscB(s.RightB(1)), bs.Read(1)\n"
                   "bs.Position = 6\nPrint LenB(bs.Read(10)), bs.EOF, bs.Read(5) = \"\", bs.Position",
                   "4 0 99\n2 0 c\n2 True True 8\n", ""},
        // read to the end, as period code does
        StreamCase{"For i As Integer = 0 To 7\nmb.StringValue(i, 1) = ChrB(i + 1)\nNext\nDim sum As Integer\n"
                   "While Not bs.EOF\nsum = sum + bs.ReadByte\nWend\nPrint sum, bs.Position",
                   "36 8\n", ""},
        // refused, with nothing moved
        StreamCase{"bs.Position = 6\nTry\nbs.WriteLong 7\nCatch e As RuntimeException\nPrint e.Message\nEnd Try\n"
                   "Print bs.Position, mb.Byte(6)\nbs.ReadLong",
                   "WriteLong at 6: 4 bytes do not fit the MemoryBlock of 8\n6 0\n",
                   "line 10, column 4: ReadLong at 6: 4 bytes past the end of the stream (8)"},
        StreamCase{"bs.Write \"123456789\"", "",
                   "line 3, column 4: Write at 0: 9 bytes do not fit the MemoryBlock of 8"},
        StreamCase{"bs.Position = 9", "", "line 3, column 4: Position 9 outside the stream (0 to 8)"},
        StreamCase{"bs.Position = -1", "", "line 3, column 4: Position -1 outside the stream (0 to 8)"},
        StreamCase{"bs.Length = 4", "", "line 3, column 4: Length of a BinaryStream is read-only"},
        StreamCase{"Print bs.Read(-1)", "", "line 3, column 10: Read(-1): a count below 0"},
        StreamCase{"bs.WriteLong \"1\"", "", "line 3, column 4: WriteLong expects a number, got String"},
        StreamCase{"Print bs.ReadLon", "",
                   "line 3, column 10: unknown member ReadLon of BinaryStream; did you mean ReadLong?"},
        StreamCase{"bs.Close\nbs.Close\nPrint bs.EOF", "", "line 5, column 10: EOF: the BinaryStream is closed"},
        StreamCase{"Dim t As New BinaryStream(\"abc\")", "",
                   "line 3, column 1: New BinaryStream takes a MemoryBlock, not String"},
        StreamCase{"Dim none As MemoryBlock\nDim t As New BinaryStream(none)", "",
                   "line 4, column 1: New BinaryStream: the MemoryBlock is Nil"}));

}  // namespace
