// rbscript's interpreter on small programs made from the input: declarations,
// loops with bounded counts, string and array built-ins and calls of every
// registered picture method and global on small pictures, run against the
// picture plugin loaded into the emulated host.  A program may fail with a
// ScriptError; anything else, or a ledger left unclean, is a finding.
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "testhost/testhost.h"
#include "tools/lang/script.h"
#include "tools/rbscript/host_backend.h"

namespace {

// Turns fuzz input into small scripts and runs them against one plugin host that is loaded on
// first use and kept for the whole run. Choices deals out the input a byte at a time, ProgramMaker
// spends those choices on statements and expressions, and the interpreter parses and runs the text
// through a HostBackend. The ledger snapshot is taken before the interpreter exists and compared
// after it is gone, so whatever a script still held must have been given back by then.
th::Host& PluginHost() {
    static th::Host* host = [] {
        auto* h = new th::Host;
        h->load(KRV_FUZZ_PLUGIN);
        return h;
    }();
    return *host;
}

// Takes choices off the front of the input; zeros once it is used up.
struct Choices {
    const uint8_t* data;
    size_t size;
    // Spends one byte and reduces it to 0..n-1: a byte of 14 with n = 6 gives 2. n must not be
    // zero, and with n above 256 the higher choices are out of reach. Once the input is used up
    // the answer is 0, which the expression makers below map to a constant, so their recursion
    // ends with the input.
    unsigned next(unsigned n) {
        if (!size) return 0;
        --size;
        return *data++ % n;
    }
    bool done() const { return size == 0; }
};

// Writes source text by recursive descent: statements call the expression makers, which call each
// other. The variable names are built from a letter and a small number, so those ranges must match
// the declarations that program() puts first. It keeps a reference to the choices and pointers to
// the host's method records, so both must outlive it.
class ProgramMaker {
public:
    ProgramMaker(Choices& c, th::Host& host) : c_(c) {
        for (const th::MethodInfo* m : host.extensionMethods("Picture")) methods_.push_back(m);
        for (const th::MethodInfo& m : host.globals()) globals_.push_back(&m);
    }

    std::string program() {
        std::string out =
            "Dim i0, i1, i2 As Integer\nDim d0, d1 As Double\nDim s0, s1 As String = \"aB,c\"\n"
            "Dim p0 As Picture = TestCard(5, 3)\nDim p1 As Picture = NewPicture(2, 4, 32)\n"
            "Dim m0, m1, m2 As MemoryBlock\nDim a0(3) As Integer\nDim b0 As Boolean\nDim c0 As Color\n";
        // At most 24 statements at the top level, fewer when the input runs out; empty input gives
        // the declarations alone.
        for (int n = 0; n < 24 && !c_.done(); ++n) out += statement(0);
        return out;
    }

private:
    std::string integer() {
        // The bounds passed to next must match the lengths of these lists. The two long numbers
        // are the ends of the 32-bit range, there to push sums and products over the edge.
        static const char* kConst[] = {"0", "1", "-1", "7", "255", "2147483647", "-2147483648", "3"};
        switch (c_.next(6)) {
            case 0: return kConst[c_.next(8)];
            case 1: return "i" + std::to_string(c_.next(3));
            // Picks one character of the four; the backslash is integer division, and its right
            // side may well be 0.
            case 2: return "(" + integer() + " " + "+-*\\"[c_.next(4)] + " " + integer() + ")";
            case 3: return "Len(s" + std::to_string(c_.next(2)) + ")";
            case 4: return "InStr(" + integer() + ", s" + std::to_string(c_.next(2)) + ", " + text() + ")";
            default: return "p" + std::to_string(c_.next(2)) + (c_.next(2) ? ".Width" : ".Height");
        }
    }
    std::string real() {
        static const char* kConst[] = {"0.5", "-0.5", "45", "89.5", "0 / 0", "1e300", "-1e-300", "360"};
        switch (c_.next(3)) {
            case 0: return kConst[c_.next(8)];
            case 1: return "d" + std::to_string(c_.next(2));
            // Integers also serve as reals, so mixed arithmetic and comparisons come up too.
            default: return integer();
        }
    }
    std::string text() {
        // The bytes C3 A9 are the UTF-8 form of code point 233, the same number the Chr entry
        // uses, so both spellings of one character can meet in a program.
        static const char* kConst[] = {"\"\"",   "\"a\"",    "\",\"", "\"\xC3\xA9\"",
                                       "\"AB\"", "Chr(233)", "\"%\"", "\"x,y\""};
        switch (c_.next(5)) {
            case 0: return kConst[c_.next(8)];
            case 1: return "s" + std::to_string(c_.next(2));
            case 2: return "Mid(" + text() + ", " + integer() + ", " + integer() + ")";
            case 3: return "Str(" + real() + ")";
            default: return c_.next(2) ? "Uppercase(" + text() + ")" : "Left(" + text() + ", " + integer() + ")";
        }
    }
    std::string condition() {
        static const char* kOps[] = {"=", "<>", "<", ">", "<=", ">="};
        // Both sides come from the same maker, so numbers are compared with numbers and text with
        // text.
        return c_.next(2) ? real() + " " + kOps[c_.next(6)] + " " + real()
                          : text() + " " + kOps[c_.next(6)] + " " + text();
    }
    std::string block(int depth) {
        std::string out;
        for (unsigned n = 1 + c_.next(3); n > 0; --n) out += statement(depth + 1);
        return out;
    }
    // An argument for a declared parameter; byref ones are variables.
    std::string argument(const th::Param& p) {
        // Drawn before the type is known, so each parameter costs a byte even where n goes unused.
        const std::string n = std::to_string(c_.next(3));
        switch (p.type) {
            case th::Type::Integer: return p.byref ? "i" + n : integer();
            case th::Type::Double: return p.byref ? "d" + std::to_string(c_.next(2)) : real();
            case th::Type::Boolean: return c_.next(2) ? "True" : "False";
            case th::Type::Color: return c_.next(2) ? "&c" + std::string(c_.next(2) ? "FF8000" : "00FF7F") : "c0";
            case th::Type::String: return "s" + std::to_string(c_.next(2));
            case th::Type::Picture: return c_.next(4) ? "p" + std::to_string(c_.next(2)) : "Nil";
            case th::Type::MemoryBlock:
                if (p.byref) return "m" + n;
                // One time in three a new block stands in for the variable, either 1024 bytes or a
                // size of 0 to 63, so calls meet blocks too small for their data.
                return c_.next(3) ? "m" + n : "NewMemoryBlock(" + std::to_string(c_.next(2) ? 1024 : c_.next(64)) + ")";
            default: return "Nil";
        }
    }
    // A registered call, its result kept in a variable of its type.
    std::string call(const th::MethodInfo& m, const std::string& self) {
        std::string args;
        for (const th::Param& p : m.decl.params) args += (args.empty() ? "" : ", ") + argument(p);
        std::string expr = self + m.decl.name + (m.decl.params.empty() ? "" : "(" + args + ")");
        const std::string n = std::to_string(c_.next(2));
        // A result of type Nil means there is nothing to assign, so the call stands alone; types
        // without a variable here go through Call, which drops the result.
        switch (m.decl.result) {
            case th::Type::Nil: return expr + "\n";
            case th::Type::Picture: return "p" + n + " = " + expr + "\n";
            case th::Type::Integer: return "i" + n + " = " + expr + "\n";
            case th::Type::Double: return "d" + n + " = " + expr + "\n";
            case th::Type::Boolean: return "b0 = " + expr + "\n";
            case th::Type::Color: return "c0 = " + expr + "\n";
            case th::Type::String: return "s" + n + " = " + expr + "\n";
            case th::Type::MemoryBlock: return "m" + n + " = " + expr + "\n";
            default: return "Call " + expr + "\n";
        }
    }
    std::string statement(int depth) {
        // The last three kinds contain blocks, and they are offered only at depths 0 and 1. Blocks
        // therefore nest two deep at most, and depth 2 holds simple statements alone, which bounds
        // the size of the program.
        const unsigned kinds = depth < 2 ? 12 : 9;
        const std::string n = std::to_string(c_.next(3));
        switch (c_.next(kinds)) {
            case 0: return "i" + n + " = " + integer() + "\n";
            case 1: return "d" + std::to_string(c_.next(2)) + " = " + real() + "\n";
            // Joins are cut to 4 KB: a join of a variable with itself in nested
            // loops doubles it each round, and the input's memory bound is not
            // the interpreter's to meet.
            case 2: return "s" + std::to_string(c_.next(2)) + " = Left(" + text() + " + " + text() + ", 4096)\n";
            case 3:
                // Putting a single character in place of a non-empty match cannot make the string
                // longer, so no cut is needed here.
                return "s" + std::to_string(c_.next(2)) + " = ReplaceAll(s" + std::to_string(c_.next(2)) + ", " +
                       text() + ", \"-\")\n";
            // The bound is 0 to 5 but the index is any integer expression, so a program may well
            // point outside the array.
            case 4: return "Redim a0(" + std::to_string(c_.next(6)) + ")\na0(" + integer() + ") = " + integer() + "\n";
            case 5: return "Print " + text() + ", " + real() + ", " + condition() + "\n";
            case 6:
                return "p" + std::to_string(c_.next(2)) + " = TestCard(" + std::to_string(1 + c_.next(9)) + ", " +
                       std::to_string(1 + c_.next(9)) + ")\n";
            case 7:
                // Guards the draw below, since next(0) would divide by zero while input remains.
                if (methods_.empty()) return "";
                return call(*methods_[c_.next(unsigned(methods_.size()))], "p" + std::to_string(c_.next(2)) + ".");
            case 8:
                if (globals_.empty()) return "";
                return call(*globals_[c_.next(unsigned(globals_.size()))], "");
            case 9: {
                // Named by depth, so an inner loop gets k1 and leaves the outer k0 alone. The
                // upper bound of 0 to 3 gives one to four rounds, at most 16 for two nested loops.
                const std::string k = "k" + std::to_string(depth);
                return "For " + k + " As Integer = 0 To " + std::to_string(c_.next(4)) + "\n" + block(depth) + "Next\n";
            }
            case 10: return "If " + condition() + " Then\n" + block(depth) + "Else\n" + block(depth) + "End If\n";
            default:
                return "Select Case " + real() + "\nCase " + real() + "\n" + block(depth) + "Case " + real() + " To " +
                       real() + "\n" + block(depth) + "Case Else\n" + block(depth) + "End Select\n";
        }
    }

    Choices& c_;
    std::vector<const th::MethodInfo*> methods_, globals_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    th::Host& host = PluginHost();
    Choices choices{data, size};
    const std::string source = ProgramMaker(choices, host).program();
    // KRV_FUZZ_SHOW=1 prints each program with how it ended, to read a finding.
    static const bool show = getenv("KRV_FUZZ_SHOW") != nullptr;
    const th::Ledger::Snapshot before = host.ledger().snapshot();
    {
        rbs::HostBackend backend(host);
        std::ostringstream out;
        rbs::Interpreter in(backend, out);
        backend.setCurrent(&in);
        try {
            // Parsing sits inside the try as well, so a program that is refused ends as quietly as
            // one that fails while running. Other exceptions pass through and stop the fuzzer.
            in.run(rbs::Parse(source));
            if (show) fprintf(stderr, "%s-- ran\n%s\n", source.c_str(), out.str().c_str());
        } catch (const rbs::ScriptError& e) {
            if (show) fprintf(stderr, "%s-- %s\n", source.c_str(), e.what());
        }
        // Reached after success and ScriptError alike. The variables are cleared while the backend
        // still knows the interpreter, and the backend then forgets it before it is destroyed.
        in.clear();
        backend.setCurrent(nullptr);
    }
    const std::string diff = host.ledger().diffSince(before), errors = host.ledger().errorText();
    if (!diff.empty() || !errors.empty()) {
        fprintf(stderr, "ledger: %s%s\nprogram:\n%s\n", diff.c_str(), errors.c_str(), source.c_str());
        // Aborting is what makes the fuzzer keep this input; the ledger's text and the program are
        // printed first.
        abort();
    }
    return 0;
}
