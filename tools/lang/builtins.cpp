// The language's own functions, value printing, and "did you mean".
#include <locale.h>
#include <sys/time.h>
#include <wctype.h>

#include <time.h>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <random>

#include "tools/lang/script.h"

namespace rbs {

// Implements the script language's library functions, turns values into text, and suggests near
// names for unknown ones. A call goes through CallBuiltin, which finds the lower-case name in
// kBuiltins, checks the argument count against that row and runs the row's function; StringMethod
// places the string among the arguments and takes the same path, while ArrayMethod edits an array
// in place. Argument helpers such as AsInt and AsStr throw RunError on a wrong type, so the
// table's functions can read values directly. Numbers become text through StrDouble and
// FormatNumber, which both round decimal digits with RoundDigits. Rnd and Shuffle draw from one
// shared random generator.
const char* TypeName(VType t) {
    switch (t) {
        case VType::Nil: return "Nil";
        case VType::Integer: return "Integer";
        case VType::Double: return "Double";
        case VType::Boolean: return "Boolean";
        case VType::Color: return "Color";
        case VType::String: return "String";
        case VType::Object: return "Object";
        case VType::Array: return "Array";
        case VType::Int64: return "Int64";
    }
    return "?";
}

// The shortest significand that reads back exactly, then whichever of the
// plain and the exponent spelling is shorter (plain on a tie).
std::string FormatDouble(double d) {
    // NaN, the infinities and zero leave early because the code below takes the text apart as a
    // mantissa and an exponent. Zero goes through signbit, since -0.0 compares equal to 0 and its
    // sign would otherwise be lost.
    if (std::isnan(d)) return "NaN";
    if (std::isinf(d)) return d > 0 ? "INF" : "-INF";
    if (d == 0) return std::signbit(d) ? "-0" : "0";
    char buf[48];
    // Seventeen significant digits identify a double uniquely, so the loop ends with text that
    // reads back exactly. 0.1 already stops at the first step with "1e-01".
    for (int precision = 1; precision <= 17; ++precision) {
        // The precision of %e counts digits after the point, hence the minus one: precision 1
        // prints a single digit.
        std::snprintf(buf, sizeof buf, "%.*e", precision - 1, d);
        if (std::strtod(buf, nullptr) == d) break;
    }
    // buf is [-]D[.DDD]e(+|-)XX
    std::string text = buf;
    bool negative = text[0] == '-';
    size_t e = text.find('e');
    std::string mantissa = text.substr(negative ? 1 : 0, e - (negative ? 1 : 0));
    // atoi accepts the sign that follows the e, so "e-03" gives -3.
    int exponent = std::atoi(text.c_str() + e + 1);
    std::string digits;
    for (char ch : mantissa)
        if (ch != '.') digits += ch;
    while (digits.size() > 1 && digits.back() == '0') digits.pop_back();

    std::string expForm = digits.substr(0, 1);
    if (digits.size() > 1) expForm += "." + digits.substr(1);
    char expText[16];
    // Two exponent digits at least, which counts in the length comparison below: 1e5 is spelled
    // "1e+05", five characters.
    std::snprintf(expText, sizeof expText, "e%c%02d", exponent < 0 ? '-' : '+', std::abs(exponent));
    expForm += expText;

    std::string plain;
    // The exponent is the power of ten of the first digit, so exponent + 1 digits stand before the
    // point. Digits "15" give "1500" for exponent 3, "1.5" for exponent 0 and, in the last branch,
    // "0.0015" for exponent -3.
    if (exponent >= 0) {
        size_t whole = static_cast<size_t>(exponent) + 1;
        if (digits.size() <= whole) {
            plain = digits + std::string(whole - digits.size(), '0');
        } else {
            plain = digits.substr(0, whole) + "." + digits.substr(whole);
        }
    } else {
        plain = "0." + std::string(static_cast<size_t>(-exponent - 1), '0') + digits;
    }
    std::string sign = negative ? "-" : "";
    // The sign is left out of the comparison because it would lengthen both spellings equally.
    // 100000 becomes "1e+05" (5 characters against 6), while 1000 stays plain (4 against 5).
    return sign + (plain.size() <= expForm.size() ? plain : expForm);
}

// The text that Str and CStr return. Doubles go through StrDouble, which rounds to seven places or
// digits, not through FormatDouble, so this text need not read back as the same number.
std::string Format(const Value& v) {
    switch (v.type) {
        case VType::Nil: return "Nil";
        case VType::Integer: return std::to_string(v.i);
        case VType::Double: return StrDouble(v.d);
        case VType::Boolean: return v.b ? "True" : "False";
        case VType::Color: {
            char buf[16];
            // Padded to six hex digits so that the red channel keeps its place: pure blue, 255,
            // prints as &c0000FF.
            std::snprintf(buf, sizeof buf, "&c%06X", v.c);
            return buf;
        }
        case VType::String: return v.s;
        case VType::Object: return v.o->describe();
        case VType::Array: return "Array";
        // The 64 bits are held in a signed field; the u flag says they are to be printed as
        // unsigned, so with all bits set the text is 18446744073709551615 rather than -1.
        case VType::Int64: return v.u ? std::to_string(static_cast<uint64_t>(v.l)) : std::to_string(v.l);
    }
    return "?";
}

// ---- did you mean

namespace {
// Edits between two names, transpositions counting one (case ignored).
size_t Distance(const std::string& a, const std::string& b) {
    std::string x = Lower(a), y = Lower(b);
    size_t n = x.size(), m = y.size();
    // d[i][j] is the number of edits that turn the first i characters of x into the first j of y.
    // The first row and column are pure insertions or deletions, which is why they are filled with
    // their own index.
    std::vector<std::vector<size_t>> d(n + 1, std::vector<size_t>(m + 1));
    for (size_t i = 0; i <= n; ++i) d[i][0] = i;
    for (size_t j = 0; j <= m; ++j) d[0][j] = j;
    for (size_t i = 1; i <= n; ++i)
        for (size_t j = 1; j <= m; ++j) {
            size_t cost = x[i - 1] == y[j - 1] ? 0 : 1;
            // The three choices are dropping a character of x, adding one of y, and replacing one
            // (free when they already match).
            d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + cost});
            // Two neighbouring characters swapped cost one edit instead of two replacements:
            // "pirnt" is at distance 1 from "print". The i > 1 and j > 1 tests keep the look back
            // two places inside the table.
            if (i > 1 && j > 1 && x[i - 1] == y[j - 2] && x[i - 2] == y[j - 1])
                d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
        }
    return d[n][m];
}
}  // namespace

// Returns a ready-made tail for an error message, or an empty string when nothing is close enough
// or when two different names are equally close. Callers can append the result without testing it.
std::string DidYouMean(const std::string& name, const std::vector<std::string>& candidates) {
    // Distance takes time and memory proportional to the product of the two lengths, so long names
    // are left out here and long candidates in the loop.
    if (name.size() > 64) return "";
    if (name.size() <= 2) return "";
    // The allowed distance grows with the name: one edit for 3 or 4 characters, two for 5 to 8,
    // three beyond that. A short name would otherwise match nearly anything.
    size_t limit = name.size() <= 4 ? 1 : name.size() <= 8 ? 2 : 3;
    std::string best, lowerBest;
    // Starting one above the limit makes the strict comparison below accept just the candidates
    // within it.
    size_t bestDistance = limit + 1;
    bool unique = false;
    for (const std::string& c : candidates) {
        if (c.empty() || c.size() > 64) continue;
        // The plugins' names end in KRV: a name written without it is one edit away.
        size_t dist = Lower(c) == Lower(name) + "krv" ? 1 : Distance(name, c);
        // Distance ignores case, so 0 means the candidate is the same name, perhaps in other
        // capitals; suggesting it would not help.
        if (dist == 0) continue;
        if (dist < bestDistance) {
            bestDistance = dist;
            best = c;
            lowerBest = Lower(c);
            // A strictly closer candidate settles the matter again, even if earlier ones had tied
            // at a larger distance.
            unique = true;
        } else if (dist == bestDistance && Lower(c) != lowerBest) {
            // Two different names at the same distance make the guess ambiguous and suppress it.
            // The comparison with lowerBest lets the same name appear twice, even in different
            // capitals, without counting as a tie.
            unique = false;
        }
    }
    return unique ? "; did you mean " + best + "?" : "";
}

// ---- conversions

bool IsPrimitiveType(const std::string& t) {
    int bits;
    bool isSigned;
    return t == "integer" || t == "double" || t == "boolean" || t == "color" || t == "string" || t == "variant" ||
           SizedInteger(t, &bits, &isSigned);
}

// Converts v to the type named by t (lower case) or throws RunError. Conversions happen among
// numbers; boolean, color and string accept just their own type, so a String is not parsed as a
// number here.
Value Coerce(const Value& v, const std::string& t) {
    auto mismatch = [&]() -> RunError {
        return RunError(std::string("type mismatch: expected ") + t + ", got " + TypeName(v.type));
    };
    if (t == "integer") {
        if (v.type == VType::Integer) return v;
        // Keeps the low 32 bits: 4294967297 (2^32 + 1) becomes 1. Going through uint32_t first
        // makes the narrowing explicit, in contrast to a Double, which saturates.
        if (v.type == VType::Int64) return Value::integer(static_cast<int32_t>(static_cast<uint32_t>(v.l)));
        if (v.type == VType::Double) {
            // Toward zero, as REALbasic converts; out of range saturates
            // rather than being undefined behaviour.
            if (std::isnan(v.d)) return Value::integer(0);
            // NaN must have been handled before this test, because the negated comparison is true
            // for NaN too and would give INT32_MAX. 3e9 becomes 2147483647 and -3e9 becomes
            // -2147483648; what passes can be cast without overflow.
            if (!(std::fabs(v.d) < 2147483648.0)) return Value::integer(v.d < 0 ? INT32_MIN : INT32_MAX);
            return Value::integer(static_cast<int32_t>(v.d));
        }
        throw mismatch();
    }
    if (t == "double") {
        if (v.isNumber()) return Value::dbl(v.number());
        throw mismatch();
    }
    if (t == "variant") return v;
    int bits;
    bool isSigned;
    if (SizedInteger(t, &bits, &isSigned)) {
        if (!v.isNumber()) throw mismatch();
        return WrapInteger(v, t);
    }
    static const std::pair<const char*, VType> exact[] = {
        {"boolean", VType::Boolean}, {"color", VType::Color}, {"string", VType::String}};
    for (auto& [name, type] : exact)
        if (t == name) {
            if (v.type != type) throw mismatch();
            return v;
        }
    // A name that matched nothing above, such as a class name, gets the value back unchanged and
    // unchecked.
    return v;
}

namespace {

// Reads an argument as a 32-bit Integer by the rules of Coerce, so a Double loses its fraction
// toward zero (2.9 gives 2, -2.9 gives -2). The name in what goes into the error message.
int32_t AsInt(const Value& v, const char* what) {
    if (v.type == VType::Integer) return v.i;
    if (v.isNumber()) return Coerce(v, "integer").i;
    throw RunError(std::string(what) + " expects a number, got " + TypeName(v.type));
}
double AsNum(const Value& v, const char* what) {
    if (!v.isNumber()) throw RunError(std::string(what) + " expects a number, got " + TypeName(v.type));
    return v.number();
}
// Returns a reference into v, so the text lives as long as the argument does; a caller that
// changes the argument vector must not keep it.
const std::string& AsStr(const Value& v, const char* what) {
    if (v.type != VType::String) throw RunError(std::string(what) + " expects a String, got " + TypeName(v.type));
    return v.s;
}

// ---- text as characters: UTF-8, where a byte that starts no valid sequence
// counts as one character.
size_t CharLength(const std::string& s, size_t i) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    // The leading bits give the length: 110 starts two bytes, 1110 three, 11110 four. A
    // continuation byte (10xxxxxx) found in first position matches none of these and falls to 1.
    size_t n = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 1;
    // A sequence cut off by the end of the string counts its first byte alone, which also keeps
    // the loop below from reading past the end.
    if (i + n > s.size()) return 1;
    // The bytes that follow must have 10 as their top bits. If one does not, just the first byte
    // is consumed and the next call starts at the byte after it, so scanning can pick up again at
    // the next character.
    for (size_t k = 1; k < n; ++k)
        if ((static_cast<unsigned char>(s[i + k]) >> 6) != 2) return 1;
    return n;
}
// Byte offsets of each character, and the end.
std::vector<size_t> CharStarts(const std::string& s) {
    std::vector<size_t> out;
    for (size_t i = 0; i < s.size(); i += CharLength(s, i)) out.push_back(i);
    // The closing offset makes the list one longer than the number of characters: "" gives {0}. It
    // lets character k be cut as at[k] to at[k + 1] without a special case for the last, and
    // callers subtract 1 to count.
    out.push_back(s.size());
    return out;
}
// Characters [first, first + count) (0-based, clamped).
std::string Chars(const std::string& s, int64_t first, int64_t count) {
    // Worked on "héllo", where é takes two bytes: the offsets are 0, 1, 3, 4, 5, 6. First 1 and
    // count 2 give last 3, so bytes 1 up to 4 are cut, which is "él".
    std::vector<size_t> at = CharStarts(s);
    int64_t n = static_cast<int64_t>(at.size()) - 1;
    if (first < 0) {
        // A start before the text uses up part of the count, so the end of the range stays where
        // it was asked for.
        count += first;
        first = 0;
    }
    if (count <= 0 || first >= n) return "";
    // The sum is done in 64 bits; Mid passes INT32_MAX as its count, which would overflow 32 bits
    // when added to a start.
    int64_t last = std::min(n, first + count);
    return s.substr(at[static_cast<size_t>(first)], at[static_cast<size_t>(last)] - at[static_cast<size_t>(first)]);
}
// Encodes a code point in the fewest UTF-8 bytes. U+00E9 takes the second branch: 0xC0 | 3 and
// 0x80 | 0x29 give C3 A9. There is no range check here; Chr makes it before calling.
std::string Utf8(uint32_t cp) {
    std::string out;
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | cp >> 6);
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | cp >> 12);
        out += static_cast<char>(0x80 | (cp >> 6 & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | cp >> 18);
        out += static_cast<char>(0x80 | (cp >> 12 & 0x3F));
        out += static_cast<char>(0x80 | (cp >> 6 & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
    return out;
}
// The code of the first character, the rest of the text ignored. A byte that starts no valid
// sequence is returned as its own value, 0 to 255, and an empty text gives 0.
uint32_t CodePoint(const std::string& s) {
    if (s.empty()) return 0;
    size_t n = CharLength(s, 0);
    unsigned char c = static_cast<unsigned char>(s[0]);
    if (n == 1) return c;
    // The mask removes the length bits of the first byte: for two bytes 0xFF >> 3 leaves five
    // payload bits, for three it leaves four, for four it leaves three. The bytes after it add six
    // bits apiece.
    uint32_t cp = c & (0xFF >> (n + 1));
    for (size_t k = 1; k < n; ++k) cp = cp << 6 | (static_cast<unsigned char>(s[k]) & 0x3F);
    return cp;
}
std::string Upper(std::string s) {
    // Works byte by byte. The cast to unsigned char is required, as toupper is undefined for
    // negative values other than EOF and a plain char may be negative.
    for (char& ch : s) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    return s;
}
// A character with its case folded as REALbasic folds the text it holds
// (the Unicode lower case of each character), and its length in *n; a byte
// that starts no valid sequence stands for itself and matches only itself.
uint32_t FoldedChar(const std::string& s, size_t i, size_t* n) {
    const unsigned char c = static_cast<unsigned char>(s[i]);
    *n = 1;
    // Plain ASCII is folded without a table or a locale, which keeps the common case quick.
    if (c < 0x80) return c >= 'A' && c <= 'Z' ? c + 32u : c;
    *n = CharLength(s, i);
    // Moves the byte beyond U+10FFFF, the last Unicode code point, so that a stray E9 byte does
    // not compare equal to the properly encoded character U+00E9.
    if (*n == 1) return 0x110000u + c;
    uint32_t cp = c & (0xFF >> (*n + 1));
    for (size_t k = 1; k < *n; ++k) cp = cp << 6 | (static_cast<unsigned char>(s[i + k]) & 0x3F);
    // Made once, on the first non-ASCII character, and kept for the life of the process. Naming
    // the locale makes folding independent of the one the process runs in; if it cannot be
    // created, characters outside ASCII compare by exact code point.
    static const locale_t utf8 = newlocale(LC_CTYPE_MASK, "C.UTF-8", locale_t(0));
    return utf8 ? static_cast<uint32_t>(towlower_l(static_cast<wint_t>(cp), utf8)) : cp;
}
std::vector<uint32_t> FoldedChars(const std::string& s) {
    std::vector<uint32_t> out;
    // n is set by FoldedChar inside the loop body, before the step adds it to i.
    for (size_t i = 0, n; i < s.size(); i += n) out.push_back(FoldedChar(s, i, &n));
    return out;
}
// Byte offset of find in s at or after byte `from` (a character's start),
// ignoring case, with the match's end in *end; npos when absent.  One pass
// over s, each place compared only as far as it matches.
size_t FindNoCase(const std::string& s, const std::string& find, size_t from, size_t* end = nullptr) {
    // An empty search text is reported as absent, so ReplaceText and InStr find no match for it
    // instead of one at each position.
    if (find.empty() || from > s.size()) return std::string::npos;
    const std::vector<uint32_t> key = FoldedChars(find);
    for (size_t i = from, n; i < s.size(); i += n) {
        // This call also sets n, which the loop's step needs even when the character does not
        // match.
        if (FoldedChar(s, i, &n) != key[0]) continue;
        size_t at = i + n, k = 1;
        for (size_t m; k < key.size() && at < s.size() && FoldedChar(s, at, &m) == key[k]; ++k) at += m;
        if (k == key.size()) {
            // The end is reported because it cannot be worked out from find.size(): a character
            // and its folded partner may be encoded in different numbers of bytes.
            if (end) *end = at;
            return i;
        }
    }
    return std::string::npos;
}
// Byte offset of character `index` (from 0), or npos past the last; runs of
// ASCII eight bytes a step.
size_t ByteOfChar(const std::string& s, size_t index) {
    size_t i = 0;
    while (index > 0 && i < s.size()) {
        uint64_t w;
        // Eight bytes are loaded at once and tested for a set high bit. If none is set they are
        // eight ASCII characters, so the byte offset and the character index move together. memcpy
        // is used because the address need not be aligned; index >= 8 prevents stepping past the
        // character wanted.
        if (index >= 8 && i + 8 <= s.size() && (memcpy(&w, s.data() + i, 8), !(w & 0x8080808080808080ull))) {
            i += 8;
            index -= 8;
            continue;
        }
        i += CharLength(s, i);
        --index;
    }
    // An index equal to the number of characters gives npos too, so InStr with a start just past
    // the end answers 0.
    return i < s.size() ? i : std::string::npos;
}
// The number of characters before byte `pos` (a character's start).
size_t CharsBefore(const std::string& s, size_t pos) {
    size_t i = 0, count = 0;
    while (i < pos) {
        uint64_t w;
        // The block must end at or before pos, otherwise characters beyond it would be counted.
        // When a block holds a non-ASCII byte, one character is stepped over and the block test is
        // tried again from there.
        if (i + 8 <= pos && (memcpy(&w, s.data() + i, 8), !(w & 0x8080808080808080ull))) {
            i += 8;
            count += 8;
            continue;
        }
        i += CharLength(s, i);
        ++count;
    }
    return count;
}
// Copies the text between matches and puts with in place of each match. The search goes on after
// the match in s, not in the output, so replacing "a" by "aa" ends and does not replace its own
// insertions.
std::string ReplaceText(const std::string& s, const std::string& find, const std::string& with, bool all) {
    if (find.empty()) return s;
    std::string out;
    size_t from = 0, end = 0;
    for (;;) {
        size_t at = FindNoCase(s, find, from, &end);
        if (at == std::string::npos) break;
        // Checked before the append, so an oversized piece is refused before memory is spent on
        // it.
        if (out.size() + (at - from) + with.size() > kMaxStringBytes)
            throw RunError("String too long: more than " + std::to_string(kMaxStringBytes) + " bytes");
        out.append(s, from, at - from).append(with);
        // Uses the end reported by FindNoCase rather than at + find.size(), as the matched text
        // may differ from find in byte length.
        from = end;
        if (!all) break;
    }
    return out.append(s, from, std::string::npos);
}
// The blanks that Val, IsNumeric and the Trim family skip. Other Unicode spaces are not included.
bool Blank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// Val: the number at the start of the text (blanks skipped), 0 when none;
// &h, &o and &b prefixes read as in literals.
double ValOf(const std::string& s) {
    size_t i = 0;
    while (i < s.size() && Blank(s[i])) ++i;
    if (i + 1 < s.size() && s[i] == '&') {
        char k = static_cast<char>(std::tolower(static_cast<unsigned char>(s[i + 1])));
        // An & followed by some other letter leaves base at 0 and drops to the decimal reader,
        // which finds no digit and returns 0.
        int base = k == 'h' ? 16 : k == 'o' ? 8 : k == 'b' ? 2 : 0;
        if (base) {
            uint64_t v = 0;
            for (size_t j = i + 2; j < s.size(); ++j) {
                int dgt =
                    std::isxdigit(static_cast<unsigned char>(s[j]))
                        ? (std::isdigit(static_cast<unsigned char>(s[j])) ? s[j] - '0' : std::tolower(s[j]) - 'a' + 10)
                        : 99;
                // Reading stops at the first character that is no digit of this base; what came
                // before counts. "&o18" gives 1 and "&h" alone gives 0.
                if (dgt >= base) break;
                // Just the low 32 bits are kept, so extra leading digits fall away instead of
                // overflowing.
                v = (v * static_cast<uint64_t>(base) + static_cast<uint64_t>(dgt)) & 0xFFFFFFFFull;
            }
            // The bits are read as a signed Integer: "&hFFFFFFFF" gives -1.
            return static_cast<int32_t>(static_cast<uint32_t>(v));
        }
    }
    // Only decimal text: strtod alone would also take hex floats, INF and NAN.
    size_t j = i;
    if (j < s.size() && (s[j] == '+' || s[j] == '-')) ++j;
    size_t digitsStart = j;
    while (j < s.size() && std::isdigit(static_cast<unsigned char>(s[j]))) ++j;
    if (j < s.size() && s[j] == '.') {
        ++j;
        while (j < s.size() && std::isdigit(static_cast<unsigned char>(s[j]))) ++j;
    }
    // Without a digit there is no number, be the text empty, a lone sign or a lone point. ".5" and
    // "5." both pass, as each has a digit beside the point.
    if (j == digitsStart || (j == digitsStart + 1 && s[digitsStart] == '.')) return 0;
    if (j < s.size() && (s[j] == 'e' || s[j] == 'E')) {
        size_t k = j + 1;
        if (k < s.size() && (s[k] == '+' || s[k] == '-')) ++k;
        // The exponent is taken in just when a digit follows, so "2e" and "2e+x" read as 2 while
        // "2e3" reads as 2000.
        if (k < s.size() && std::isdigit(static_cast<unsigned char>(s[k]))) {
            j = k;
            while (j < s.size() && std::isdigit(static_cast<unsigned char>(s[j]))) ++j;
        }
    }
    return std::strtod(s.substr(i, j - i).c_str(), nullptr);
}

// Seconds since the system started (time asleep included), as Ticks and
// Microseconds count.
double Seconds() {
    struct timespec t;
    // CLOCK_BOOTTIME goes on counting through suspend. Where it cannot be read, the monotonic
    // clock stands in, which on Linux does not count that time.
    if (clock_gettime(CLOCK_BOOTTIME, &t) != 0) clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

Value MakeArray(const std::string& type, std::vector<Value> items) {
    auto a = std::make_shared<ArrayData>();
    a->elementType = type;
    // A bound is the last index, not the length: three items give 2, none gives -1. It has to be
    // taken before the items are moved away on the next line.
    a->bounds = {static_cast<int32_t>(items.size()) - 1};
    a->items = std::move(items);
    return Value::array(std::move(a));
}

// The fields of s between separators; `text` compares without case (the
// String functions), else byte for byte (the B functions).  An empty s has
// no fields; an empty separator makes each character (byte) a field.
std::vector<std::string> Fields(const std::string& s, const std::string& sep, bool text) {
    std::vector<std::string> out;
    if (s.empty()) return out;
    if (sep.empty()) {
        if (!text) {
            // Built as strings of one byte, so a multi-byte character is split into several fields
            // here; the text variant below cuts at character starts instead.
            for (char ch : s) out.emplace_back(1, ch);
            return out;
        }
        std::vector<size_t> at = CharStarts(s);
        for (size_t k = 0; k + 1 < at.size(); ++k) out.push_back(s.substr(at[k], at[k + 1] - at[k]));
        return out;
    }
    // Matches are searched in the lowered copies but the fields are cut from s, so that they keep
    // their capitals. This relies on positions in the lowered copy being the same as in s.
    std::string hay = text ? Lower(s) : s, needle = text ? Lower(sep) : sep;
    size_t from = 0;
    for (;;) {
        size_t at = hay.find(needle, from);
        if (at == std::string::npos) break;
        out.push_back(s.substr(from, at - from));
        from = at + sep.size();
    }
    // The rest after the last separator is a field even when empty, so n separators give n + 1
    // fields: "a,b,," yields "a", "b", "" and "".
    out.push_back(s.substr(from));
    return out;
}

Value SplitOf(std::vector<Arg>& a, bool text, const char* name) {
    // A missing separator means a single space.
    std::string sep = a.size() > 1 ? AsStr(a[1].value, name) : " ";
    std::vector<Value> items;
    for (std::string& f : Fields(AsStr(a[0].value, name), sep, text)) items.push_back(Value::string(std::move(f)));
    return MakeArray("string", std::move(items));
}
Value CountOf(std::vector<Arg>& a, bool text, const char* name) {
    // Counts by really splitting, so it agrees with Split and NthField: an empty text has 0
    // fields, a text without the separator has 1.
    return Value::integer(static_cast<int32_t>(Fields(AsStr(a[0].value, name), AsStr(a[1].value, name), text).size()));
}
Value NthOf(std::vector<Arg>& a, bool text, const char* name) {
    std::vector<std::string> f = Fields(AsStr(a[0].value, name), AsStr(a[1].value, name), text);
    int32_t n = AsInt(a[2].value, name);
    // Fields are numbered from 1. Zero, a negative number or one past the last gives an empty
    // string, not an error; n >= 1 is tested first because the cast to size_t would turn a
    // negative into a huge number.
    return Value::string(n >= 1 && static_cast<size_t>(n) <= f.size() ? f[static_cast<size_t>(n - 1)] : "");
}

// Byte for byte and case kept, as the B functions compare.
std::string ReplaceBytes(const std::string& s, const std::string& find, const std::string& with, bool all) {
    if (find.empty()) return s;
    std::string out;
    size_t from = 0;
    for (;;) {
        size_t at = s.find(find, from);
        if (at == std::string::npos) break;
        if (out.size() + (at - from) + with.size() > kMaxStringBytes)
            throw RunError("String too long: more than " + std::to_string(kMaxStringBytes) + " bytes");
        out.append(s, from, at - from);
        out += with;
        // The match is exact here, so its length is that of find; ReplaceText cannot assume this.
        from = at + find.size();
        if (!all) break;
    }
    return out.append(s, from, std::string::npos);
}

// A 32-bit Integer's bits in base 2, 8 or 16, negatives as two's complement.
std::string InBase(int32_t v, unsigned bitsPerDigit) {
    // Shifting unsigned brings in zeros, so a negative number runs out of bits and the loop ends;
    // -1 in base 16 gives FFFFFFFF.
    uint32_t u = static_cast<uint32_t>(v);
    std::string out;
    // The body runs once before the test, so 0 prints as "0" and not as an empty string. 10 in
    // base 8: 10 & 7 is 2, then 10 >> 3 is 1, inserted in front to give "12".
    do {
        out.insert(out.begin(), "0123456789ABCDEF"[u & ((1u << bitsPerDigit) - 1)]);
        u >>= bitsPerDigit;
    } while (u);
    return out;
}

// Whether all of s (blanks at its ends aside) is a number as Val reads one.
bool Numeric(const std::string& s) {
    size_t i = 0, e = s.size();
    while (i < e && Blank(s[i])) ++i;
    while (e > i && Blank(s[e - 1])) --e;
    if (i == e) return false;
    auto digit = [&](size_t k, int base) {
        int c = std::tolower(static_cast<unsigned char>(s[k]));
        // Letters map to 10 and up, so comparing with the base rejects g in hex and 8 in octal
        // alike; other characters get 99, above the bases used.
        int d = std::isdigit(c) ? c - '0' : std::isalpha(c) ? c - 'a' + 10 : 99;
        return d < base;
    };
    // At least one character must follow the prefix: "&h" fails this test, reaches the decimal
    // part and is refused there for want of digits.
    if (e - i > 2 && s[i] == '&') {
        char k = static_cast<char>(std::tolower(static_cast<unsigned char>(s[i + 1])));
        int base = k == 'h' ? 16 : k == 'o' ? 8 : k == 'b' ? 2 : 0;
        if (!base) return false;
        for (size_t j = i + 2; j < e; ++j)
            if (!digit(j, base)) return false;
        return true;
    }
    if (s[i] == '+' || s[i] == '-') ++i;
    // Digits on both sides of the point count together, so "5." and ".5" are numbers and "." is
    // not.
    size_t digits = 0;
    while (i < e && std::isdigit(static_cast<unsigned char>(s[i]))) ++i, ++digits;
    if (i < e && s[i] == '.') {
        ++i;
        while (i < e && std::isdigit(static_cast<unsigned char>(s[i]))) ++i, ++digits;
    }
    if (!digits) return false;
    if (i < e && (s[i] == 'e' || s[i] == 'E')) {
        ++i;
        if (i < e && (s[i] == '+' || s[i] == '-')) ++i;
        size_t start = i;
        while (i < e && std::isdigit(static_cast<unsigned char>(s[i]))) ++i;
        // Stricter than Val, which reads "1e" as 1 by ignoring the tail; here an exponent without
        // digits makes the whole text no number.
        if (i == start) return false;
    }
    // Anything left over, such as the x in "12x", means the text is not a number as a whole.
    return i == e;
}

// Array(...): the element type is the arguments' common one; Integers and
// Doubles together make Doubles.
Value ArrayOf(std::vector<Arg>& a) {
    // The language's type names are the printed names in lower case. The table demands at least
    // one argument, so a[0] exists.
    std::string type = Lower(TypeName(a[0].value.type));
    bool numbers = true;
    // Decided over all arguments first, because the loop below treats a list of numbers and a list
    // of one other type by different rules.
    for (const Arg& x : a) numbers = numbers && x.value.isNumber();
    std::vector<Value> items;
    for (const Arg& x : a) {
        if (numbers) {
            if (x.value.type == VType::Double) type = "double";
            items.push_back(x.value);
            continue;
        }
        if (x.value.type == VType::Array) throw RunError("Array cannot hold arrays");
        if (x.value.type != a[0].value.type)
            throw RunError(std::string("Array of a ") + TypeName(a[0].value.type) + " and a " + TypeName(x.value.type) +
                           ": its values must be of one type");
        items.push_back(x.value);
    }
    // Nil has no element type of its own, so an array of Nils becomes an array of objects.
    if (type == "nil" || type == "object") type = "object";
    // Converted after the loop, since the first Double may come after several Integers: Array(1,
    // 2.5) holds 1.0 and 2.5.
    if (type == "double")
        for (Value& v : items) v = Value::dbl(v.number());
    return MakeArray(type, std::move(items));
}

int32_t Bits(const Value& v, const char* what) { return AsInt(v, what); }
Value ShiftBy(std::vector<Arg>& a, bool left, const char* what) {
    uint32_t v = static_cast<uint32_t>(Bits(a[0].value, what));
    int32_t n = Bits(a[1].value, what);
    // Shifting a 32-bit value by 32 or more, or by a negative amount, is undefined in C++, so such
    // counts give 0.
    if (n < 0 || n > 31) return Value::integer(0);
    // The shift is done on the unsigned bits, so a right shift fills with zeros even for
    // negatives: ShiftRight(-1, 28) is 15.
    return Value::integer(static_cast<int32_t>(left ? v << n : v >> n));
}

// One generator for the process, seeded from random_device at the first use. Rnd and Shuffle both
// advance it, so a call to one changes what the other yields next.
std::mt19937& Generator() {
    static std::mt19937 g{std::random_device{}()};
    return g;
}

using BuiltinFn = Value (*)(std::vector<Arg>&);
// A row of the function table. CallBuiltin checks minArgs and maxArgs before calling fn, which is
// why the functions index the arguments they require without testing, and test a.size() for
// optional ones.
struct Builtin {
    const char* name;  // lower case
    size_t minArgs, maxArgs;
    BuiltinFn fn;
};

// Clamps to 0 through 255, so that in RGB a channel cannot spill into its neighbour when shifted:
// RGB(300, -5, 0) is the same as RGB(255, 0, 0).
int Channel(const Value& v) {
    int32_t x = AsInt(v, "RGB");
    return x < 0 ? 0 : x > 255 ? 255 : x;
}

// Shared body of the one-argument functions. The result is a Double even for an Integer argument,
// so Floor(3) is a Double as well. f is a plain function pointer, which the table's captureless
// lambdas convert to.
Value Math(std::vector<Arg>& a, const char* name, double (*f)(double)) {
    return Value::dbl(f(AsNum(a[0].value, name)));
}

// Names are matched exactly against the lower-case keys, so a new row must be in lower case; a
// dotted name such as bitwise.bitand is one key. The text functions without a final B count
// characters and those with it count bytes.
const Builtin kBuiltins[] = {
    {"rgb", 3, 3, [](std::vector<Arg>& a) {
         // Red sits in the top byte, then green, then blue: RGB(255, 128, 0) is FF8000.
         return Value::color(static_cast<uint32_t>(Channel(a[0].value) << 16 | Channel(a[1].value) << 8 |
                                                   Channel(a[2].value)));
     }},
    {"len", 1, 1, [](std::vector<Arg>& a) {
         return Value::integer(static_cast<int32_t>(CharStarts(AsStr(a[0].value, "Len")).size() - 1));
     }},
    {"lenb", 1, 1, [](std::vector<Arg>& a) { return Value::integer(static_cast<int32_t>(AsStr(a[0].value, "LenB").size())); }},
    {"midb", 2, 3, [](std::vector<Arg>& a) {
         const std::string& s = AsStr(a[0].value, "MidB");
         int64_t start = AsInt(a[1].value, "MidB");
         int64_t count = a.size() == 3 ? AsInt(a[2].value, "MidB") : static_cast<int64_t>(s.size());
         // Positions count from 1. A start past the end must be caught here, because substr throws
         // when its position exceeds the size; a count that is too long is merely cut by substr.
         if (start < 1 || count < 0 || start > static_cast<int64_t>(s.size())) return Value::string("");
         return Value::string(s.substr(static_cast<size_t>(start - 1), static_cast<size_t>(count)));
     }},
    {"mid", 2, 3, [](std::vector<Arg>& a) {
         const std::string& s = AsStr(a[0].value, "Mid");
         int64_t start = AsInt(a[1].value, "Mid");
         // Without a count the rest of the text is wanted; Chars cuts the large number down to
         // what is there.
         int64_t count = a.size() == 3 ? AsInt(a[2].value, "Mid") : INT32_MAX;
         if (start < 1) return Value::string("");
         return Value::string(Chars(s, start - 1, count));
     }},
    {"left", 2, 2, [](std::vector<Arg>& a) {
         return Value::string(Chars(AsStr(a[0].value, "Left"), 0, AsInt(a[1].value, "Left")));
     }},
    {"right", 2, 2, [](std::vector<Arg>& a) {
         const std::string& s = AsStr(a[0].value, "Right");
         int64_t n = static_cast<int64_t>(CharStarts(s).size()) - 1, count = AsInt(a[1].value, "Right");
         if (count <= 0) return Value::string("");
         // Right("hello", 2) starts at character 3 of 5. When more is asked for than there is, the
         // start is held at 0 and the whole text comes back.
         return Value::string(Chars(s, std::max<int64_t>(0, n - count), count));
     }},
    {"instr", 2, 3, [](std::vector<Arg>& a) {
         // InStr([start,] text, find): the character position, 0 when absent; case ignored.
         size_t k = a.size() == 3 ? 1 : 0;
         int64_t start = k ? AsInt(a[0].value, "InStr") : 1;
         const std::string& s = AsStr(a[k].value, "InStr");
         const std::string& find = AsStr(a[k + 1].value, "InStr");
         if (start < 1) return Value::integer(0);
         // The start is a character position and the search works on bytes, so it is converted
         // here and the result is converted back below. In "héllo", "l" is found at byte 3, with 2
         // characters before it, and the answer is 3.
         size_t from = ByteOfChar(s, static_cast<size_t>(start - 1));
         if (from == std::string::npos) return Value::integer(0);
         size_t pos = FindNoCase(s, find, from);
         if (pos == std::string::npos) return Value::integer(0);
         return Value::integer(static_cast<int32_t>(CharsBefore(s, pos) + 1));
     }},
    {"ascb", 1, 1, [](std::vector<Arg>& a) {
         const std::string& s = AsStr(a[0].value, "AscB");
         // Through unsigned char, so bytes from 128 up give 128 to 255 and not negative numbers.
         return Value::integer(s.empty() ? 0 : static_cast<unsigned char>(s[0]));
     }},
    {"asc", 1, 1, [](std::vector<Arg>& a) {
         return Value::integer(static_cast<int32_t>(CodePoint(AsStr(a[0].value, "Asc"))));
     }},
    {"chrb", 1, 1, [](std::vector<Arg>& a) {
         // The low eight bits count: ChrB(321) is the same as ChrB(65), "A". Chr, in contrast,
         // refuses a code out of range.
         return Value::string(std::string(1, static_cast<char>(AsInt(a[0].value, "ChrB") & 0xFF)));
     }},
    {"chr", 1, 1, [](std::vector<Arg>& a) {
         int32_t cp = AsInt(a[0].value, "Chr");
         // Utf8 makes no check of its own; a negative code would become a very large one when
         // cast.
         if (cp < 0 || cp > 0x10FFFF) throw RunError("Chr(" + std::to_string(cp) + "): not a character code");
         return Value::string(Utf8(static_cast<uint32_t>(cp)));
     }},
    {"uppercase", 1, 1, [](std::vector<Arg>& a) { return Value::string(Upper(AsStr(a[0].value, "Uppercase"))); }},
    {"lowercase", 1, 1, [](std::vector<Arg>& a) { return Value::string(Lower(AsStr(a[0].value, "Lowercase"))); }},
    {"trim", 1, 1, [](std::vector<Arg>& a) {
         const std::string& s = AsStr(a[0].value, "Trim");
         size_t b = 0, e = s.size();
         while (b < e && Blank(s[b])) ++b;
         while (e > b && Blank(s[e - 1])) --e;
         return Value::string(s.substr(b, e - b));
     }},
    {"ltrim", 1, 1, [](std::vector<Arg>& a) {
         const std::string& s = AsStr(a[0].value, "LTrim");
         size_t b = 0;
         while (b < s.size() && Blank(s[b])) ++b;
         return Value::string(s.substr(b));
     }},
    {"rtrim", 1, 1, [](std::vector<Arg>& a) {
         const std::string& s = AsStr(a[0].value, "RTrim");
         size_t e = s.size();
         while (e > 0 && Blank(s[e - 1])) --e;
         return Value::string(s.substr(0, e));
     }},
    {"replace", 3, 3, [](std::vector<Arg>& a) {
         return Value::string(ReplaceText(AsStr(a[0].value, "Replace"), AsStr(a[1].value, "Replace"),
                                          AsStr(a[2].value, "Replace"), false));
     }},
    {"replaceall", 3, 3, [](std::vector<Arg>& a) {
         return Value::string(ReplaceText(AsStr(a[0].value, "ReplaceAll"), AsStr(a[1].value, "ReplaceAll"),
                                          AsStr(a[2].value, "ReplaceAll"), true));
     }},
    {"val", 1, 1, [](std::vector<Arg>& a) { return Value::dbl(ValOf(AsStr(a[0].value, "Val"))); }},
    {"hex", 1, 1, [](std::vector<Arg>& a) {
         const Value& v = a[0].value;
         // Handled apart because AsInt would keep just the low 32 bits of an Int64.
         if (v.type == VType::Int64) {   // the 64-bit pattern
             char buf[24];
             std::snprintf(buf, sizeof buf, "%llX", static_cast<unsigned long long>(v.l));
             return Value::string(buf);
         }
         return Value::string(InBase(AsInt(v, "Hex"), 4));
     }},
    {"str", 1, 1, [](std::vector<Arg>& a) {
         const Value& v = a[0].value;
         // Booleans, Colors and Nil get through and print as Format writes them, while a String is
         // refused; CStr accepts a String and refuses Nil.
         if (v.type == VType::String || v.type == VType::Object || v.type == VType::Array)
             throw RunError("Str expects a number");
         return Value::string(Format(v));
     }},
    {"cstr", 1, 1, [](std::vector<Arg>& a) {
         const Value& v = a[0].value;
         if (v.type == VType::Object || v.type == VType::Array || v.type == VType::Nil)
             throw RunError(std::string("CStr cannot convert ") + TypeName(v.type));
         return Value::string(Format(v));
     }},
    {"format", 2, 2, [](std::vector<Arg>& a) {
         return Value::string(FormatNumber(AsNum(a[0].value, "Format"), AsStr(a[1].value, "Format")));
     }},
    {"abs", 1, 1, [](std::vector<Arg>& a) {
         const Value& v = a[0].value;
         // The positive counterpart of -2147483648 does not fit an Integer and std::abs would
         // overflow on it, so that one value comes back as a Double. Other Integers stay Integers.
         if (v.type == VType::Integer) return v.i == INT32_MIN ? Value::dbl(2147483648.0) : Value::integer(std::abs(v.i));
         return Value::dbl(std::fabs(AsNum(v, "Abs")));
     }},
    // Half away from zero, as REALbasic rounds.
    {"round", 1, 1, [](std::vector<Arg>& a) { return Math(a, "Round", [](double x) { return std::round(x); }); }},
    {"floor", 1, 1, [](std::vector<Arg>& a) { return Math(a, "Floor", [](double x) { return std::floor(x); }); }},
    {"ceil", 1, 1, [](std::vector<Arg>& a) { return Math(a, "Ceil", [](double x) { return std::ceil(x); }); }},
    {"sqrt", 1, 1, [](std::vector<Arg>& a) { return Math(a, "Sqrt", [](double x) { return std::sqrt(x); }); }},
    {"sin", 1, 1, [](std::vector<Arg>& a) { return Math(a, "Sin", [](double x) { return std::sin(x); }); }},
    {"cos", 1, 1, [](std::vector<Arg>& a) { return Math(a, "Cos", [](double x) { return std::cos(x); }); }},
    {"tan", 1, 1, [](std::vector<Arg>& a) { return Math(a, "Tan", [](double x) { return std::tan(x); }); }},
    {"atan", 1, 1, [](std::vector<Arg>& a) { return Math(a, "Atan", [](double x) { return std::atan(x); }); }},
    {"exp", 1, 1, [](std::vector<Arg>& a) { return Math(a, "Exp", [](double x) { return std::exp(x); }); }},
    {"log", 1, 1, [](std::vector<Arg>& a) { return Math(a, "Log", [](double x) { return std::log(x); }); }},
    {"atan2", 2, 2, [](std::vector<Arg>& a) {
         return Value::dbl(std::atan2(AsNum(a[0].value, "Atan2"), AsNum(a[1].value, "Atan2")));
     }},
    {"pow", 2, 2, [](std::vector<Arg>& a) {
         return Value::dbl(std::pow(AsNum(a[0].value, "Pow"), AsNum(a[1].value, "Pow")));
     }},
    {"min", 2, 64, [](std::vector<Arg>& a) {
         // The comparison is done in Doubles and the result is a Double, also when the arguments
         // are Integers.
         double m = AsNum(a[0].value, "Min");
         for (size_t k = 1; k < a.size(); ++k) m = std::min(m, AsNum(a[k].value, "Min"));
         return Value::dbl(m);
     }},
    {"max", 2, 64, [](std::vector<Arg>& a) {
         double m = AsNum(a[0].value, "Max");
         for (size_t k = 1; k < a.size(); ++k) m = std::max(m, AsNum(a[k].value, "Max"));
         return Value::dbl(m);
     }},
    {"split", 1, 2, [](std::vector<Arg>& a) { return SplitOf(a, true, "Split"); }},
    {"splitb", 1, 2, [](std::vector<Arg>& a) { return SplitOf(a, false, "SplitB"); }},
    {"countfields", 2, 2, [](std::vector<Arg>& a) { return CountOf(a, true, "CountFields"); }},
    {"countfieldsb", 2, 2, [](std::vector<Arg>& a) { return CountOf(a, false, "CountFieldsB"); }},
    {"nthfield", 3, 3, [](std::vector<Arg>& a) { return NthOf(a, true, "NthField"); }},
    {"nthfieldb", 3, 3, [](std::vector<Arg>& a) { return NthOf(a, false, "NthFieldB"); }},
    {"join", 1, 2, [](std::vector<Arg>& a) {
         const Value& v = a[0].value;
         // Checked up front so that the loop can read the s field of the items directly. An array
         // with more than one dimension is refused.
         if (v.type != VType::Array || v.a->elementType != "string" || v.a->bounds.size() != 1)
             throw RunError("Join expects an array of Strings");
         std::string sep = a.size() > 1 ? AsStr(a[1].value, "Join") : " ", out;
         for (size_t k = 0; k < v.a->items.size(); ++k) {
             // The separator counts from the second item on, just as it is written below. The test
             // comes before the append, so the result does not grow past the limit.
             if ((k ? sep.size() : 0) + v.a->items[k].s.size() + out.size() > kMaxStringBytes)
                 throw RunError("String too long: more than " + std::to_string(kMaxStringBytes) + " bytes");
             if (k) out += sep;
             out += v.a->items[k].s;
         }
         return Value::string(out);
     }},
    {"strcomp", 3, 3, [](std::vector<Arg>& a) {
         // Mode 0 compares bytes, mode 1 text without case.
         int32_t mode = AsInt(a[2].value, "StrComp");
         if (mode != 0 && mode != 1) throw RunError("StrComp mode " + std::to_string(mode) + " (0: bytes, 1: text)");
         std::string x = AsStr(a[0].value, "StrComp"), y = AsStr(a[1].value, "StrComp");
         int c = mode ? Lower(x).compare(Lower(y)) : x.compare(y);
         // Reduces the comparison to -1, 0 or 1, since compare promises just the sign of its
         // result.
         return Value::integer(c < 0 ? -1 : c > 0);
     }},
    {"instrb", 2, 3, [](std::vector<Arg>& a) {
         size_t k = a.size() == 3 ? 1 : 0;
         int64_t start = k ? AsInt(a[0].value, "InStrB") : 1;
         const std::string& s = AsStr(a[k].value, "InStrB");
         const std::string& find = AsStr(a[k + 1].value, "InStrB");
         // An empty search text is answered with 0, as in InStr; std::string::find would report a
         // match at the start position.
         if (find.empty() || start < 1 || start > static_cast<int64_t>(s.size())) return Value::integer(0);
         size_t pos = s.find(find, static_cast<size_t>(start - 1));
         return Value::integer(pos == std::string::npos ? 0 : static_cast<int32_t>(pos + 1));
     }},
    {"replaceb", 3, 3, [](std::vector<Arg>& a) {
         return Value::string(ReplaceBytes(AsStr(a[0].value, "ReplaceB"), AsStr(a[1].value, "ReplaceB"),
                                           AsStr(a[2].value, "ReplaceB"), false));
     }},
    {"replaceallb", 3, 3, [](std::vector<Arg>& a) {
         return Value::string(ReplaceBytes(AsStr(a[0].value, "ReplaceAllB"), AsStr(a[1].value, "ReplaceAllB"),
                                           AsStr(a[2].value, "ReplaceAllB"), true));
     }},
    {"leftb", 2, 2, [](std::vector<Arg>& a) {
         const std::string& s = AsStr(a[0].value, "LeftB");
         int32_t n = AsInt(a[1].value, "LeftB");
         return Value::string(n <= 0 ? "" : s.substr(0, static_cast<size_t>(n)));
     }},
    {"rightb", 2, 2, [](std::vector<Arg>& a) {
         const std::string& s = AsStr(a[0].value, "RightB");
         int32_t n = AsInt(a[1].value, "RightB");
         if (n <= 0) return Value::string("");
         // The size test comes first because the subtraction is unsigned and would wrap around if
         // n were larger than the text.
         return Value::string(static_cast<size_t>(n) >= s.size() ? s : s.substr(s.size() - static_cast<size_t>(n)));
     }},
    {"endofline", 0, 0, [](std::vector<Arg>&) { return Value::string("\n"); }},
    {"endofline.unix", 0, 0, [](std::vector<Arg>&) { return Value::string("\n"); }},
    {"endofline.windows", 0, 0, [](std::vector<Arg>&) { return Value::string("\r\n"); }},
    {"endofline.macintosh", 0, 0, [](std::vector<Arg>&) { return Value::string("\r"); }},
    {"isnumeric", 1, 1, [](std::vector<Arg>& a) {
         const Value& v = a[0].value;
         // A String counts when its whole text is a number; values of other types, Booleans among
         // them, give False.
         return Value::boolean(v.isNumber() || (v.type == VType::String && Numeric(v.s)));
     }},
    {"cdbl", 1, 1, [](std::vector<Arg>& a) {
         const Value& v = a[0].value;
         // A number is passed on as a Double and a String is read as Val reads it, so text without
         // a number gives 0 rather than an error.
         return Value::dbl(v.isNumber() ? v.number() : ValOf(AsStr(v, "CDbl")));
     }},
    {"oct", 1, 1, [](std::vector<Arg>& a) { return Value::string(InBase(AsInt(a[0].value, "Oct"), 3)); }},
    {"bin", 1, 1, [](std::vector<Arg>& a) { return Value::string(InBase(AsInt(a[0].value, "Bin"), 1)); }},
    {"array", 1, 100000, [](std::vector<Arg>& a) { return ArrayOf(a); }},
    {"rnd", 0, 0, [](std::vector<Arg>&) { return Value::dbl(std::generate_canonical<double, 53>(Generator())); }},
    {"bitwise.bitand", 2, 2, [](std::vector<Arg>& a) { return Value::integer(Bits(a[0].value, "BitAnd") & Bits(a[1].value, "BitAnd")); }},
    {"bitwise.bitor", 2, 2, [](std::vector<Arg>& a) { return Value::integer(Bits(a[0].value, "BitOr") | Bits(a[1].value, "BitOr")); }},
    {"bitwise.bitxor", 2, 2, [](std::vector<Arg>& a) { return Value::integer(Bits(a[0].value, "BitXor") ^ Bits(a[1].value, "BitXor")); }},
    {"bitwise.shiftleft", 2, 2, [](std::vector<Arg>& a) { return ShiftBy(a, true, "ShiftLeft"); }},
    {"bitwise.shiftright", 2, 2, [](std::vector<Arg>& a) { return ShiftBy(a, false, "ShiftRight"); }},
    {"bitwise.onescomplement", 1, 1, [](std::vector<Arg>& a) { return Value::integer(~Bits(a[0].value, "OnesComplement")); }},
    {"microseconds", 0, 0, [](std::vector<Arg>&) { return Value::dbl(std::floor(Seconds() * 1e6)); }},
    {"ticks", 0, 0, [](std::vector<Arg>&) { return Value::integer(static_cast<int32_t>(Seconds() * 60)); }},
};

}  // namespace

// An exact comparison, so the name must be in lower case already.
bool IsBuiltin(const std::string& name) {
    for (const Builtin& b : kBuiltins)
        if (name == b.name) return true;
    return false;
}

// Returns false, with *result untouched, when the name is not in the table, so a caller can go on
// to look elsewhere. A wrong number of arguments or a wrong type throws RunError instead.
bool CallBuiltin(const std::string& name, std::vector<Arg>& args, Value* result) {
    for (const Builtin& b : kBuiltins) {
        if (name != b.name) continue;
        if (args.size() < b.minArgs || args.size() > b.maxArgs) {
            // Used in the message when both limits are equal; otherwise the range is written, as
            // in "expected 2 to 3".
            size_t n = args.size() < b.minArgs ? b.minArgs : b.maxArgs;
            throw RunError(std::string("wrong number of arguments for ") + b.name + ": expected " +
                           (b.minArgs == b.maxArgs ? std::to_string(n)
                                                   : std::to_string(b.minArgs) + " to " + std::to_string(b.maxArgs)) +
                           ", got " + std::to_string(args.size()));
        }
        *result = b.fn(args);
        return true;
    }
    return false;
}

namespace {
// Written with capitals for use in suggestions and lowered for matching. A name added here needs a
// row in kBuiltins as well, because StringMethod does not look at what CallBuiltin returns.
const char* const kStringMethods[] = {"Len",      "LenB",      "Mid",     "MidB",       "Left",        "LeftB",
                                      "Right",    "RightB",    "InStr",   "InStrB",     "Asc",         "AscB",
                                      "Trim",     "LTrim",     "RTrim",   "Uppercase",  "Lowercase",   "Val",
                                      "CDbl",     "IsNumeric", "Split",   "SplitB",     "CountFields", "CountFieldsB",
                                      "NthField", "NthFieldB", "Replace", "ReplaceAll", "ReplaceB",    "ReplaceAllB"};
}

// s.Name(args) is Name(s, args); s.InStr([start,] find) is InStr([start,] s, find).
Value StringMethod(const Value& self, const std::string& name, std::vector<Arg>& args) {
    std::string m = Lower(name);
    bool known = false;
    for (const char* k : kStringMethods) known = known || m == Lower(k);
    // Tested before the call so that functions that make no sense on a String, such as Sqrt, are
    // reported as unknown members with a suggestion drawn from the String methods.
    if (!known)
        throw RunError(
            "unknown member " + name + " of String" +
            DidYouMean(name, std::vector<std::string>(std::begin(kStringMethods), std::end(kStringMethods))));
    Arg a;
    a.value = self;
    bool find = m == "instr" || m == "instrb";
    // The string normally goes first. For InStr with two arguments the first is the start, so the
    // string goes second: s.InStr(3, "x") becomes InStr(3, s, "x"). The caller's vector is
    // changed, and count errors include the string itself.
    args.insert(find && args.size() == 2 ? args.begin() + 1 : args.begin(), a);
    Value result;
    CallBuiltin(m, args, &result);
    return result;
}

// An array's library beyond Ubound, Append, Insert, Remove and IndexOf.
bool ArrayMethod(ArrayData& a, const std::string& m, std::vector<Arg>& args, Value* result) {
    // Run first in each branch, so nothing is changed when the call is wrong. Its test for one
    // dimension also guarantees that bounds[0], set at the end, is there.
    auto arity = [&](size_t n, const char* name) {
        if (args.size() != n)
            throw RunError(std::string("wrong number of arguments for ") + name + ": expected " + std::to_string(n) +
                           ", got " + std::to_string(args.size()));
        if (a.bounds.size() != 1) throw RunError(std::string(name) + " needs a one-dimensional array");
    };
    *result = Value::nil();
    if (m == "pop") {
        arity(0, "Pop");
        // Calling back() on an empty vector is undefined, so this case becomes a script error.
        if (a.items.empty()) throw RunError("Pop of an empty array");
        *result = std::move(a.items.back());
        a.items.pop_back();
    } else if (m == "sort") {
        // Numbers by value, Strings without case (as = and < compare them); stable.
        arity(0, "Sort");
        bool numbers = a.elementType == "integer" || a.elementType == "double";
        if (!numbers && a.elementType != "string")
            throw RunError("Sort sorts arrays of numbers or Strings, not of " + a.elementType);
        if (numbers) {
            std::stable_sort(a.items.begin(), a.items.end(), [](const Value& x, const Value& y) {
                // NaN compares false with everything, which would break the ordering that
                // stable_sort requires. Treating NaN as less than other numbers, and equal to
                // another NaN, restores it; NaNs end up first.
                return x.number() < y.number() || (std::isnan(y.number()) && !std::isnan(x.number()));
            });
        } else {
            // The lowered text is stored beside its value so that it is computed once per item,
            // not at each comparison. The values are moved out of the array and moved back in
            // sorted order below. "b", "A", "a" becomes "A", "a", "b".
            std::vector<std::pair<std::string, Value>> keyed;
            for (Value& v : a.items) keyed.emplace_back(Lower(v.s), std::move(v));
            std::stable_sort(keyed.begin(), keyed.end(),
                             [](const auto& x, const auto& y) { return x.first < y.first; });
            for (size_t k = 0; k < keyed.size(); ++k) a.items[k] = std::move(keyed[k].second);
        }
    } else if (m == "shuffle") {
        arity(0, "Shuffle");
        std::shuffle(a.items.begin(), a.items.end(), Generator());
    } else {
        // Not a method handled here. The array is unchanged, but *result has already been set to
        // Nil.
        return false;
    }
    // The bound is stored apart from the items and must follow their number: popping the last of
    // three items changes it from 2 to 1, and popping the only one gives -1.
    a.bounds[0] = static_cast<int32_t>(a.items.size()) - 1;
    return true;
}

// Names in their display spelling. The list also holds words without a row in kBuiltins, such as
// Dim, Select and Ubound, and a bare Bitwise, so being listed here does not mean that CallBuiltin
// knows the name.
std::vector<std::string> BuiltinNames() {
    static const char* const proper[] = {
        "RGB",    "Len",      "LenB",        "MidB",         "Mid",       "Left",       "Right",     "InStr",
        "AscB",   "Asc",      "ChrB",        "Chr",          "Uppercase", "Lowercase",  "Trim",      "LTrim",
        "RTrim",  "Replace",  "ReplaceAll",  "Val",          "Hex",       "Str",        "CStr",      "Format",
        "Abs",    "Round",    "Floor",       "Ceil",         "Sqrt",      "Sin",        "Cos",       "Tan",
        "Atan",   "Exp",      "Log",         "Atan2",        "Pow",       "Min",        "Max",       "Microseconds",
        "Ticks",  "Ubound",   "Print",       "Dim",          "Redim",     "Select",     "Return",    "Exit",
        "Split",  "SplitB",   "CountFields", "CountFieldsB", "NthField",  "NthFieldB",  "Join",      "StrComp",
        "InStrB", "ReplaceB", "ReplaceAllB", "LeftB",        "RightB",    "EndOfLine",  "IsNumeric", "CDbl",
        "Oct",    "Bin",      "Array",       "Rnd",          "Bitwise",   "Dictionary", "Date",      "Random"};
    return std::vector<std::string>(std::begin(proper), std::end(proper));
}

// ---- numbers as text

namespace {

// Rounds a run of decimal digits to its first n, half away from zero (the
// digit after decides); true when the carry ran off the front ("999" -> "100").
bool RoundDigits(std::string* digits, size_t n) {
    // Read before the resize cuts that digit off. When n reaches the end of the digits there is
    // nothing to round, and the resize pads with zeros.
    bool up = n < digits->size() && (*digits)[n] >= '5';
    digits->resize(n, '0');
    if (!up) return false;
    // The carry moves left through nines and stops at the first other digit: "1996" to three
    // digits becomes "199", then "200". The loop counts down with k-- > 0 because k is unsigned.
    for (size_t k = n; k-- > 0;) {
        if ((*digits)[k] != '9') {
            ++(*digits)[k];
            return false;
        }
        (*digits)[k] = '0';
    }
    // Reached when the digits were nines throughout. The run keeps its length n, so the caller has
    // to account for the lost power of ten from the return value.
    digits->insert(digits->begin(), '1');
    digits->pop_back();
    return true;
}

// |x| with `decimals` places, from the double's exact value: the whole part
// (at least "0") and exactly `decimals` fraction digits.
void Fixed(double x, int decimals, std::string* whole, std::string* frac) {
    x = std::fabs(x);
    int extra = decimals + 24;
    // The first call just measures, as the length varies widely with the value; the second writes
    // into a buffer of that size, with one more byte for the terminating zero.
    int n = std::snprintf(nullptr, 0, "%.*f", extra, x);
    std::string text(static_cast<size_t>(n) + 1, '\0');
    std::snprintf(&text[0], text.size(), "%.*f", extra, x);
    text.resize(static_cast<size_t>(n));
    size_t dot = text.find('.');
    // The point is removed so that rounding can carry from the fraction into the whole part: 1.96
    // to one place rounds "196" to "20", split again into "2" and "0".
    std::string w = text.substr(0, dot), digits = w + text.substr(dot + 1);
    if (RoundDigits(&digits, w.size() + static_cast<size_t>(decimals))) digits.insert(digits.begin(), '1');
    size_t wholeLen = digits.size() - static_cast<size_t>(decimals);
    *whole = digits.substr(0, wholeLen);
    *frac = digits.substr(wholeLen);
}

// |x| (finite, not 0) to n significant digits: the digits and the power of
// ten of the first.  A double's exact value has at most 767 of them; places
// beyond are zeros.
void Significant(double x, size_t n, std::string* digits, int* exponent) {
    // Twenty digits more than asked for are printed, so that RoundDigits decides on digits of the
    // value itself and not on ones that printf has already rounded at the same place.
    int precision = static_cast<int>(std::min<size_t>(n, 780)) + 20;
    std::string text(static_cast<size_t>(precision) + 32, '\0');
    int len = std::snprintf(&text[0], text.size(), "%.*e", precision, std::fabs(x));
    text.resize(static_cast<size_t>(len));
    size_t e = text.find('e');
    *exponent = std::atoi(text.c_str() + e + 1);
    // Joins the first digit with those after the point, skipping the point at index 1.
    std::string d = text.substr(0, 1) + text.substr(2, e - 2);
    // 9.996 to three digits carries to "100", which stands for 10.0, so the power of ten goes up
    // by one.
    if (RoundDigits(&d, std::min(n, d.size()))) ++*exponent;
    d.resize(n, '0');
    *digits = d;
}

// Drops the point along with the fraction when just zeros were left: "2" and "5000000" give "2.5",
// "2" and "0000000" give "2".
std::string TrimFraction(std::string whole, std::string frac) {
    while (!frac.empty() && frac.back() == '0') frac.pop_back();
    return frac.empty() ? whole : whole + "." + frac;
}

std::string ExponentText(int exponent) {
    char buf[16];
    // Two exponent digits at least: e-06, e+07, e+100.
    std::snprintf(buf, sizeof buf, "e%c%02d", exponent < 0 ? '-' : '+', std::abs(exponent));
    return buf;
}

}  // namespace

// Str's rule for a Double: seven decimal places below 1, seven significant
// digits from 1 up, scientific notation below 0.00001 and from 10,000,000;
// trailing zeros dropped, rounded half away from zero.
std::string StrDouble(double d) {
    if (std::isnan(d)) return "NaN";
    if (std::isinf(d)) return d > 0 ? "INF" : "-INF";
    if (d == 0) return std::signbit(d) ? "-0" : "0";
    std::string sign = d < 0 ? "-" : "", whole, frac;
    double a = std::fabs(d);
    // Seven decimal places here, so small numbers show fewer significant digits: 0.000123456
    // becomes "0.0001235".
    if (a >= 0.00001 && a < 1) {
        Fixed(a, 7, &whole, &frac);
        // Rounding can lift a number just below 1 to 1: 0.99999999 prints as "1".
        if (whole == "1") return sign + "1";
        return sign + TrimFraction(whole, frac);
    }
    std::string digits;
    int exponent = 0;
    Significant(a, 7, &digits, &exponent);
    // The exponent is tested after rounding: 9999999.6 rounds to 1 with exponent 7 and prints as
    // "1e+07", though the number itself is below ten million. 1234.5678 has exponent 3, so four
    // digits go before the point: "1234.568".
    if (a >= 1 && exponent < 7) {
        size_t w = static_cast<size_t>(exponent) + 1;
        return sign + TrimFraction(digits.substr(0, w), digits.substr(w));
    }
    return sign + TrimFraction(digits.substr(0, 1), digits.substr(1)) + ExponentText(exponent);
}

// ---- Format(number, pattern)
//
// pattern: up to three sections, positive;negative;zero.  A negative section
// shows the number without its sign (the section writes its own); the zero
// section is for a number that is exactly 0.  In a section:
//   #  a digit, shown when significant      0  a digit, always shown
//   .  the decimal point                    ,  (before the point) thousands separators
//   %  the number times 100, and a % sign   \x the character x as it is
//   +  the number's sign, + or -            -  a minus sign for a negative number only
//   e+00, E-0, ...  scientific notation: the exponent's digits, e+ showing
//      its sign always and e- only when negative
// + and - are signs at either end of the digits; between digit placeholders
// ("###-####") they are written as they are.  Any other character shows as
// written.  Without a sign placeholder a negative number gets a leading
// minus, unless every digit it shows is 0.  Rounding is half away from zero
// on the double's exact value.
namespace {

// One element of a pattern section. Tokens makes them and FormatNumber goes through them twice,
// first to count places and then to write.
struct Token {
    enum Kind { Text, Zero, Hash, Point, Group, Percent, Plus, Minus, Exponent } kind;
    char ch = 0;  // Text: the character; Exponent: e or E
    int expDigits = 0;  // Exponent: placeholders for the exponent
    bool expPlus = false;  // Exponent: e+ rather than e-
};

std::vector<Token> Tokens(const std::string& sec) {
    std::vector<Token> out;
    bool point = false, exponent = false;
    for (size_t i = 0; i < sec.size(); ++i) {
        char ch = sec[i];
        Token t{Token::Text, ch};
        // The character after the backslash is taken as text whatever it is. A backslash at the
        // very end has nothing to protect and shows as itself.
        if (ch == '\\' && i + 1 < sec.size()) {
            t.ch = sec[++i];
        } else if ((ch == '#' || ch == '0') && !exponent) {
            t.kind = ch == '0' ? Token::Zero : Token::Hash;
        } else if (ch == '.' && !point && !exponent) {
            t.kind = Token::Point;
            point = true;
        } else if (ch == ',' && !point && !exponent) {
            t.kind = Token::Group;
        } else if (ch == '%') {
            t.kind = Token::Percent;
        } else if (ch == '+' || ch == '-') {
            t.kind = ch == '+' ? Token::Plus : Token::Minus;
        } else if ((ch == 'e' || ch == 'E') && !exponent) {
            // An e starts an exponent just when a digit placeholder follows, with or without a
            // sign between; otherwise it is an ordinary letter.
            size_t j = i + 1;
            bool plus = false;
            if (j < sec.size() && (sec[j] == '+' || sec[j] == '-')) plus = sec[j++] == '+';
            size_t k = j;
            while (k < sec.size() && (sec[k] == '0' || sec[k] == '#')) ++k;
            if (k > j) {
                t.kind = Token::Exponent;
                t.expPlus = plus;
                // The zeros alone are counted, since they set the minimum number of exponent
                // digits; a # reserves no place.
                t.expDigits = static_cast<int>(
                    std::count(sec.begin() + static_cast<long>(j), sec.begin() + static_cast<long>(k), '0'));
                exponent = true;
                // Stops on the last character used, as the loop's own step moves past it. For
                // "e+00" starting at 0, k is 4 and i becomes 3.
                i = k - 1;
            }
        }
        out.push_back(t);
    }
    // A sign between two digit placeholders is text.
    auto digit = [](const Token& t) { return t.kind == Token::Zero || t.kind == Token::Hash; };
    auto first = std::find_if(out.begin(), out.end(), digit);
    auto last = std::find_if(out.rbegin(), out.rend(), digit);
    // last.base() is the position just after the last placeholder, so the loop covers the span
    // from the first to the last. Signs outside it keep their meaning, and the exponent's own sign
    // is already part of its token.
    if (first != out.end())
        for (auto it = first; it != last.base(); ++it)
            if (it->kind == Token::Plus || it->kind == Token::Minus) it->kind = Token::Text;
    return out;
}

std::vector<std::string> Sections(const std::string& pattern) {
    // Starts with one section, so even an empty pattern has a sections[0].
    std::vector<std::string> sections(1);
    for (size_t i = 0; i < pattern.size(); ++i) {
        if (pattern[i] == '\\' && i + 1 < pattern.size()) {
            // The backslash and its character are kept together for Tokens to resolve later; here
            // they just have to keep an escaped semicolon from splitting the pattern.
            sections.back() += pattern.substr(i++, 2);
        } else if (pattern[i] == ';') {
            sections.emplace_back();
        } else {
            sections.back() += pattern[i];
        }
    }
    return sections;
}

std::string Grouped(const std::string& whole) {
    std::string g;
    for (size_t i = 0; i < whole.size(); ++i) {
        // A comma goes where the number of digits still to come is a multiple of three, except at
        // the front: "1234567" gets one before the 2 and one before the 5.
        if (i && (whole.size() - i) % 3 == 0) g += ',';
        g += whole[i];
    }
    return g;
}

}  // namespace

std::string FormatNumber(double v, const std::string& pattern) {
    if (std::isnan(v)) return "NaN";
    if (std::isinf(v)) return v > 0 ? "INF" : "-INF";
    std::vector<std::string> sections = Sections(pattern);
    std::string sec = sections[0];
    bool ownSign = false;
    // A missing or empty second section leaves negatives to the first one, with the sign rules of
    // that section. The third section works the same way for zero.
    if (v < 0 && sections.size() > 1 && !sections[1].empty()) {
        sec = sections[1];
        ownSign = true;
    }
    if (v == 0 && sections.size() > 2 && !sections[2].empty()) sec = sections[2];
    std::vector<Token> tokens = Tokens(sec);

    int wholeSlots = 0, wholeZeros = 0, fracSlots = 0, fracZeros = 0, percent = 0;
    bool point = false, group = false, seenZero = false, signWritten = false;
    const Token* exponent = nullptr;
    for (const Token& t : tokens) {
        if (t.kind == Token::Percent) ++percent;
        else if (t.kind == Token::Point) point = true;
        else if (t.kind == Token::Group) group = true;
        else if (t.kind == Token::Plus || t.kind == Token::Minus) signWritten = true;
        else if (t.kind == Token::Exponent) exponent = &t;
        else if ((t.kind == Token::Zero || t.kind == Token::Hash) && !point) {
            ++wholeSlots;
            if (t.kind == Token::Zero) seenZero = true;
            // From the first 0 on, placeholders to the right are counted too, as a digit must show
            // in each of them: "#0##" asks for at least three whole digits.
            if (seenZero) ++wholeZeros;
        } else if (t.kind == Token::Zero || t.kind == Token::Hash) {
            ++fracSlots;
            // Remembers the place of the last 0 in the fraction: ".0#0" needs three decimals even
            // though the middle place is a #.
            if (t.kind == Token::Zero) fracZeros = fracSlots;
        }
    }
    // Limits how many decimals are computed. Placeholders beyond the limit find no digit and write
    // nothing.
    fracSlots = std::min(fracSlots, 340);
    fracZeros = std::min(fracZeros, fracSlots);
    double x = std::fabs(v);
    for (int k = 0; k < percent; ++k) x *= 100;
    // Multiplying by 100 can overflow a very large finite number, and the digit routines below
    // expect finite input.
    if (std::isinf(x)) return v > 0 ? "INF" : "-INF";

    std::string whole, frac;
    int power = 0;
    if (exponent) {
        // As many whole digits as the pattern has places for (at least one).
        size_t lead = static_cast<size_t>(std::max(wholeSlots, 1));
        std::string digits;
        // Significant does not take 0, so the zeros are supplied here and the power stays 0.
        if (x == 0) digits.assign(lead + static_cast<size_t>(fracSlots), '0');
        else Significant(x, lead + static_cast<size_t>(fracSlots), &digits, &power);
        // The power belongs to the first digit; with several whole digits the point moves right
        // and the exponent shrinks to match. 12345 in "##0.0e+00": four digits "1235", power 4 - 2
        // = 2, giving "123.5e+02".
        if (x != 0) power -= static_cast<int>(lead) - 1;
        whole = digits.substr(0, lead);
        frac = digits.substr(lead);
    } else {
        Fixed(x, fracSlots, &whole, &frac);
    }
    bool nonzero = (whole + frac).find_first_not_of('0') != std::string::npos;
    // A number that rounds to zero loses its sign: -0.001 in "0.00" shows "0.00" and not "-0.00".
    bool negative = v < 0 && nonzero;
    while (static_cast<int>(frac.size()) > fracZeros && frac.back() == '0') frac.pop_back();
    // Leading zeros go first and are then put back as far as the pattern's zeros require: 0.5
    // shows as ".5" in "#.##" and as "0.5" in "0.##". When there are just zeros, npos is cut down
    // to the size and the whole part becomes empty.
    whole.erase(0, std::min(whole.find_first_not_of('0'), whole.size()));
    if (static_cast<int>(whole.size()) < wholeZeros)
        whole.insert(0, static_cast<size_t>(wholeZeros) - whole.size(), '0');
    // Done after the padding so that padding zeros are grouped too: 5 in "0,000" shows as "0,005".
    if (group) whole = Grouped(whole);

    // Whole digits fill their places from the right; digits beyond the
    // places go to the first (all of them, when grouped).
    std::string out;
    int wholeAt = 0;
    size_t fracAt = 0;
    for (const Token& t : tokens) {
        switch (t.kind) {
            case Token::Text: out += t.ch; break;
            case Token::Percent: out += '%'; break;
            case Token::Group: break;
            case Token::Plus: out += negative ? '-' : '+'; break;
            case Token::Minus:
                if (negative) out += '-';
                break;
            case Token::Point:
                // The point goes when no decimals are left, so 5 in "0.##" shows as "5".
                if (!frac.empty()) out += '.';
                break;
            case Token::Zero:
            case Token::Hash:
                // Once the whole places are used up, a placeholder belongs to the fraction. fracAt
                // moves on even when no digit is left, since trailing ones may have been trimmed.
                if (wholeAt >= wholeSlots) {
                    if (fracAt < frac.size()) out += frac[fracAt];
                    ++fracAt;
                } else if (group) {
                    // The first place writes the whole grouped number and the others just count
                    // themselves off, because the commas no longer line up with single places.
                    if (wholeAt++ == 0) out += whole;
                } else {
                    // 1234 in "##": the first place has fromRight 1 and writes the surplus "12"
                    // and then "3", the second writes "4". With 7 in "###" the first two places
                    // lie beyond the number and write nothing.
                    int fromRight = wholeSlots - 1 - wholeAt++;
                    int len = static_cast<int>(whole.size());
                    if (fromRight == wholeSlots - 1 && len > wholeSlots)
                        out += whole.substr(0, static_cast<size_t>(len - wholeSlots));
                    if (fromRight < len) out += whole[static_cast<size_t>(len - 1 - fromRight)];
                }
                break;
            case Token::Exponent: {
                out += t.ch;
                // A negative power shows its minus with either form; e+ and e- differ for powers
                // from 0 up.
                if (power < 0) out += '-';
                else if (t.expPlus) out += '+';
                std::string e = std::to_string(std::abs(power));
                if (static_cast<int>(e.size()) < t.expDigits)
                    e.insert(0, static_cast<size_t>(t.expDigits) - e.size(), '0');
                out += e;
                break;
            }
        }
    }
    // Added in front of the complete text, so it stands before any literal text as well: -5 in
    // "$0" gives "-$5". A section chosen for negatives, or a sign placeholder, has taken care of
    // the sign already.
    if (negative && !ownSign && !signWritten) out = "-" + out;
    return out;
}

// Orders two texts by their folded characters, with the same folding as FindNoCase, and returns
// -1, 0 or 1. It decodes as it goes and stops at the first difference, without building lowered
// copies.
int CompareText(const std::string& a, const std::string& b) {
    size_t i = 0, j = 0, n, m;
    while (i < a.size() && j < b.size()) {
        const uint32_t x = FoldedChar(a, i, &n), y = FoldedChar(b, j, &m);
        if (x != y) return x < y ? -1 : 1;
        // The two positions advance separately, since characters that fold alike may have
        // different byte lengths.
        i += n;
        j += m;
    }
    // With no difference found, the text that still has characters is the greater: "ab" comes
    // before "abc".
    return i < a.size() ? 1 : j < b.size() ? -1 : 0;
}

}  // namespace rbs
