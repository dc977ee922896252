// Lexer and recursive-descent parser of the REALbasic subset.
#include <cctype>
#include <cstdlib>
#include <sstream>

#include "tools/lang/script.h"

namespace rbs {

ScriptError::ScriptError(int l, int c, const std::string& what)
    : std::runtime_error(c > 0 ? "line " + std::to_string(l) + ", column " + std::to_string(c) + ": " + what
                               : "line " + std::to_string(l) + ": " + what),
      line(l), column(c) {}

std::string Lower(std::string s) {
    for (char& ch : s) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    return s;
}

namespace {

enum class Tok { Ident, Number, String, Symbol, Newline, End };

struct Token {
    Tok kind;
    std::string text;   // identifier as written, symbol, string contents
    Value value;        // Number and literal values
    int line, column;
};

std::string Describe(const Token& t) {
    switch (t.kind) {
        case Tok::Ident: return "'" + t.text + "'";
        case Tok::Number: return "number " + t.text;
        case Tok::String: return "string \"" + t.text + "\"";
        case Tok::Symbol: return "'" + t.text + "'";
        case Tok::Newline: return "end of line";
        case Tok::End: return "end of script";
    }
    return "?";
}

class Lexer {
public:
    explicit Lexer(const std::string& src) : src_(src) {}
    std::vector<Token> tokens() {
        std::vector<Token> out;
        for (;;) {
            Token t = next();
            out.push_back(t);
            if (t.kind == Tok::End) return out;
        }
    }

private:
    char peek(size_t ahead = 0) const { return pos_ + ahead < src_.size() ? src_[pos_ + ahead] : '\0'; }
    void advance() {
        if (src_[pos_++] == '\n') { ++line_; col_ = 1; } else { ++col_; }
    }
    [[noreturn]] void fail(const std::string& what) { throw ScriptError(line_, col_, what); }

    void skipBlanksAndComments() {
        for (;;) {
            char ch = peek();
            if (ch == ' ' || ch == '\t' || ch == '\r') { advance(); continue; }
            if (ch == '\'' || (ch == '/' && peek(1) == '/')) {
                while (peek() && peek() != '\n') advance();
                continue;
            }
            return;
        }
    }

    Token make(Tok k, std::string text, int line, int col) { return Token{k, std::move(text), {}, line, col}; }

    Token next() {
        skipBlanksAndComments();
        int line = line_, col = col_;
        char ch = peek();
        if (!ch) return make(Tok::End, "", line, col);
        if (ch == '\n') { advance(); return make(Tok::Newline, "", line, col); }
        if (std::isalpha(static_cast<unsigned char>(ch)) || ch == '_') {
            size_t start = pos_;
            while (std::isalnum(static_cast<unsigned char>(peek())) || peek() == '_') advance();
            return make(Tok::Ident, src_.substr(start, pos_ - start), line, col);
        }
        if (std::isdigit(static_cast<unsigned char>(ch)) || (ch == '.' && std::isdigit(static_cast<unsigned char>(peek(1)))))
            return number(line, col);
        if (ch == '"') return string(line, col);
        if (ch == '&') return ampersand(line, col);
        static const char* const twoChar[] = {"<>", "<=", ">="};
        for (const char* op : twoChar)
            if (ch == op[0] && peek(1) == op[1]) { advance(); advance(); return make(Tok::Symbol, op, line, col); }
        if (std::string("+-*/\\=<>(),.").find(ch) != std::string::npos) {
            advance();
            return make(Tok::Symbol, std::string(1, ch), line, col);
        }
        fail(std::string("unexpected character '") + ch + "'");
    }

    Token number(int line, int col) {
        size_t start = pos_;
        bool real = false;
        while (std::isdigit(static_cast<unsigned char>(peek()))) advance();
        if (peek() == '.' && std::isdigit(static_cast<unsigned char>(peek(1)))) {
            real = true;
            advance();
            while (std::isdigit(static_cast<unsigned char>(peek()))) advance();
        }
        if ((peek() == 'e' || peek() == 'E') &&
            (std::isdigit(static_cast<unsigned char>(peek(1))) ||
             ((peek(1) == '+' || peek(1) == '-') && std::isdigit(static_cast<unsigned char>(peek(2)))))) {
            real = true;
            advance();
            if (peek() == '+' || peek() == '-') advance();
            while (std::isdigit(static_cast<unsigned char>(peek()))) advance();
        }
        Token t = make(Tok::Number, src_.substr(start, pos_ - start), line, col);
        double d = std::strtod(t.text.c_str(), nullptr);
        // An integer literal beyond 32 bits reads as a Double, as REALbasic does.
        if (!real && d <= 2147483647.0) t.value = Value::integer(static_cast<int32_t>(std::strtol(t.text.c_str(), nullptr, 10)));
        else t.value = Value::dbl(d);
        return t;
    }

    Token string(int line, int col) {
        advance();
        std::string text;
        for (;;) {
            char ch = peek();
            if (!ch || ch == '\n') throw ScriptError(line, col, "string not closed before the end of the line");
            advance();
            if (ch == '"') {
                if (peek() != '"') break;
                advance();   // "" stands for one quote
            }
            text += ch;
        }
        Token t = make(Tok::String, text, line, col);
        t.value = Value::string(text);
        return t;
    }

    Token ampersand(int line, int col) {
        advance();
        char kind = static_cast<char>(std::tolower(static_cast<unsigned char>(peek())));
        if (kind != 'c' && kind != 'h') fail("expected &c or &h");
        advance();
        size_t start = pos_;
        while (std::isxdigit(static_cast<unsigned char>(peek()))) advance();
        std::string digits = src_.substr(start, pos_ - start);
        if (digits.empty() || digits.size() > (kind == 'c' ? 6u : 8u))
            fail(kind == 'c' ? "expected six hex digits after &c" : "expected up to eight hex digits after &h");
        if (kind == 'c' && digits.size() != 6) fail("expected six hex digits after &c");
        uint32_t v = static_cast<uint32_t>(std::strtoul(digits.c_str(), nullptr, 16));
        Token t = make(Tok::Number, std::string("&") + kind + digits, line, col);
        t.value = kind == 'c' ? Value::color(v) : Value::integer(static_cast<int32_t>(v));
        return t;
    }

    const std::string& src_;
    size_t pos_ = 0;
    int line_ = 1, col_ = 1;
};

ExprPtr NewExpr(ExprKind k, const Token& at) {
    auto e = std::make_unique<Expr>();
    e->kind = k;
    e->line = at.line;
    e->column = at.column;
    return e;
}

class Parser {
public:
    explicit Parser(std::vector<Token> toks) : t_(std::move(toks)) {}

    Block program() {
        Block b = block({});
        if (cur().kind != Tok::End) fail("a statement");
        return b;
    }

private:
    const Token& cur() const { return t_[p_]; }
    const Token& ahead(size_t n) const { return t_[std::min(p_ + n, t_.size() - 1)]; }
    bool isWord(const Token& t, const char* w) const { return t.kind == Tok::Ident && Lower(t.text) == w; }
    bool isWord(const char* w) const { return isWord(cur(), w); }
    bool isSym(const char* s) const { return cur().kind == Tok::Symbol && cur().text == s; }
    bool lineEnds() const { return cur().kind == Tok::Newline || cur().kind == Tok::End; }
    [[noreturn]] void fail(const std::string& expected) const {
        throw ScriptError(cur().line, cur().column, "expected " + expected + ", found " + Describe(cur()));
    }
    Token take() { return t_[p_++]; }
    void expectWord(const char* w) { if (!isWord(w)) fail(std::string("'") + w + "'"); ++p_; }
    void expectSym(const char* s) { if (!isSym(s)) fail(std::string("'") + s + "'"); ++p_; }
    void endOfLine() {
        if (cur().kind == Tok::Newline) { ++p_; return; }
        if (cur().kind != Tok::End) fail("end of line");
    }
    std::string ident(const char* what) {
        if (cur().kind != Tok::Ident || reserved(cur().text)) fail(what);
        return take().text;
    }
    static bool reserved(const std::string& w) {
        static const char* const words[] = {"dim", "as", "new", "if", "then", "else", "elseif", "end", "for",
                                            "to", "downto", "step", "next", "while", "wend", "print", "call",
                                            "and", "or", "not", "mod", "true", "false", "nil"};
        std::string l = Lower(w);
        for (const char* r : words) if (l == r) return true;
        return false;
    }

    // Statements until one of the terminator words starts a line.
    Block block(std::initializer_list<const char*> terminators) {
        Nesting nest(*this);
        Block b;
        for (;;) {
            while (cur().kind == Tok::Newline) ++p_;
            if (cur().kind == Tok::End) return b;
            for (const char* w : terminators) if (isWord(w)) return b;
            b.push_back(statement());
        }
    }

    StmtPtr newStmt(StmtKind k) {
        auto s = std::make_unique<Stmt>();
        s->kind = k;
        s->line = cur().line;
        return s;
    }

    StmtPtr statement() {
        StmtPtr s = simpleOrBlockStatement();
        return s;
    }

    StmtPtr simpleOrBlockStatement() {
        if (isWord("if")) return ifStatement();
        if (isWord("for")) return forStatement();
        if (isWord("while")) return whileStatement();
        StmtPtr s = simpleStatement();
        endOfLine();
        return s;
    }

    // A statement that fits on one line (also the body of a one-line If).
    StmtPtr simpleStatement() {
        if (isWord("dim")) return dim();
        if (isWord("print")) return print();
        if (isWord("call")) {
            ++p_;
            StmtPtr s = newStmt(StmtKind::Call);
            s->target = postfix();
            if (s->target->kind == ExprKind::Name || s->target->kind == ExprKind::Member) wrapCall(*s);
            if (s->target->kind != ExprKind::Call) fail("a call after 'Call'");
            return s;
        }
        for (const char* w : {"else", "elseif", "end", "next", "wend", "then", "to", "step"})
            if (isWord(w)) fail("a statement");
        if (cur().kind != Tok::Ident) fail("a statement");
        StmtPtr s = newStmt(StmtKind::Call);
        s->target = postfix();
        if (isSym("=")) {
            ++p_;
            s->kind = StmtKind::Assign;
            s->value = expression();
            return s;
        }
        if (s->target->kind == ExprKind::Literal || s->target->kind == ExprKind::Unary ||
            s->target->kind == ExprKind::Binary)
            fail("a statement");
        // A call without parentheses: `SavePicture p, "x.png"` or `f.Close`.
        if (s->target->kind != ExprKind::Call) wrapCall(*s);
        return s;
    }

    void wrapCall(Stmt& s) {
        ExprPtr call = NewExpr(ExprKind::Call, cur());
        call->line = s.target->line;
        call->column = s.target->column;
        call->object = std::move(s.target);
        if (!lineEnds() && !isWord("else")) {
            call->args.push_back(expression());
            while (isSym(",")) { ++p_; call->args.push_back(expression()); }
        }
        s.target = std::move(call);
    }

    StmtPtr dim() {
        StmtPtr s = newStmt(StmtKind::Dim);
        ++p_;
        s->names.push_back(ident("a variable name"));
        while (isSym(",")) { ++p_; s->names.push_back(ident("a variable name")); }
        expectWord("as");
        if (isWord("new")) { ++p_; s->isNew = true; }
        s->typeName = ident("a type name");
        if (isSym("=")) {
            if (s->isNew) fail("end of line");
            ++p_;
            s->value = expression();
        }
        return s;
    }

    StmtPtr print() {
        StmtPtr s = newStmt(StmtKind::Print);
        ++p_;
        if (lineEnds()) return s;
        s->exprs.push_back(expression());
        while (isSym(",")) { ++p_; s->exprs.push_back(expression()); }
        return s;
    }

    StmtPtr ifStatement() {
        StmtPtr s = newStmt(StmtKind::If);
        ++p_;
        s->exprs.push_back(expression());
        expectWord("then");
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
                endOfLine();
                s->blocks.push_back(block({"end"}));
                if (!isWord("end")) fail("'End If'");
            } else if (isWord("end")) {
                ++p_;
                expectWord("if");
                endOfLine();
                return s;
            } else {
                fail("'End If'");
            }
        }
    }

    StmtPtr oneLineIf(StmtPtr s) {
        Block then;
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
        StmtPtr s = newStmt(StmtKind::For);
        ++p_;
        s->names.push_back(ident("a loop variable"));
        if (isWord("as")) { ++p_; s->typeName = ident("a type name"); }
        expectSym("=");
        s->value = expression();
        if (isWord("downto")) s->downTo = true;
        else if (!isWord("to")) fail("'To'");
        ++p_;
        s->target = expression();
        if (isWord("step")) { ++p_; s->step = expression(); }
        endOfLine();
        s->blocks.push_back(block({"next"}));
        if (!isWord("next")) fail("'Next'");
        ++p_;
        if (cur().kind == Tok::Ident) {
            if (Lower(cur().text) != Lower(s->names[0])) fail("'" + s->names[0] + "' after 'Next'");
            ++p_;
        }
        endOfLine();
        return s;
    }

    StmtPtr whileStatement() {
        StmtPtr s = newStmt(StmtKind::While);
        ++p_;
        s->value = expression();
        endOfLine();
        s->blocks.push_back(block({"wend"}));
        if (!isWord("wend")) fail("'Wend'");
        ++p_;
        endOfLine();
        return s;
    }

    // ---- expressions, loosest first: Or, And, Not, comparison, + -, Mod, \, * /, unary -, postfix
    ExprPtr expression() {
        Nesting nest(*this);
        return binaryLevel(0);
    }

    ExprPtr binaryLevel(int level) {
        static const std::vector<std::vector<const char*>> levels = {
            {"or"}, {"and"}, {}, {"=", "<>", "<", ">", "<=", ">="}, {"+", "-"}, {"mod"}, {"\\"}, {"*", "/"}};
        if (level == 2) return notLevel();
        if (level == static_cast<int>(levels.size())) return unary();
        ExprPtr left = binaryLevel(level + 1);
        for (;;) {
            const char* op = nullptr;
            for (const char* candidate : levels[level]) {
                bool word = std::isalpha(static_cast<unsigned char>(candidate[0]));
                if (word ? isWord(candidate) : isSym(candidate)) op = candidate;
            }
            if (!op) return left;
            ExprPtr e = NewExpr(ExprKind::Binary, cur());
            ++p_;
            e->name = op;
            e->object = std::move(left);
            e->right = binaryLevel(level + 1);
            left = std::move(e);
        }
    }

    ExprPtr notLevel() {
        Nesting nest(*this);
        if (!isWord("not")) return binaryLevel(3);
        ExprPtr e = NewExpr(ExprKind::Unary, cur());
        ++p_;
        e->name = "not";
        e->object = notLevel();
        return e;
    }

    ExprPtr unary() {
        Nesting nest(*this);
        if (isSym("-")) {
            ExprPtr e = NewExpr(ExprKind::Unary, cur());
            ++p_;
            e->name = "-";
            e->object = unary();
            return e;
        }
        return postfix();
    }

    ExprPtr postfix() {
        ExprPtr e = primary();
        for (;;) {
            if (isSym(".")) {
                ++p_;
                ExprPtr m = NewExpr(ExprKind::Member, cur());
                if (cur().kind != Tok::Ident) fail("a member name after '.'");
                m->name = take().text;
                m->object = std::move(e);
                e = std::move(m);
            } else if (isSym("(") && (e->kind == ExprKind::Name || e->kind == ExprKind::Member)) {
                ExprPtr c = NewExpr(ExprKind::Call, cur());
                c->line = e->line;
                c->column = e->column;
                ++p_;
                if (!isSym(")")) {
                    c->args.push_back(expression());
                    while (isSym(",")) { ++p_; c->args.push_back(expression()); }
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
            ExprPtr e = expression();
            expectSym(")");
            return e;
        }
        if (t.kind == Tok::Ident) {
            std::string l = Lower(t.text);
            if (l == "true" || l == "false" || l == "nil") {
                ExprPtr e = NewExpr(ExprKind::Literal, t);
                e->literal = l == "nil" ? Value::nil() : Value::boolean(l == "true");
                ++p_;
                return e;
            }
            if (l == "new") {
                ExprPtr e = NewExpr(ExprKind::New, t);
                ++p_;
                e->name = ident("a class name after 'New'");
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
    // from exhausting the stack (here and in evaluating or freeing its tree).
    static constexpr int kMaxNesting = 600;
    class Nesting {
    public:
        explicit Nesting(Parser& p) : p_(p) {
            if (p_.depth_ >= kMaxNesting) p_.fail("shallower nesting");
            ++p_.depth_;
        }
        ~Nesting() { --p_.depth_; }
    private:
        Parser& p_;
    };

    std::vector<Token> t_;
    size_t p_ = 0;
    int depth_ = 0;
};

}  // namespace

Program Parse(const std::string& source) {
    Program prog;
    std::istringstream in(source);
    for (std::string line; std::getline(in, line);) prog.lines.push_back(line);
    prog.statements = Parser(Lexer(source).tokens()).program();
    return prog;
}

}  // namespace rbs
