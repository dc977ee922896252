// Recursive-descent parser of the REALbasic subset, over the lexer's tokens.
#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <set>
#include <sstream>

#include "tools/lang/lexer.h"
#include "tools/lang/script.h"

namespace rbs {

// Turns script source into a Program: the text is lexed, #If branches are settled on the token
// list, and a recursive-descent Parser builds statements, procedures and classes from the tokens
// left. Parse reads the definition files first, each into a Program of its own that is then
// merged, and the main script last, straight into the result. The Parser moves one index over one
// token vector and keeps a little context (open loops, kind of procedure, labels, nesting depth)
// by which inner statements are checked where they stand. Errors in the source are thrown as
// ScriptError with their position.
ScriptError::ScriptError(int l, int c, const std::string& what)
    : std::runtime_error(c > 0 ? "line " + std::to_string(l) + ", column " + std::to_string(c) + ": " + what
                               : "line " + std::to_string(l) + ": " + what),
      line(l),
      column(c),
      message(what) {}

// The cast to unsigned char is needed because tolower is undefined for negative values other than
// EOF, and bytes above 127 are negative where char is signed. Script names are compared through
// this function, so Foo and FOO are one name.
std::string Lower(std::string s) {
    for (char& ch : s) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    return s;
}

// Gives the form in which a type name is stored and compared. Single folds into double, so two
// overloads that differ just in Single against Double have the same signature for SameSignature.
std::string TypeKey(const std::string& name) {
    std::string t = Lower(name);
    return t == "single" ? "double" : t;
}

// A chain of 200,000 operators is a tree 200,000 deep: its nodes are taken
// apart one at a time instead of each freeing the next.
Expr::~Expr() {
    // Children move into this list before their parent dies. When a popped node's own destructor
    // runs, its links are already empty and it returns at once, so destructors go one level deep
    // however tall the tree is.
    std::vector<ExprPtr> work;
    auto detach = [&work](Expr& e) {
        if (e.object) work.push_back(std::move(e.object));
        if (e.right) work.push_back(std::move(e.right));
        for (ExprPtr& a : e.args) work.push_back(std::move(a));
        e.args.clear();
    };
    detach(*this);
    while (!work.empty()) {
        ExprPtr e = std::move(work.back());
        work.pop_back();
        detach(*e);
    }
}

namespace {

// The token supplies the position alone; the caller fills in name, operands and literal. Pass the
// token that an error about this node should point at.
ExprPtr NewExpr(ExprKind k, const Token& at) {
    auto e = std::make_unique<Expr>();
    e->kind = k;
    e->line = at.line;
    e->column = at.column;
    return e;
}

// REALbasic constructs outside the subset, named instead of failing on tokens.
const char* Unsupported(const std::string& lower) {
    // The first of each pair is matched against a lower-cased word, so it has to be lower case
    // itself; the second is the text shown in the message.
    static const std::pair<const char*, const char*> words[] = {{"#tag", "#tag"},
                                                                {"raiseevent", "RaiseEvent"},
                                                                {"declare", "Declare (calls into libraries)"},
                                                                {"structure", "Structure definitions"},
                                                                {"event", "Event definitions"},
                                                                {"delegate", "Delegate definitions"},
                                                                {"addhandler", "AddHandler"},
                                                                {"removehandler", "RemoveHandler"},
                                                                {"namespace", "Namespace"},
                                                                {"with", "With blocks"},
                                                                {"me", "Me (no class is being defined)"},
                                                                {"self", "Self (no class is being defined)"},
                                                                {"super", "Super (no class is being defined)"},
                                                                {"addressof", "AddressOf"},
                                                                {"weakaddressof", "WeakAddressOf"},
                                                                {"ctype", "CType"},
                                                                {"using", "Using"},
                                                                {"soft", "Soft Declare"},
                                                                {"handles", "Handles"}};
    for (auto& [w, what] : words)
        if (lower == w) return what;
    // Null means the word is none of these, which callers take as leave to go on parsing.
    return nullptr;
}

class Parser {
public:
    // The token list has to end in a Tok::End token: cur() indexes without a bounds check, and the
    // loops below rely on meeting that token to stop.
    explicit Parser(std::vector<Token> toks, bool lenient = false) : t_(std::move(toks)), lenient_(lenient) {}

    void program(Program* prog) {
        for (;;) {
            while (cur().kind == Tok::Newline) ++p_;
            if (cur().kind == Tok::End) {
                // The script's own labels are checked at the very end because a GoTo may come
                // before its label. Procedures check theirs when their body ends.
                checkLabels();
                return;
            }
            // Scope words are skipped before it is known what follows them. If no definition does,
            // p_ goes back here, so `global = 5` is still an assignment to a variable named
            // global.
            size_t start = p_;
            bool shared = scopeWords();
            if (isWord("class") || isWord("module") || isWord("interface")) {
                typeDefinition(prog, nullptr);
                continue;
            }
            if (isWord("enum")) {
                enumDefinition(prog);
                continue;
            }
            if (isWord("sub") || isWord("function")) {
                if (shared) failHere("Shared belongs to a class's members");
                procedure(prog, nullptr, false);
                continue;
            }
            p_ = start;
            prog->statements.push_back(statement());
        }
    }

    // The condition of an #If line: an expression, then Then or nothing.
    ExprPtr directiveCondition() {
        // Preprocess hands over one line whose newline it has turned into Tok::End, so anything
        // left after the condition and its optional Then is an error.
        ExprPtr e = expression();
        if (isWord("then")) ++p_;
        if (cur().kind != Tok::End) fail("end of line");
        return e;
    }

private:
    const Token& cur() const { return t_[p_]; }
    // Clamped to the last token, so looking past the end sees Tok::End instead of reading outside
    // the vector.
    const Token& ahead(size_t n) const { return t_[std::min(p_ + n, t_.size() - 1)]; }
    // Only the token's text is lower-cased, so w has to be given in lower case or it can never
    // match.
    bool isWord(const Token& t, const char* w) const { return t.kind == Tok::Ident && Lower(t.text) == w; }
    bool isWord(const char* w) const { return isWord(cur(), w); }
    bool isSym(const char* s) const { return cur().kind == Tok::Symbol && cur().text == s; }
    bool lineEnds() const { return cur().kind == Tok::Newline || cur().kind == Tok::End; }
    // The position is that of cur(), so call this before stepping past the offending token. A word
    // listed in Unsupported replaces the expectation: a stray `With` is reported as With blocks,
    // not as a missing expression.
    [[noreturn]] void fail(const std::string& expected) const {
        if (cur().kind == Tok::Ident)
            if (const char* what = Unsupported(Lower(cur().text))) unsupported(what);
        throw ScriptError(cur().line, cur().column, "expected " + expected + ", found " + DescribeToken(cur()));
    }
    [[noreturn]] void failHere(const std::string& what) const { throw ScriptError(cur().line, cur().column, what); }
    [[noreturn]] void unsupported(const char* what) const {
        throw ScriptError(cur().line, cur().column, std::string("not supported by rbscript: ") + what);
    }
    // Returns a copy and steps on. It must not be used on Tok::End, since nothing follows that
    // token for cur() to return.
    Token take() { return t_[p_++]; }
    void expectWord(const char* w) {
        if (!isWord(w)) fail(std::string("'") + w + "'");
        ++p_;
    }
    void expectSym(const char* s) {
        if (!isSym(s)) fail(std::string("'") + s + "'");
        ++p_;
    }
    // Public, Private, Protected, Global and Shared before a member; true when Shared was among them.
    bool scopeWords() {
        // The words are taken in any order and number. Apart from Shared they leave no trace in
        // the result.
        bool shared = false;
        while (isWord("public") || isWord("private") || isWord("protected") || isWord("global") || isWord("shared")) {
            if (isWord("shared")) shared = true;
            ++p_;
        }
        return shared;
    }
    // End X, or a bare End, closing a block.
    void endOf(const char* what) {
        // For endOf("if") both `End` and `End If` pass, while `End Sub` fails at the word Sub.
        // That is how a block left open inside a procedure comes to light.
        expectWord("end");
        if (!lineEnds()) expectWord(what);
        endOfLine();
    }
    // A type name, perhaps qualified by its module (Geometry.Point): the last part.
    std::string typeName(const char* what) {
        // Types are kept in one flat map under their bare names, so `Geometry.Point` and `Point`
        // give the same result, Point. Only the first part is checked against the reserved words.
        std::string name = ident(what);
        while (isSym(".") && ahead(1).kind == Tok::Ident) {
            ++p_;
            name = take().text;
        }
        return name;
    }
    void endOfLine() {
        // A newline is consumed but Tok::End is not, so several constructs that close at the end
        // of the text can each call this.
        if (cur().kind == Tok::Newline) {
            ++p_;
            return;
        }
        if (cur().kind != Tok::End) fail("end of line");
    }
    // Reads a name that the script is free to choose. `what` completes the message "expected ...,
    // found ...".
    std::string ident(const char* what) {
        if (cur().kind != Tok::Ident || reserved(cur().text)) fail(what);
        return take().text;
    }
    static bool reserved(const std::string& w) {
        // These words can never be names. Others that the grammar also uses, such as get, set,
        // class, enum, goto and static, are not listed, so ident() still accepts them.
        static const char* const words[] = {
            "dim",   "as",     "new",  "if",    "then",   "else", "elseif", "end",      "for",
            "to",    "downto", "step", "next",  "while",  "wend", "print",  "call",     "and",
            "or",    "not",    "mod",  "true",  "false",  "nil",  "sub",    "function", "return",
            "exit",  "do",     "loop", "until", "select", "case", "is",     "const",    "redim",
            "byref", "byval",  "each", "xor",   "isa",    "try",  "catch",  "finally",  "raise"};
        std::string l = Lower(w);
        for (const char* r : words)
            if (l == r) return true;
        return false;
    }

    // Statements until one of the terminator words starts a line.
    Block block(std::initializer_list<const char*> terminators) {
        // Holds one level of nesting until the block returns or throws.
        Nesting nest(*this);
        Block b;
        for (;;) {
            while (cur().kind == Tok::Newline) ++p_;
            // Neither a terminator nor Tok::End is consumed. The caller has to look at cur() to
            // learn which one stopped the block, and reports the missing closing word if the text
            // ran out.
            if (cur().kind == Tok::End) return b;
            for (const char* w : terminators)
                if (isWord(w)) return b;
            b.push_back(statement());
        }
    }

    // The position comes from cur(), so make the statement before stepping over its keyword.
    StmtPtr newStmt(StmtKind k) {
        auto s = std::make_unique<Stmt>();
        s->kind = k;
        s->line = cur().line;
        s->column = cur().column;
        return s;
    }

    // The block statements consume their own closing line. A simple statement leaves its line end
    // to this method, which is what lets oneLineIf put two simple statements on one line.
    StmtPtr statement() {
        if (isWord("if")) return ifStatement();
        if (isWord("for")) return forStatement();
        if (isWord("while")) return whileStatement();
        if (isWord("do")) return doStatement();
        if (isWord("select")) return selectStatement();
        if (isWord("try")) return tryStatement();
        // Name: alone on a line is a label for GoTo.
        if (cur().kind == Tok::Ident && !reserved(cur().text) && ahead(1).kind == Tok::Symbol && ahead(1).text == ":" &&
            (ahead(2).kind == Tok::Newline || ahead(2).kind == Tok::End)) {
            // A colon is also the Pair operator, so three tokens decide: only a name, a colon and
            // the end of the line make a label. The label's name is kept in counter.
            StmtPtr s = newStmt(StmtKind::Label);
            s->counter = take().text;
            // The set spans the whole procedure or script, not one block, so the same label in two
            // branches of an If counts as a duplicate. Case is ignored.
            if (!labels_.insert(Lower(s->counter)).second)
                throw ScriptError(s->line, s->column, "label " + s->counter + " twice");
            ++p_;
            endOfLine();
            return s;
        }
        if (isWord("sub") || isWord("function"))
            failHere("a " + Lower(cur().text) + " is defined at the top of the script, not inside a block");
        StmtPtr s = simpleStatement();
        endOfLine();
        return s;
    }

    // A statement that fits on one line (also the body of a one-line If).
    StmtPtr simpleStatement() {
        // Tested before anything else so that an unsupported construct is reported by name. Me,
        // Self and Super pass inside an instance method, where a line may start with `Me.`.
        if (cur().kind == Tok::Ident && !(inClass_ && (isWord("me") || isWord("self") || isWord("super"))))
            if (const char* what = Unsupported(Lower(cur().text))) unsupported(what);
        if (isWord("dim")) return dim();
        if (isWord("static")) {
            if (procKind_.empty()) failHere("Static belongs inside a Sub or Function");
            // dim() skips one leading word without looking at it, so it reads Static lines too.
            // The kind is then changed on the statement and on each further group, as each of them
            // is a declaration of its own.
            StmtPtr st = dim();
            st->kind = StmtKind::Static;
            for (StmtPtr& g : st->group) g->kind = StmtKind::Static;
            return st;
        }
        if (isWord("raise")) {
            StmtPtr st = newStmt(StmtKind::Raise);
            ++p_;
            st->value = expression();
            return st;
        }
        if (isWord("continue")) return continueStatement();
        if (isWord("goto")) {
            StmtPtr st = newStmt(StmtKind::GoTo);
            ++p_;
            st->counter = ident("a label after GoTo");
            // Only noted here, because the label may come later in the text. checkLabels compares
            // the notes with the labels once the body has been read.
            gotos_.push_back({Lower(st->counter), st->line, st->column});
            return st;
        }
        if (isWord("redim")) return redim();
        if (isWord("const")) return constant();
        if (isWord("print")) return print();
        if (isWord("exit")) return exitStatement();
        if (isWord("return")) return returnStatement();
        if (isWord("call")) {
            ++p_;
            StmtPtr s = newStmt(StmtKind::Call);
            s->target = postfix();
            // `Call Foo` without parentheses comes back as a plain name and is wrapped into a
            // call; `Call Foo(1)` is one already. Anything else, such as a literal, is refused on
            // the next line.
            if (s->target->kind == ExprKind::Name || s->target->kind == ExprKind::Member) wrapCall(*s);
            if (s->target->kind != ExprKind::Call) fail("a call after 'Call'");
            return s;
        }
        // These words belong to a surrounding construct, so meeting one here means it is out of
        // place, for example a Next with no For. Without this test the message would ask for an
        // expression instead of a statement.
        for (const char* w : {"else", "elseif", "end", "next", "wend", "then", "to", "step", "loop", "case", "until",
                              "catch", "finally"})
            if (isWord(w)) fail("a statement");
        if (cur().kind != Tok::Ident) fail("a statement");
        StmtPtr s = newStmt(StmtKind::Call);
        // postfix() and not expression(), which would take the = as a comparison. In `a = b = c`
        // the target is a and the value is the comparison b = c.
        s->target = postfix();
        if (isSym("=")) {
            ++p_;
            s->kind = StmtKind::Assign;
            s->value = expression();
            return s;
        }
        // A line such as `True` gives a literal, which must not be wrapped as if it were something
        // to call.
        if (s->target->kind == ExprKind::Literal || s->target->kind == ExprKind::Unary ||
            s->target->kind == ExprKind::Binary)
            fail("a statement");
        // A call without parentheses: `SavePicture p, "x.png"` or `f.Close`.
        if (s->target->kind != ExprKind::Call) wrapCall(*s);
        return s;
    }

    // Makes a call of a bare name or member, taking the rest of the line as arguments. The call
    // takes its target's position, so errors point at the name, and parens is not set here, which
    // tells `f.Close` from `f.Close()`.
    void wrapCall(Stmt& s) {
        ExprPtr call = NewExpr(ExprKind::Call, cur());
        call->line = s.target->line;
        call->column = s.target->column;
        call->object = std::move(s.target);
        // Else ends the arguments as the line end does: in `If a Then Foo Else Bar`, Foo is a call
        // with none.
        if (!lineEnds() && !isWord("else")) {
            call->args.push_back(expression());
            while (isSym(",")) {
                ++p_;
                call->args.push_back(expression());
            }
        }
        s.target = std::move(call);
    }

    // name, name(), name(3), name(2, 4)
    DimName dimName(bool boundsRequired) {
        // For `a()` isArray is true and bounds is empty; for `a(2, 4)` bounds holds two
        // expressions; for `a` isArray is false. Dim accepts all three, while Redim asks for
        // bounds.
        DimName d;
        d.column = cur().column;
        d.name = ident("a variable name");
        if (isSym("(")) {
            ++p_;
            d.isArray = true;
            if (!isSym(")")) {
                d.bounds.push_back(expression());
                while (isSym(",")) {
                    ++p_;
                    d.bounds.push_back(expression());
                }
            }
            expectSym(")");
            if (boundsRequired && d.bounds.empty()) fail("the new bounds of " + d.name);
        }
        return d;
    }

    // Dim a, b As X [= v] [, c As Y ...]: each group after the first is a
    // declaration of its own.
    StmtPtr dim() {
        // The position is saved first because dimGroup takes its own from the token after the
        // keyword. The first group becomes the statement itself and the others go into its group
        // list: `Dim a, b As Integer, c As String` gives dims a and b, and one group with c.
        int line = cur().line, column = cur().column;
        ++p_;
        StmtPtr s = dimGroup();
        s->line = line;
        s->column = column;
        while (isSym(",")) {
            ++p_;
            s->group.push_back(dimGroup());
        }
        return s;
    }

    // Reads the names up to As, which share one type, one New and one initial value. A comma
    // before As adds a name; a comma after the type is left for dim(), which starts the next group
    // with it.
    StmtPtr dimGroup() {
        StmtPtr s = newStmt(StmtKind::Dim);
        s->dims.push_back(dimName(false));
        while (isSym(",")) {
            ++p_;
            s->dims.push_back(dimName(false));
        }
        expectWord("as");
        if (isWord("new")) {
            ++p_;
            s->isNew = true;
        }
        s->typeName = typeName("a type name");
        if (s->isNew && isSym("(")) {
            ++p_;
            if (!isSym(")")) {
                s->newArgs.push_back(expression());
                while (isSym(",")) {
                    ++p_;
                    s->newArgs.push_back(expression());
                }
            }
            expectSym(")");
        }
        // These checks wait until the type has been read, since New comes after the names it
        // applies to.
        for (const DimName& d : s->dims)
            if (d.isArray && s->isNew) failHere("an array cannot be made with New");
        if (isSym("=")) {
            if (s->isNew) fail("end of line");
            // `Dim a() As Integer = f` passes and `Dim a(3) As Integer = f` does not: only an
            // array without bounds may take a value here.
            for (const DimName& d : s->dims)
                if (d.isArray && !d.bounds.empty())
                    failHere("an array with bounds cannot be given a value; Dim " + d.name + "() can");
            ++p_;
            s->value = expression();
        }
        return s;
    }

    // Continue [For|While|Do]: the next pass of the innermost such loop.
    StmtPtr continueStatement() {
        StmtPtr s = newStmt(StmtKind::Continue);
        ++p_;
        for (const char* w : {"for", "do", "while"})
            if (isWord(w)) {
                s->exitWhat = w;
                ++p_;
            }
        bool found = false;
        // A loop is recorded as "for:i", "do" or "while", so comparing the first letters with
        // exitWhat is enough: "for" matches "for:i". With no word given, any open loop will do.
        for (const std::string& l : loops_)
            if (s->exitWhat.empty() || l.compare(0, s->exitWhat.size(), s->exitWhat) == 0) found = true;
        if (!found)
            throw ScriptError(s->line, s->column,
                              s->exitWhat.empty()
                                  ? std::string("Continue outside a loop")
                                  : "Continue " + Title(s->exitWhat) + " outside a " + Title(s->exitWhat) + " loop");
        return s;
    }

    // Try ... [Catch [e [As Type]] ...]... [Finally ...] End [Try]
    StmtPtr tryStatement() {
        // The blocks are stored in order: the body at 0, the handler of catches[i] at i + 1, and
        // Finally, if hasFinally is set, last. Whoever walks the statement depends on this
        // pairing.
        StmtPtr s = newStmt(StmtKind::Try);
        ++p_;
        endOfLine();
        s->blocks.push_back(block({"catch", "finally", "end"}));
        while (isWord("catch")) {
            CatchClause c;
            c.line = cur().line;
            ++p_;
            catchHeader(&c);
            s->catches.push_back(c);
            s->blocks.push_back(block({"catch", "finally", "end"}));
        }
        if (isWord("finally")) {
            ++p_;
            endOfLine();
            s->hasFinally = true;
            s->blocks.push_back(block({"end"}));
        }
        // The text may have run out, or a Catch may follow Finally; both leave something other
        // than End here.
        if (!isWord("end")) fail("'End Try'");
        endOf("try");
        return s;
    }

    // [name [As Type]] at the end of a Catch or Exception line.
    void catchHeader(CatchClause* c) {
        // Both parts are optional. A bare Catch leaves name and type empty.
        if (!lineEnds()) {
            c->name = ident("the name of the exception");
            if (isWord("as")) {
                ++p_;
                c->type = typeName("an exception class");
            }
        }
        endOfLine();
    }

    StmtPtr redim() {
        StmtPtr s = newStmt(StmtKind::Redim);
        ++p_;
        s->dims.push_back(dimName(true));
        while (isSym(",")) {
            ++p_;
            s->dims.push_back(dimName(true));
        }
        // dimName insists on bounds only once it has seen a parenthesis, so a plain `Redim a` gets
        // through it and is caught here.
        for (const DimName& d : s->dims)
            if (!d.isArray) throw ScriptError(s->line, d.column, "Redim needs the new bounds of " + d.name);
        return s;
    }

    // The line end is left to the caller, because this serves both a statement in a block and a
    // constant among the members of a class or module.
    StmtPtr constant() {
        StmtPtr s = newStmt(StmtKind::Const);
        ++p_;
        DimName d;
        d.column = cur().column;
        d.name = ident("a constant name");
        s->dims.push_back(std::move(d));
        if (isWord("as")) {
            ++p_;
            s->typeName = ident("a type name");
        }
        expectSym("=");
        s->value = expression();
        return s;
    }

    StmtPtr print() {
        StmtPtr s = newStmt(StmtKind::Print);
        ++p_;
        // A bare Print keeps exprs empty. Else is tested so that `If a Then Print Else ...` does
        // not try to read Else as a value.
        if (lineEnds() || isWord("else")) return s;
        s->exprs.push_back(expression());
        while (isSym(",")) {
            ++p_;
            s->exprs.push_back(expression());
        }
        return s;
    }

    StmtPtr exitStatement() {
        StmtPtr s = newStmt(StmtKind::Exit);
        ++p_;
        for (const char* w : {"for", "do", "while", "sub", "function"})
            if (isWord(w)) {
                s->exitWhat = w;
                ++p_;
            }
        // Only For takes a counter, as in `Exit For i`, which can name an outer loop. Else is left
        // alone because it belongs to a one-line If.
        if (s->exitWhat == "for" && cur().kind == Tok::Ident && !isWord("else")) s->counter = ident("a loop counter");
        const std::string& w = s->exitWhat;
        if (w == "sub" || w == "function") {
            // The kind has to match, so Exit Function inside a Sub is an error. The body of a
            // computed property's Get counts as a function and that of its Set as a sub.
            if (procKind_ != w) throw ScriptError(s->line, s->column, "Exit " + Title(w) + " outside a " + Title(w));
        } else if (!w.empty()) {
            bool found = false;
            // For the entry "for:i" and w = "for", substr starts at 4 and leaves "i", which is
            // compared without regard to case. A counter is read only after For, so the shorter
            // entries "do" and "while" never get as far as substr.
            for (const std::string& l : loops_)
                if (l.compare(0, w.size(), w) == 0 &&
                    (s->counter.empty() || Lower(l.substr(w.size() + 1)) == Lower(s->counter)))
                    found = true;
            if (!found)
                throw ScriptError(s->line, s->column,
                                  s->counter.empty()
                                      ? "Exit " + Title(w) + " outside a " + Title(w) + " loop"
                                      : "Exit For " + s->counter + " outside a For loop of " + s->counter);
        }
        return s;
    }

    StmtPtr returnStatement() {
        StmtPtr s = newStmt(StmtKind::Return);
        ++p_;
        // An empty procKind_ means the top of the script, where there is nothing to return from.
        if (procKind_.empty()) throw ScriptError(s->line, s->column, "Return outside a Sub or Function");
        if (!lineEnds() && !isWord("else")) {
            // A value is refused in a Sub and required in a Function, so a bare Return is an error
            // in the latter. Else again ends the statement for the sake of a one-line If.
            if (procKind_ == "sub") fail("end of line (a Sub returns no value)");
            s->value = expression();
        } else if (procKind_ == "function") {
            fail("the value the Function returns");
        }
        return s;
    }

    // Capitalises a lower-case keyword for messages: "for" becomes "For".
    static std::string Title(const std::string& w) {
        std::string t = w;
        if (!t.empty()) t[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(t[0])));
        return t;
    }

    StmtPtr ifStatement() {
        // Conditions and bodies run in parallel: exprs[i] guards blocks[i]. An Else adds a block
        // without a condition, so there is then one block more than there are conditions.
        StmtPtr s = newStmt(StmtKind::If);
        ++p_;
        s->exprs.push_back(expression());
        expectWord("then");
        // Anything after Then on the same line makes it the one-line form, which has no End If.
        if (!lineEnds()) return oneLineIf(std::move(s));
        endOfLine();
        s->blocks.push_back(block({"elseif", "else", "end"}));
        for (;;) {
            if (isWord("elseif")) {
                ++p_;
                s->exprs.push_back(expression());
                expectWord("then");
                endOfLine();
                s->blocks.push_back(block({"elseif", "else", "end"}));
            } else if (isWord("else")) {
                ++p_;
                // Else If on one line, as REALbasic also reads it.
                if (isWord("if")) {
                    // This counts as an ElseIf: the condition joins the same statement and no
                    // second End If is expected. An If on the line after Else does not come here,
                    // since a newline token stands between, and is a nested statement.
                    ++p_;
                    s->exprs.push_back(expression());
                    expectWord("then");
                    endOfLine();
                    s->blocks.push_back(block({"elseif", "else", "end"}));
                    continue;
                }
                endOfLine();
                // After Else only End stops the block, so a later ElseIf fails as a misplaced
                // word. The End itself is handled on the next pass of the loop.
                s->blocks.push_back(block({"end"}));
                if (!isWord("end")) fail("'End If'");
            } else if (isWord("end")) {
                endOf("if");
                return s;
            } else {
                fail("'End If'");
            }
        }
    }

    StmtPtr oneLineIf(StmtPtr s) {
        Block then;
        // simpleStatement() does not read block statements, so a loop or another If cannot follow
        // Then on the line. Each branch holds exactly one statement.
        then.push_back(simpleStatement());
        s->blocks.push_back(std::move(then));
        if (isWord("else")) {
            ++p_;
            Block other;
            other.push_back(simpleStatement());
            s->blocks.push_back(std::move(other));
        }
        endOfLine();
        return s;
    }

    StmtPtr forStatement() {
        // The start value goes into value, the limit into target, and step stays null when none is
        // written. With `For i = 10 DownTo 1`, downTo is set, value is 10 and target is 1.
        StmtPtr s = newStmt(StmtKind::For);
        ++p_;
        if (isWord("each")) return forEach(std::move(s));
        s->counter = ident("a loop variable");
        if (isWord("as")) {
            ++p_;
            s->typeName = ident("a type name");
        }
        expectSym("=");
        s->value = expression();
        if (isWord("downto")) s->downTo = true;
        else if (!isWord("to")) fail("'To'");
        ++p_;
        s->target = expression();
        if (isWord("step")) {
            ++p_;
            s->step = expression();
        }
        endOfLine();
        loopBody(s.get());
        return s;
    }

    // A For loop's statements and its Next [counter].
    void loopBody(Stmt* s) {
        // Present only while the body is read, so that Exit and Continue inside can find the loop.
        // The name is kept as written; the comparisons lower-case it.
        loops_.push_back("for:" + s->counter);
        s->blocks.push_back(block({"next"}));
        loops_.pop_back();
        if (!isWord("next")) fail("'Next'");
        ++p_;
        // The name after Next is optional, but if given it must be this loop's counter, which
        // catches Next lines in the wrong order when loops are nested.
        if (cur().kind == Tok::Ident) {
            if (Lower(cur().text) != Lower(s->counter)) fail("'" + s->counter + "' after 'Next'");
            ++p_;
        }
        endOfLine();
    }

    // For Each x [As Type] In array ... Next [x]
    StmtPtr forEach(StmtPtr s) {
        // The statement was begun by forStatement, so its position is that of For; only the kind
        // is changed. The array goes into value.
        s->kind = StmtKind::ForEach;
        ++p_;
        s->counter = ident("a loop variable");
        if (isWord("as")) {
            ++p_;
            s->typeName = typeName("a type name");
        }
        expectWord("in");
        s->value = expression();
        endOfLine();
        loopBody(s.get());
        return s;
    }

    StmtPtr whileStatement() {
        StmtPtr s = newStmt(StmtKind::While);
        ++p_;
        s->value = expression();
        endOfLine();
        loops_.push_back("while");
        s->blocks.push_back(block({"wend"}));
        loops_.pop_back();
        if (!isWord("wend")) fail("'Wend'");
        ++p_;
        endOfLine();
        return s;
    }

    // Do [While|Until c] ... Loop [While|Until c]
    StmtPtr doStatement() {
        // A condition at the top goes into value and one at the bottom into target, each with its
        // own Until flag. Both stay null for a bare Do ... Loop.
        StmtPtr s = newStmt(StmtKind::Do);
        ++p_;
        if (isWord("while") || isWord("until")) {
            s->topUntil = isWord("until");
            ++p_;
            s->value = expression();
        }
        endOfLine();
        loops_.push_back("do");
        s->blocks.push_back(block({"loop"}));
        loops_.pop_back();
        if (!isWord("loop")) fail("'Loop'");
        ++p_;
        if (isWord("while") || isWord("until")) {
            // A value already set shows that the top had a condition.
            if (s->value) failHere("a Do loop tests its condition at the top or at the bottom, not both");
            s->bottomUntil = isWord("until");
            ++p_;
            s->target = expression();
        }
        endOfLine();
        return s;
    }

    StmtPtr selectStatement() {
        // cases[i] belongs to blocks[i], and a Case Else is a clause with an empty list of tests.
        // The subject of the Select is in value.
        StmtPtr s = newStmt(StmtKind::Select);
        ++p_;
        expectWord("case");
        s->value = expression();
        endOfLine();
        bool sawElse = false;
        for (;;) {
            while (cur().kind == Tok::Newline) ++p_;
            if (isWord("end")) {
                endOf("select");
                return s;
            }
            // Else alone stands for Case Else.
            bool bareElse = isWord("else") && !s->cases.empty();
            if (!isWord("case") && !bareElse) fail(s->cases.empty() ? "'Case'" : "'Case' or 'End Select'");
            // Once an Else has been read, no further clause is allowed, whether it is written
            // Case, Case Else or a bare Else.
            if (sawElse) failHere("Case after Case Else");
            CaseClause clause;
            clause.line = cur().line;
            // A bare Else stays the current token, so the test below treats both spellings alike.
            if (!bareElse) ++p_;
            if (isWord("else")) {
                ++p_;
                sawElse = true;
            } else {
                clause.tests.push_back(caseTest());
                while (isSym(",")) {
                    ++p_;
                    clause.tests.push_back(caseTest());
                }
            }
            endOfLine();
            s->cases.push_back(std::move(clause));
            // "else" stops the block for the sake of the bare Else. The Else of an If inside this
            // branch does not show up here, as ifStatement and oneLineIf consume it themselves.
            s->blocks.push_back(block({"case", "end", "else"}));
        }
    }

    CaseTest caseTest() {
        // Three forms: `Case Is > 5` gives kind Is with op ">" and value 5; `Case 1 To 9` gives
        // Range with value 1 and right 9; a plain `Case 3` keeps the default kind and sets value
        // alone.
        CaseTest t;
        if (isWord("is")) {
            ++p_;
            static const char* const ops[] = {"=", "<>", "<", ">", "<=", ">="};
            // Symbols are compared as whole tokens, so "<" does not match "<=" and the order of
            // the list does not matter.
            for (const char* op : ops)
                if (isSym(op)) t.op = op;
            if (t.op.empty()) fail("a comparison after 'Case Is'");
            ++p_;
            t.kind = CaseTest::Is;
            t.value = expression();
            return t;
        }
        t.value = expression();
        if (isWord("to")) {
            ++p_;
            t.kind = CaseTest::Range;
            t.right = expression();
        }
        return t;
    }

    // Sub Name[(params)] ... End Sub; Function Name[(params)] As Type ... End Function.
    // A method of a class or module goes to its owner; an Interface's has no body.
    void procedure(Program* prog, ClassDef* owner, bool shared) {
        // Works in a fixed order: header, checks on the parameters, body, then entry into the
        // overload list. Entering it last does no harm to recursive calls, because a call is
        // stored by name and not resolved while parsing.
        Procedure proc;
        proc.line = cur().line;
        proc.owner = owner;
        proc.shared = shared;
        int column = cur().column;
        proc.isFunction = isWord("function");
        std::string kind = proc.isFunction ? "function" : "sub";
        ++p_;
        int nameColumn = cur().column;
        if (cur().kind == Tok::Ident && owner && Lower(cur().text) == "constructor") proc.name = take().text;
        else proc.name = ident(proc.isFunction ? "a Function name" : "a Sub name");
        if (isSym("(")) {
            ++p_;
            if (!isSym(")")) {
                proc.params.push_back(param());
                while (isSym(",")) {
                    ++p_;
                    proc.params.push_back(param());
                }
            }
            expectSym(")");
        }
        if (proc.isFunction) {
            expectWord("as");
            proc.resultType = TypeKey(typeName("the type the Function returns"));
            if (isSym("(")) {  // an array: T() or T(,)
                // Commas between the parentheses are accepted but not counted; only the fact that
                // the result is an array is kept.
                ++p_;
                while (isSym(",")) ++p_;
                expectSym(")");
                proc.resultArray = true;
            }
        } else if (isWord("as")) {
            failHere("a Sub returns no value (a Function does)");
        }
        endOfLine();
        // Checked once the whole list is known, since "last" has no meaning before that. For `(a
        // As Integer, ParamArray b As Integer)` the second parameter has i + 1 = 2, the size of
        // the list, and passes.
        for (size_t i = 0; i < proc.params.size(); ++i) {
            const Param& q = proc.params[i];
            for (size_t k = 0; k < i; ++k)
                if (Lower(q.name) == Lower(proc.params[k].name))
                    throw ScriptError(proc.line, column, "parameter " + q.name + " named twice");
            if (q.extends && i != 0) throw ScriptError(proc.line, column, "Extends belongs to the first parameter");
            if (q.paramArray && i + 1 != proc.params.size())
                throw ScriptError(proc.line, column, "ParamArray belongs to the last parameter");
            if (q.assigns && i + 1 != proc.params.size())
                throw ScriptError(proc.line, column, "Assigns belongs to the last parameter");
        }
        if (owner && owner->kind == ClassDef::Interface) {
            // A declaration only; an End Sub right after it is read past.
            size_t save = p_;
            while (cur().kind == Tok::Newline) ++p_;
            // Both words must match before anything is consumed. An `End Interface` has to stay
            // for typeDefinition, so otherwise p_ goes back to where the declaration ended.
            if (isWord("end") && isWord(ahead(1), kind.c_str())) {
                ++p_;
                ++p_;
                endOfLine();
            } else {
                p_ = save;
            }
        } else {
            procKind_ = kind;
            // The script may have labels and GoTos pending around this definition. They are set
            // aside so that names in the body and names in the script cannot satisfy or clash with
            // each other.
            std::set<std::string> outerLabels = std::move(labels_);
            std::vector<GoToAt> outerGotos = std::move(gotos_);
            // A moved-from container holds unspecified contents, so both are cleared before use.
            labels_.clear();
            gotos_.clear();
            bool wasInClass = inClass_;
            // Shared methods get no object, and neither do those of a module, which arrive here
            // with shared set. In them Me, Self and Super are rejected.
            inClass_ = owner && owner->kind == ClassDef::Class && !shared;
            if (lenient_) {
                size_t start = p_;
                try {
                    proc.body = block({"end", "exception"});
                } catch (const ScriptError& e) {
                    // Kept to be reported if the method is ever called; parsing
                    // goes on after the line End Sub (or End Function).
                    proc.body.clear();
                    proc.brokenLine = e.line;
                    proc.brokenColumn = e.column;
                    proc.brokenBody = e.message;
                    // The search starts again from the first line of the body, as the error may
                    // have come far inside it or past its end. The token before p_ has to be a
                    // newline, so that only an End that opens a line counts; that token exists
                    // because the header was consumed.
                    p_ = start;
                    while (cur().kind != Tok::End &&
                           !(t_[p_ - 1].kind == Tok::Newline && isWord("end") && isWord(ahead(1), kind.c_str())))
                        ++p_;
                    // No End line was found, so there is no place to go on from, and the first
                    // error is passed on unchanged.
                    if (cur().kind == Tok::End) throw;
                }
            } else {
                proc.body = block({"end", "exception"});
            }
            if (isWord("exception")) {
                // A method's own handler: its body runs as a Try with this Catch.
                auto t = std::make_unique<Stmt>();
                // Built in the layout of tryStatement: the method's body is blocks[0], the handler
                // blocks[1], with one entry in catches. The body has to be moved out before
                // proc.body is cleared to take the new statement.
                t->kind = StmtKind::Try;
                t->line = proc.line;
                CatchClause c;
                c.line = cur().line;
                ++p_;
                catchHeader(&c);
                t->catches.push_back(c);
                t->blocks.push_back(std::move(proc.body));
                t->blocks.push_back(block({"end"}));
                proc.body.clear();
                proc.body.push_back(std::move(t));
            }
            inClass_ = wasInClass;
            procKind_.clear();
            // Reading stopped part of the way, so a GoTo may have been noted whose label was never
            // reached. Checking them would reject the whole file for one broken method. brokenLine
            // also serves as the flag that a body is broken.
            if (proc.brokenLine) {
                labels_.clear();
                gotos_.clear();
            }
            // This has to come before the outer sets are put back: it looks at the body's labels
            // only, and it clears both lists.
            checkLabels();
            labels_ = std::move(outerLabels);
            gotos_ = std::move(outerGotos);
            if (!isWord("end")) fail("'End " + Title(kind) + "'");
            endOf(kind.c_str());
        }
        std::string key = Lower(proc.name);
        // Looking up the key creates an empty overload list for a new name. Methods are kept with
        // their owner, everything else with the program, so a method and a plain Sub may share a
        // name.
        auto& overloads = owner ? owner->methods[key] : prog->procedures[key];
        for (const Procedure& other : overloads)
            if (SameSignature(other, proc))
                throw ScriptError(proc.line, nameColumn,
                                  proc.name + " is already defined at line " + std::to_string(other.line));
        overloads.push_back(std::move(proc));
    }

    // Parameters match by type and by being arrays or not. Their names, ByRef, Optional and the
    // result type play no part, so `Function F(a As Integer)` and `Sub f(ByRef b As integer)`
    // collide.
    static bool SameSignature(const Procedure& a, const Procedure& b) {
        if (a.params.size() != b.params.size()) return false;
        for (size_t i = 0; i < a.params.size(); ++i)
            if (a.params[i].type != b.params[i].type || a.params[i].isArray != b.params[i].isArray) return false;
        return true;
    }

    Param param() {
        Param p;
        for (;;) {
            // Modifiers are taken in any order until some other word appears. ByVal is accepted
            // but records nothing, since it is what holds when byRef is not set.
            if (isWord("byref")) p.byRef = true;
            else if (isWord("byval")) {
            } else if (isWord("optional")) p.optional = true;
            else if (isWord("paramarray")) p.paramArray = true;
            else if (isWord("extends")) p.extends = true;
            else if (isWord("assigns")) p.assigns = true;
            else break;
            ++p_;
        }
        p.name = ident("a parameter name");
        if (isSym("(")) {
            ++p_;
            while (isSym(",")) {
                ++p_;
                // Each comma between the parentheses adds one dimension, so `a(,)` has one more
                // than `a()`.
                ++p.dimensions;
            }
            expectSym(")");
            p.isArray = true;
        }
        expectWord("as");
        // Stored as a TypeKey, which is what makes the plain string comparison in SameSignature
        // independent of case.
        p.type = TypeKey(typeName("a parameter type"));
        if (isSym("(") && ahead(1).kind == Tok::Symbol && ahead(1).text == ")") {  // Extends a As Integer()
            p_ += 2;
            p.isArray = true;
        }
        if (p.paramArray) p.isArray = true;  // the arguments arrive as one array
        if (isSym("=")) {
            ++p_;
            p.defaultValue = expression();
        }
        return p;
    }

    // Class, Module or Interface ... End: properties, constants, methods,
    // Inherits and Implements; a module may hold classes of its own.
    void typeDefinition(Program* prog, ClassDef* outer) {
        auto def = std::make_unique<ClassDef>();
        def->kind = isWord("class") ? ClassDef::Class : isWord("module") ? ClassDef::Module : ClassDef::Interface;
        std::string word = Lower(cur().text);
        def->line = cur().line;
        int column = cur().column;
        ++p_;
        int nameColumn = cur().column;
        def->name = ident("a name");
        endOfLine();
        if (outer && def->kind == ClassDef::Module) throw ScriptError(def->line, column, "a module inside a module");
        // The map takes ownership below, but the object stays at the same heap address, so this
        // pointer, and the owner pointers given to its methods, remain valid.
        ClassDef* self = def.get();
        std::string key = Lower(def->name);
        auto it = prog->classes.find(key);
        if (it != prog->classes.end())
            throw ScriptError(def->line, nameColumn,
                              def->name + " is already defined at line " + std::to_string(it->second->line));
        // Entered before the members are read, so a class inside a module that repeats the
        // module's name is caught as a duplicate.
        prog->classes.emplace(key, std::move(def));
        for (;;) {
            while (cur().kind == Tok::Newline) ++p_;
            if (cur().kind == Tok::End) fail("'End " + Title(word) + "'");
            // A bare End or one with the matching word closes the type. An End with another word
            // is not taken here and ends in the failure at the bottom of the chain.
            if (isWord("end") && (ahead(1).kind != Tok::Ident || isWord(ahead(1), word.c_str()))) {
                endOf(word.c_str());
                return;
            }
            bool shared = scopeWords();
            if (self->kind == ClassDef::Module) shared = true;  // a module's members are its own, not an instance's
            if (isWord("class") || isWord("interface")) {
                if (self->kind != ClassDef::Module) failHere("a class inside a class");
                // The inner type is entered in prog->classes beside its module under its bare
                // name, which fits typeName() dropping the qualifier.
                typeDefinition(prog, self);
            } else if (isWord("module")) {
                failHere("a module inside a " + word);
            } else if (isWord("inherits")) {
                ++p_;
                self->parent = typeName("the class it inherits");
                endOfLine();
            } else if (isWord("implements")) {
                ++p_;
                self->interfaces.push_back(typeName("an interface"));
                while (isSym(",")) {
                    ++p_;
                    self->interfaces.push_back(typeName("an interface"));
                }
                endOfLine();
            } else if (isWord("sub") || isWord("function")) {
                procedure(prog, self, shared);
            } else if (isWord("const")) {
                self->constants.push_back(constant());
                endOfLine();
            } else if (isWord("dim") || isWord("property") ||
                       (cur().kind == Tok::Ident && !reserved(cur().text) && !Unsupported(Lower(cur().text)) &&
                        (isWord(ahead(1), "as") ||
                         (ahead(1).kind == Tok::Symbol && (ahead(1).text == "(" || ahead(1).text == ","))))) {
                // A property needs no keyword: a name followed by As, a parenthesis or a comma is
                // enough. This is tested before Get and Set, so `Get As Integer` declares a
                // property named Get, while unsupported words are kept out so that they are
                // reported by name.
                if (isWord("dim") || isWord("property")) ++p_;
                property(self, shared);
                endOfLine();
            } else if (isWord("get") || isWord("set")) {
                computedProperty(self, shared);
            } else if (isWord("enum")) {
                enumDefinition(prog);
            } else {
                fail("a property, a method or 'End " + Title(word) + "'");
            }
        }
    }

    // name[(bounds)] As [New] Type [= value]
    // Get ... End Get and/or Set[(v As T)] ... End Set, then the declaration
    // Name As Type, as the IDE writes a computed property: a getter and an
    // Assigns setter of that name.
    void computedProperty(ClassDef* owner, bool shared) {
        // Holds one accessor until the declaration after it has been read, because the name and
        // type of the property are not known before then.
        struct Part {
            Block body;
            std::string param = "value";
            int line = 0;
            bool present = false;
        } get, set;
        bool wasInClass = inClass_;
        // Takes Get and Set in either order, one or both, each at most once.
        while (isWord("get") || isWord("set")) {
            bool isGet = isWord("get");
            Part& part = isGet ? get : set;
            if (part.present) failHere(std::string("a second ") + (isGet ? "Get" : "Set"));
            part.present = true;
            part.line = cur().line;
            ++p_;
            if (!isGet && isSym("(")) {
                ++p_;
                part.param = ident("the name of the value");
                if (isWord("as")) {
                    ++p_;
                    // Read to check the syntax and then dropped; the type in the declaration below
                    // is the one used for the setter's parameter.
                    typeName("a type name");
                }
                expectSym(")");
            }
            endOfLine();
            // Lets Return carry a value inside Get and forbids one inside Set, as in any other
            // Function or Sub.
            procKind_ = isGet ? "function" : "sub";
            inClass_ = owner->kind == ClassDef::Class && !shared;
            part.body = block({"end"});
            inClass_ = wasInClass;
            procKind_.clear();
            if (!isWord("end")) fail(isGet ? "'End Get'" : "'End Set'");
            endOf(isGet ? "get" : "set");
            while (cur().kind == Tok::Newline) ++p_;
        }
        if (scopeWords()) shared = true;
        int nameColumn = cur().column;
        std::string name = ident("the computed property's name");
        expectWord("as");
        std::string type = TypeKey(typeName("a type name"));
        endOfLine();
        std::string key = Lower(name);
        // The loop throws on its first entry, so it is a test for any method of that name already
        // present. Unlike in procedure(), a different parameter list does not help.
        for (const Procedure& other : owner->methods[key])
            throw ScriptError(get.present ? get.line : set.line, nameColumn,
                              name + " is already defined at line " + std::to_string(other.line));
        // The getter is a Function without parameters and the setter a Sub with a single Assigns
        // parameter, so the two can stand side by side as overloads of one name. The body is moved
        // out of the part, so call this once for each.
        auto make = [&](Part& part, bool isGet) {
            Procedure proc;
            proc.name = name;
            proc.line = part.line;
            proc.owner = owner;
            proc.shared = shared;
            proc.isFunction = isGet;
            if (isGet) {
                proc.resultType = type;
            } else {
                Param v;
                v.name = part.param;
                v.type = type;
                v.assigns = true;
                proc.params.push_back(std::move(v));
            }
            proc.body = std::move(part.body);
            owner->methods[key].push_back(std::move(proc));
        };
        if (get.present) make(get, true);
        if (set.present) make(set, false);
    }

    // Enum Name [As Type] with a member on each line, Name [= value]; a
    // member without a value is one more than the one before (the first 0).
    void enumDefinition(Program* prog) {
        // An Enum is kept as a ClassDef whose members are Const statements, each carrying the
        // Enum's type name.
        auto def = std::make_unique<ClassDef>();
        def->kind = ClassDef::Enum;
        def->line = cur().line;
        ++p_;
        int nameColumn = cur().column;
        def->name = ident("an Enum name");
        if (isWord("as")) {
            ++p_;
            def->enumType = TypeKey(typeName("the members' type"));
        }
        endOfLine();
        std::string previous;
        for (;;) {
            while (cur().kind == Tok::Newline) ++p_;
            if (cur().kind == Tok::End) fail("'End Enum'");
            if (isWord("end")) {
                endOf("enum");
                break;
            }
            StmtPtr c = newStmt(StmtKind::Const);
            DimName d;
            d.column = cur().column;
            d.name = ident("an Enum member");
            c->typeName = def->enumType;
            if (isSym("=")) {
                ++p_;
                c->value = expression();
            } else {
                // The member's name, just consumed; it gives the generated nodes a position that
                // errors can point at.
                Token at = t_[p_ - 1];
                ExprPtr v;
                // The value is built as an expression and not computed here, since the previous
                // one may be any constant expression. For Red, Green = 5, Blue the values are 0, 5
                // and the sum Green + 1, which is 6.
                if (previous.empty()) {
                    v = NewExpr(ExprKind::Literal, at);
                    v->literal = Value::integer(0);
                } else {
                    v = NewExpr(ExprKind::Binary, at);
                    v->name = "+";
                    v->object = NewExpr(ExprKind::Name, at);
                    v->object->name = previous;
                    v->right = NewExpr(ExprKind::Literal, at);
                    v->right->literal = Value::integer(1);
                }
                c->value = std::move(v);
            }
            previous = d.name;
            c->dims.push_back(std::move(d));
            endOfLine();
            def->constants.push_back(std::move(c));
        }
        std::string key = Lower(def->name);
        // Enums share one map with classes, modules and interfaces, so a name can be used by only
        // one of them.
        auto it = prog->classes.find(key);
        if (it != prog->classes.end())
            throw ScriptError(def->line, nameColumn,
                              def->name + " is already defined at line " + std::to_string(it->second->line));
        prog->classes.emplace(key, std::move(def));
    }

    // name[, name...][(bounds)] As [New] Type [= value][, more of the same]
    void property(ClassDef* owner, bool shared) {
        std::vector<DimName> names;
        names.push_back(dimName(false));
        while (isSym(",")) {
            ++p_;
            names.push_back(dimName(false));
        }
        PropertyDef prop;
        prop.line = cur().line;
        prop.shared = shared;
        expectWord("as");
        // Kept so that the New expression points at the word New, or whatever follows As, after p_
        // has moved on.
        Token at = cur();
        bool isNew = isWord("new");
        if (isNew) ++p_;
        std::string type = typeName("a type name");
        prop.type = TypeKey(type);
        if (isNew) {
            // The declaration is turned into an ordinary New expression as initial value. No
            // argument list is read after the type.
            ExprPtr e = NewExpr(ExprKind::New, at);
            e->name = type;
            prop.value = std::move(e);
        } else if (isSym("=")) {
            ++p_;
            prop.value = expression();
        }
        // Each name gets its own property; an initial value is evaluated for each.
        for (size_t k = 0; k < names.size(); ++k) {
            PropertyDef one;
            one.line = prop.line;
            one.shared = shared;
            one.type = prop.type;
            one.dim = std::move(names[k]);
            one.value = std::move(prop.value);  // the first owns the expression, the others share it
            // For `a, b As Integer = 3`, a holds the expression in value and points to it in
            // initial; b has a null value and the same initial. The pointer survives growth of the
            // vector because the node itself does not move, but it lasts only as long as a's value
            // does. Without an initial value both are null.
            one.initial = prop.initial ? prop.initial : one.value.get();
            prop.initial = one.initial;
            owner->properties.push_back(std::move(one));
        }
        if (isSym(",")) {
            ++p_;
            // A comma after a complete declaration starts another one with a type of its own. The
            // caller reads the line end once, after the last.
            property(owner, shared);
        }
    }

    // ---- expressions, loosest first: Or, And, Not, comparison, + - &, Mod,
    // \, * /, ^, unary -, postfix.  Chains of one level are built in a loop,
    // left to right, so their length costs no depth here.
    // a : b makes a Pair, the loosest operator, grouping to the right.
    ExprPtr expression() {
        // Each parenthesis, argument or right side of a Pair comes back through here, so this is
        // where nested expressions are counted.
        Nesting nest(*this);
        ExprPtr left = binaryLevel(0);
        if (!isSym(":")) return left;
        ExprPtr e = NewExpr(ExprKind::Binary, cur());
        ++p_;
        e->name = ":";
        e->object = std::move(left);
        // Calling expression() again makes the operator group to the right: a : b : c becomes a :
        // (b : c).
        e->right = expression();
        return e;
    }

    // Reads an operand one level tighter, then folds further operators of this level to the left:
    // 10 - 4 - 3 becomes (10 - 4) - 3, which is 3. In 2 + 3 * 4 the right side of + is read from
    // the next level on and so takes in 3 * 4 whole.
    ExprPtr binaryLevel(int level) {
        static const std::vector<std::vector<const char*>> levels = {
            {"or", "xor"},   {"and"}, {},     {"=", "<>", "<", ">", "<=", ">=", "is", "isa"},
            {"+", "-", "&"}, {"mod"}, {"\\"}, {"*", "/"}};
        // Index 2 is an empty row in the table that holds the place of Not, so that the other rows
        // keep their numbers.
        if (level == 2) return notLevel();
        if (level == static_cast<int>(levels.size())) return power();
        ExprPtr left = binaryLevel(level + 1);
        for (;;) {
            const char* op = nullptr;
            for (const char* candidate : levels[level]) {
                // Word operators arrive as identifiers and are matched without regard to case, the
                // others as symbols. Names in the tree come from the table and are therefore lower
                // case, which Fold relies on.
                bool word = std::isalpha(static_cast<unsigned char>(candidate[0]));
                if (word ? isWord(candidate) : isSym(candidate)) op = candidate;
            }
            if (!op) return left;
            ExprPtr e = NewExpr(ExprKind::Binary, cur());
            ++p_;
            e->name = op;
            e->object = std::move(left);
            if (e->name == std::string("isa")) {  // x IsA Type: the right side names a class
                ExprPtr type = NewExpr(ExprKind::Name, cur());
                type->name = typeName("a class name after 'IsA'");
                e->right = std::move(type);
            } else {
                e->right = binaryLevel(level + 1);
            }
            left = std::move(e);
        }
    }

    ExprPtr notLevel() {
        Nesting nest(*this);
        // Level 3 is the comparisons, so Not is looser than they are: `Not a = b` means Not (a =
        // b).
        if (!isWord("not")) return binaryLevel(3);
        ExprPtr e = NewExpr(ExprKind::Unary, cur());
        ++p_;
        e->name = "not";
        e->object = notLevel();
        return e;
    }

    ExprPtr power() {
        // Both operands come from unary(), so a minus binds tighter than ^: -2 ^ 2 is (-2) ^ 2, or
        // 4, and 2 ^ -1 needs no parentheses. The loop groups to the left, making 2 ^ 3 ^ 2 equal
        // to 64.
        ExprPtr left = unary();
        while (isSym("^")) {
            ExprPtr e = NewExpr(ExprKind::Binary, cur());
            ++p_;
            e->name = "^";
            e->object = std::move(left);
            e->right = unary();
            left = std::move(e);
        }
        return left;
    }

    ExprPtr unary() {
        Nesting nest(*this);
        if (isSym("-")) {
            ExprPtr e = NewExpr(ExprKind::Unary, cur());
            ++p_;
            // -2147483648 is the one literal past 2147483647 an Integer holds.
            if (cur().kind == Tok::Number && cur().tooBig && cur().text == "2147483648") {
                // Sign and digits become one literal, because 2147483648 alone does not fit in 32
                // bits and could not be negated afterwards. Its column is that of the minus.
                ExprPtr lit = NewExpr(ExprKind::Literal, cur());
                ++p_;
                lit->literal = Value::integer(INT32_MIN);
                lit->column = e->column;
                return lit;
            }
            e->name = "-";
            e->object = unary();
            return e;
        }
        return postfix();
    }

    // Wraps the expression read so far in one more node for each `.name` or `(...)`, so `a.b(1).c`
    // is the member c of a call of the member b of a.
    ExprPtr postfix() {
        ExprPtr e = primary();
        for (;;) {
            if (isSym(".")) {
                ++p_;
                ExprPtr m = NewExpr(ExprKind::Member, cur());
                // Any identifier will do after a dot, reserved words included, as no keyword can
                // stand there.
                if (cur().kind != Tok::Ident) fail("a member name after '.'");
                m->name = take().text;
                m->object = std::move(e);
                e = std::move(m);
            } else if (isSym("(") && (e->kind == ExprKind::Name || e->kind == ExprKind::Member)) {
                // Array elements take this form too: `a(3)` is a Call node whether a is an array
                // or a function. parens tells `f()` from a bare `f`, and the position is that of
                // the callee.
                ExprPtr c = NewExpr(ExprKind::Call, cur());
                c->line = e->line;
                c->column = e->column;
                c->parens = true;
                ++p_;
                if (!isSym(")")) {
                    c->args.push_back(expression());
                    while (isSym(",")) {
                        ++p_;
                        c->args.push_back(expression());
                    }
                }
                expectSym(")");
                c->object = std::move(e);
                e = std::move(c);
            } else {
                return e;
            }
        }
    }

    ExprPtr primary() {
        const Token& t = cur();
        if (t.kind == Tok::Number || t.kind == Tok::String) {
            ExprPtr e = NewExpr(ExprKind::Literal, t);
            e->literal = take().value;
            return e;
        }
        if (isSym("(")) {
            ++p_;
            // The parentheses leave no node behind; the grouping shows in the shape of the tree.
            ExprPtr e = expression();
            expectSym(")");
            return e;
        }
        if (t.kind == Tok::Ident) {
            std::string l = Lower(t.text);
            if ((l == "me" || l == "self" || l == "super") && inClass_) {
                ExprPtr e = NewExpr(ExprKind::Name, t);
                // Me and Self become the same name, so later stages have only "me" and "super" to
                // handle.
                e->name = l == "super" ? "super" : "me";
                ++p_;
                return e;
            }
            // Outside an instance method these words have no object to stand for. A word that
            // starts with # and has no entry in Unsupported is reported as it was written.
            if (l[0] == '#' || l == "me" || l == "self" || l == "super" || l == "addressof" || l == "weakaddressof" ||
                l == "ctype")
                unsupported(Unsupported(l) ? Unsupported(l) : t.text.c_str());
            if (l == "true" || l == "false" || l == "nil") {
                ExprPtr e = NewExpr(ExprKind::Literal, t);
                e->literal = l == "nil" ? Value::nil() : Value::boolean(l == "true");
                ++p_;
                return e;
            }
            if (l == "new") {
                ExprPtr e = NewExpr(ExprKind::New, t);
                ++p_;
                e->name = typeName("a class name after 'New'");
                if (isSym("(")) {
                    ++p_;
                    // Set for `New Foo()` as well as `New Foo(1)`, and left unset for `New Foo`.
                    // The arguments belong to the New node itself, not to a Call around it.
                    e->parens = true;
                    if (!isSym(")")) {
                        e->args.push_back(expression());
                        while (isSym(",")) {
                            ++p_;
                            e->args.push_back(expression());
                        }
                    }
                    expectSym(")");
                }
                return e;
            }
            if (!reserved(t.text)) {
                ExprPtr e = NewExpr(ExprKind::Name, t);
                e->name = take().text;
                return e;
            }
        }
        fail("an expression");
    }

    // Expressions and blocks nest by recursion: a bound keeps a hostile script
    // from exhausting the stack (here and in evaluating its tree).
    static constexpr int kMaxNesting = 600;
    // Counts depth for as long as it lives. One pair of parentheses costs three levels, through
    // expression, notLevel and unary, so the bound is met at about 200 nested pairs.
    class Nesting {
    public:
        explicit Nesting(Parser& p) : p_(p) {
            // Checked before the increment: when a constructor throws, its destructor does not
            // run, so depth_ must not have changed yet. On later errors unwinding brings it back,
            // which the lenient recovery in procedure() needs to read on at the right depth.
            if (p_.depth_ >= kMaxNesting) p_.fail("shallower nesting");
            ++p_.depth_;
        }
        ~Nesting() { --p_.depth_; }

    private:
        Parser& p_;
    };

    std::vector<Token> t_;
    // Index of the current token. It moves forward except where a reading is taken back:
    // program(), the interface case and the lenient recovery in procedure() set it to a saved
    // value.
    size_t p_ = 0;
    int depth_ = 0;
    std::vector<std::string> loops_;  // "for:i", "do", "while", innermost last
    std::string procKind_;  // "sub", "function", "" at the top
    bool inClass_ = false;  // in an instance method: Me, Self and Super mean the object
    bool lenient_ = false;  // a definition file: a method body that does not parse fails when called
    // The labels of the method (or script) being read, and its GoTos to check against them.
    struct GoToAt {
        std::string label;
        int line, column;
    };
    std::set<std::string> labels_;
    std::vector<GoToAt> gotos_;

public:
    // Every GoTo read since the last check names a label read with it.
    void checkLabels() {
        // Runs once a whole body has been read, so jumps forward and backward are treated alike.
        // Blocks are not told apart: a label inside a loop satisfies a GoTo outside it.
        for (const GoToAt& g : gotos_)
            if (!labels_.count(g.label))
                throw ScriptError(g.line, g.column, "GoTo " + g.label + ": no such label here");
        // Leaves both empty for whatever is read next.
        labels_.clear();
        gotos_.clear();
    }
};

// ---- #If, #ElseIf, #Else, #EndIf and #Pragma, settled before parsing: the
// lines of branches not taken, and every #Pragma, are dropped.

// The compile-time constants of this target: Linux on x86, 32 bits, as a
// debug run from the IDE.
Value TargetConstant(const Expr& e) {
    static const std::pair<const char*, bool> flags[] = {
        {"targetlinux", true},    {"targetx86", true},           {"target32bit", true},    {"targetlittleendian", true},
        {"debugbuild", true},     {"targethasgui", true},        {"targetmacos", false},   {"targetwin32", false},
        {"targetwindows", false}, {"targetmacosclassic", false}, {"targetcarbon", false},  {"targetmacho", false},
        {"targetppc", false},     {"targetbigendian", false},    {"target64bit", false},   {"targetarm", false},
        {"targetcocoa", false},   {"targetweb", false},          {"targetconsole", false}, {"targetdesktop", true},
        {"targetios", false}};
    std::string name = Lower(e.name);
    for (auto& [n, v] : flags)
        if (name == n) return Value::boolean(v);
    // A number and not a Boolean, so it has to be compared: `#If RBVersion >= 2006` holds, while
    // `#If RBVersion` alone is refused by Preprocess.
    if (name == "rbversion") return Value::dbl(2006.04);
    // An unknown name is an error instead of counting as false, so a misspelt constant cannot
    // quietly drop a branch.
    throw ScriptError(e.line, e.column, "unknown compile-time constant " + e.name);
}

// Computes the value of a condition from literals and target constants alone. Calls, members and
// New fall to the default case and are refused.
Value Fold(const Expr& e) {
    auto bad = [&e]() -> ScriptError { return ScriptError(e.line, e.column, "#If needs a condition of constants"); };
    switch (e.kind) {
        case ExprKind::Literal: return e.literal;
        case ExprKind::Name: return TargetConstant(e);
        case ExprKind::Unary: {
            Value v = Fold(*e.object);
            if (e.name == "not" && v.type == VType::Boolean) return Value::boolean(!v.b);
            if (e.name == "-" && v.isNumber()) return Value::dbl(-v.number());
            throw bad();
        }
        case ExprKind::Binary: {
            // Both sides are always evaluated, with no short cut: `False And Foo` still fails on
            // the unknown Foo.
            Value a = Fold(*e.object), b = Fold(*e.right);
            const std::string& op = e.name;
            if (a.type == VType::Boolean && b.type == VType::Boolean) {
                if (op == "and") return Value::boolean(a.b && b.b);
                if (op == "or") return Value::boolean(a.b || b.b);
                if (op == "xor" || op == "<>") return Value::boolean(a.b != b.b);
                if (op == "=") return Value::boolean(a.b == b.b);
            }
            // Operands of one kind only: numbers are compared as doubles, while two Booleans take
            // the operators above. A Boolean against a number, or any string, ends in the error
            // below.
            if (a.isNumber() && b.isNumber()) {
                double x = a.number(), y = b.number();
                if (op == "=") return Value::boolean(x == y);
                if (op == "<>") return Value::boolean(x != y);
                if (op == "<") return Value::boolean(x < y);
                if (op == ">") return Value::boolean(x > y);
                if (op == "<=") return Value::boolean(x <= y);
                if (op == ">=") return Value::boolean(x >= y);
            }
            throw bad();
        }
        default: throw bad();
    }
}

std::vector<Token> Preprocess(std::vector<Token> toks) {
    // State of one open #If: outerActive tells whether the lines around it are kept, and taken
    // whether one of its branches has been chosen already.
    struct Branch {
        bool outerActive, taken;
        int line, column;
    };
    std::vector<Branch> open;
    std::vector<Token> out;
    bool active = true;
    size_t i = 0;
    while (i < toks.size()) {
        // Works line by line. The inner loop has no other bound, so the list must end in Tok::End.
        size_t end = i;
        while (toks[end].kind != Tok::Newline && toks[end].kind != Tok::End) ++end;
        const Token& first = toks[i];
        std::string d = first.kind == Tok::Ident ? Lower(first.text) : "";
        auto condition = [&]() {
            // Copies the tokens after the directive word and closes them with the line's own end
            // token, turned into Tok::End, since Parser needs one and errors then point at the end
            // of this line.
            std::vector<Token> line(toks.begin() + static_cast<long>(i) + 1, toks.begin() + static_cast<long>(end));
            Token stop = toks[end];
            stop.kind = Tok::End;
            line.push_back(stop);
            if (line.size() == 1)
                throw ScriptError(first.line, first.column, "expected a condition after " + first.text);
            // A chain of operators is built as a tree leaning left, and Fold calls itself once for
            // each step down it, so limiting the tokens limits that recursion too.
            if (line.size() > 200)
                throw ScriptError(first.line, first.column, "a condition too long for " + first.text);
            ExprPtr e = Parser(std::move(line)).directiveCondition();
            Value v = Fold(*e);
            if (v.type != VType::Boolean) throw ScriptError(e->line, e->column, "#If needs a Boolean condition");
            return v.b;
        };
        bool directive = true;
        if (d == "#if") {
            // Inside a dropped region the condition is not even parsed, so unknown constants there
            // cause no error. The entry is pushed all the same, to pair with its #EndIf.
            bool c = active && condition();
            open.push_back({active, c, first.line, first.column});
            active = c;
        } else if (d == "#elseif" || d == "#else") {
            if (open.empty()) throw ScriptError(first.line, first.column, first.text + " without #If");
            Branch& b = open.back();
            // For #If False, #ElseIf True, #Else: the first sets taken to false, the second finds
            // nothing taken, turns active and sets taken, and the last stays off because of it. If
            // the surrounding lines are dropped, no branch can turn active, and later conditions
            // are not evaluated once one has been taken.
            bool c = b.outerActive && !b.taken && (d == "#else" || condition());
            b.taken = b.taken || c;
            active = c;
        } else if (d == "#endif") {
            if (open.empty()) throw ScriptError(first.line, first.column, "#EndIf without #If");
            // Goes back to the state before the #If, not simply to true, so that a nested #EndIf
            // cannot revive a dropped outer branch.
            active = open.back().outerActive;
            open.pop_back();
        } else if (d != "#pragma") {
            directive = false;
        }
        if (!directive && active)
            for (size_t k = i; k < end; ++k) out.push_back(toks[k]);
        // The end token is passed on even when it closes a directive's own line, because the
        // parser cannot do without it.
        if (toks[end].kind == Tok::End) {
            if (!open.empty()) throw ScriptError(open.back().line, open.back().column, "#If without #EndIf");
            out.push_back(toks[end]);
            return out;
        }
        // A dropped line loses its newline as well. Positions stay right, since each token carries
        // its own line and column.
        if (!directive && active) out.push_back(toks[end]);
        i = end + 1;
    }
    return out;
}

}  // namespace

Program Parse(const std::string& source) { return Parse(source, {}); }

Program Parse(const std::string& source, const std::vector<SourceFile>& definitions) {
    Program prog;
    for (const SourceFile& f : definitions) {
        // Each file is read into its own Program, so its contents can be checked and marked with
        // the file's name before they join the rest.
        Program part;
        try {
            // The true switches on the lenient mode: a method body that does not parse is kept as
            // broken instead of making the whole file unusable.
            Parser(Preprocess(Lex(IdeText(f.text))), true).program(&part);
            if (!part.statements.empty())
                throw ScriptError(
                    part.statements[0]->line, part.statements[0]->column,
                    "a definition file holds modules, classes and methods; statements belong in the script");
            for (auto& [key, c] : part.classes) {
                auto it = prog.classes.find(key);
                // Column 0 makes ScriptError leave the column out of its message.
                if (it != prog.classes.end()) throw ScriptError(c->line, 0, c->name + " is defined in two files");
                for (auto& [k, ps] : c->methods)
                    for (Procedure& p : ps) p.file = f.name;
            }
        } catch (ScriptError& e) {
            // Catching by reference and rethrowing with a bare throw sends on the same object, now
            // with its file name. A name set earlier is kept.
            if (e.file.empty()) e.file = f.name;
            throw;
        }
        // The clash test above has already passed for all the keys, so each class goes in. Only
        // the owning pointer moves, so the owner pointers inside its methods stay valid.
        for (auto& [key, c] : part.classes) prog.classes.emplace(key, std::move(c));
        for (auto& [key, ps] : part.procedures)
            for (Procedure& p : ps) {
                // The name has to be set before the procedure is moved away on the next line.
                p.file = f.name;
                prog.procedures[key].push_back(std::move(p));
            }
    }
    std::string text = IdeText(source);
    std::istringstream in(text);
    // Split from the very text that is lexed below, so the line numbers in tokens and the stored
    // lines refer to the same thing.
    for (std::string line; std::getline(in, line);) prog.lines.push_back(line);
    // Read last and into the merged Program itself, so a class, or a procedure with the same
    // signature, that a definition file already holds is reported as a duplicate. Here the parser
    // is strict, and an error in a method body ends the parse.
    Parser(Preprocess(Lex(text))).program(&prog);
    return prog;
}

}  // namespace rbs
