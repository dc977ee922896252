/*
 * Turns script source into a flat list of tokens closed by an End token, and words single tokens
 * for messages. Lex runs a Lexer over the text once; each step skips blanks and comments, notes
 * the position, then picks a reader by the first character. The readers share one cursor with its
 * line and column, so each must leave it just past what it consumed. Number, string and & literals
 * carry a parsed value besides their text. Bad input throws a ScriptError, so no partial list
 * comes back.
 */
#include "tools/lang/lexer.h"

#include <cctype>
#include <cerrno>
#include <cstdint>
#include <cstdlib>

namespace rbs {

// Works from the stored text, which can differ from the source: a string shows its doubled quotes
// already collapsed to one.
std::string DescribeToken(const Token& t) {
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

namespace {

// The cast matters because the ctype functions are undefined for negative char values, which bytes
// above 127 can be.
bool IsHex(char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; }

class Lexer {
public:
    explicit Lexer(const std::string& src) : src_(src) {}
    std::vector<Token> tokens() {
        std::vector<Token> out;
        for (;;) {
            Token t = next();
            out.push_back(t);
            // End is pushed before this test, so even an empty source yields one token.
            if (t.kind == Tok::End) return out;
        }
    }

private:
    // Past the end this gives '\0', which fails the digit and word tests, so the scanning loops
    // stop there without a bounds check of their own. A NUL inside the source reads as the end
    // too.
    char peek(size_t ahead = 0) const { return pos_ + ahead < src_.size() ? src_[pos_ + ahead] : '\0'; }
    // Callers peek first, so a character is there to consume. Going through here for each one
    // keeps line_ and col_ in step with pos_; a tab counts as one column.
    void advance() {
        if (src_[pos_++] == '\n') {
            ++line_;
            col_ = 1;
        } else {
            ++col_;
        }
    }
    // Reports where the cursor is now, not where the token began; string() throws directly to
    // point at its opening quote instead.
    [[noreturn]] void fail(const std::string& what) { throw ScriptError(line_, col_, what); }

    void skipBlanksAndComments() {
        for (;;) {
            char ch = peek();
            if (ch == ' ' || ch == '\t' || ch == '\r') {
                advance();
                continue;
            }
            // The line break is left unread, so a commented line still produces its Newline token.
            if (ch == '\'' || (ch == '/' && peek(1) == '/')) {
                while (peek() && peek() != '\n') advance();
                continue;
            }
            // A line continuation: _ at the end of a line.
            if (ch == '_' && !std::isalnum(static_cast<unsigned char>(peek(1))) && peek(1) != '_') {
                // k looks ahead without consuming, since an underscore with more text after it on
                // the line is a word and must be left for next().
                size_t k = 1;
                while (peek(k) == ' ' || peek(k) == '\t' || peek(k) == '\r') ++k;
                if (peek(k) == '\n') {
                    // Consumes k + 1 characters, from the underscore through the line break, so no
                    // Newline token appears and the statement carries on.
                    for (size_t n = 0; n <= k; ++n) advance();
                    continue;
                }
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
        if (ch == '\n') {
            advance();
            lineStart_ = true;
            return make(Tok::Newline, "", line, col);
        }
        // Copied before it is cleared, because the Rem test below needs to know whether this is
        // the line's first token.
        bool atStart = lineStart_;
        lineStart_ = false;
        // #If, #Pragma: read as words so the parser can name them.
        if (std::isalpha(static_cast<unsigned char>(ch)) || ch == '_' ||
            (ch == '#' && std::isalpha(static_cast<unsigned char>(peek(1))))) {
            size_t start = pos_;
            advance();
            while (std::isalnum(static_cast<unsigned char>(peek())) || peek() == '_') advance();
            std::string word = src_.substr(start, pos_ - start);
            if (atStart && Lower(word) == "rem") {  // Rem starts a comment, as ' does
                while (peek() && peek() != '\n') advance();
                // The cursor is now at a line break or the end, so this recursion goes one level
                // deep.
                return next();
            }
            return make(Tok::Ident, word, line, col);
        }
        if (std::isdigit(static_cast<unsigned char>(ch)) ||
            (ch == '.' && std::isdigit(static_cast<unsigned char>(peek(1)))))
            return number(line, col);
        if (ch == '"') return string(line, col);
        if (ch == '&') return ampersand(line, col);
        // Tried before the single characters, or <= would come out as < and then =.
        static const char* const twoChar[] = {"<>", "<=", ">="};
        for (const char* op : twoChar)
            if (ch == op[0] && peek(1) == op[1]) {
                advance();
                advance();
                return make(Tok::Symbol, op, line, col);
            }
        if (std::string("+-*/\\=<>(),.^:").find(ch) != std::string::npos) {
            advance();
            return make(Tok::Symbol, std::string(1, ch), line, col);
        }
        fail(std::string("unexpected character '") + ch + "'");
    }

    Token number(int line, int col) {
        size_t start = pos_;
        bool real = false;
        while (std::isdigit(static_cast<unsigned char>(peek()))) advance();
        // The dot joins the number only with a digit after it: 1.5 is one token, while 1.x gives
        // 1, a dot and x.
        if (peek() == '.' && std::isdigit(static_cast<unsigned char>(peek(1)))) {
            real = true;
            advance();
            while (std::isdigit(static_cast<unsigned char>(peek()))) advance();
        }
        // Looks past the e and any sign for a digit before consuming, so 2e5 is a real but 2else
        // is 2 followed by a word.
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
        if (real) {
            t.value = Value::dbl(d);
        } else if (d <= 2147483647.0) {
            t.value = Value::integer(static_cast<int32_t>(std::strtol(t.text.c_str(), nullptr, 10)));
        } else {
            // Past 32 bits a literal is an Int64 (a UInt64 past 63 bits, a
            // Double past 64); the variable it is stored in decides from there.
            t.tooBig = true;
            // strtoull leaves errno alone on success, so a stale ERANGE would be mistaken for
            // overflow.
            errno = 0;
            unsigned long long v = std::strtoull(t.text.c_str(), nullptr, 10);
            if (errno == ERANGE) t.value = Value::dbl(d);
            else t.value = Value::int64(static_cast<int64_t>(v), v > static_cast<unsigned long long>(INT64_MAX));
        }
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
                // With one quote consumed, a second right after it means a literal quote: "a""b"
                // gives a"b, and "" alone gives an empty string.
                if (peek() != '"') break;
                advance();  // "" stands for one quote
            }
            text += ch;
        }
        Token t = make(Tok::String, text, line, col);
        t.value = Value::string(text);
        return t;
    }

    // &cRRGGBB, &hFF, &o17, &b101; an & followed by anything else joins strings.
    Token ampersand(int line, int col) {
        char kind = static_cast<char>(std::tolower(static_cast<unsigned char>(peek(1))));
        // One valid digit after the letter settles it as a literal, so &cab is read as a colour
        // and fails the length check below, while & cab joins.
        bool literal = ((kind == 'c' || kind == 'h') && IsHex(peek(2))) ||
                       (kind == 'o' && peek(2) >= '0' && peek(2) <= '7') ||
                       (kind == 'b' && (peek(2) == '0' || peek(2) == '1'));
        if (!literal) {
            advance();
            return make(Tok::Symbol, "&", line, col);
        }
        advance();
        advance();
        size_t start = pos_;
        int base = kind == 'o' ? 8 : kind == 'b' ? 2 : 16;
        auto digit = [&](char c) {
            return base == 16 ? IsHex(c) : base == 8 ? (c >= '0' && c <= '7') : (c == '0' || c == '1');
        };
        while (digit(peek())) advance();
        std::string digits = src_.substr(start, pos_ - start);
        // The limits count leading zeros. 22 octal digits can hold 66 bits, so the ERANGE check
        // below is still needed for them.
        size_t maxDigits = kind == 'c' ? 6 : kind == 'h' ? 16 : kind == 'o' ? 22 : 64;
        if (kind == 'c' && digits.size() != 6 && digits.size() != 8) fail("expected six hex digits after &c");
        // &cRRGGBBAA: the alpha byte is read past; a Color here is opaque.
        if (kind == 'c' && digits.size() == 8) digits.resize(6);
        if (digits.size() > maxDigits) fail(std::string("too many digits after &") + kind);
        errno = 0;
        uint64_t v = std::strtoull(digits.c_str(), nullptr, base);
        if (errno == ERANGE) fail(std::string("&") + kind + digits + " does not fit in 64 bits");
        Token t = make(Tok::Number, std::string("&") + kind + digits, line, col);
        // Up to 32 bits the pattern is an Integer's (&hFFFFFFFF is -1); past that an Int64's.
        t.value = kind == 'c'         ? Value::color(static_cast<uint32_t>(v))
                  : v > 0xFFFFFFFFull ? Value::int64(static_cast<int64_t>(v))
                                      : Value::integer(static_cast<int32_t>(v));
        return t;
    }

    // Held by reference, so the source must outlive the Lexer; Lex uses a temporary that is gone
    // before its caller's string.
    const std::string& src_;
    size_t pos_ = 0;
    int line_ = 1, col_ = 1;
    bool lineStart_ = true;
};

}  // namespace

std::vector<Token> Lex(const std::string& source) { return Lexer(source).tokens(); }

}  // namespace rbs
