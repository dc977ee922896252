// The language's own functions, value printing, and "did you mean".
#include <sys/time.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "tools/lang/script.h"

namespace rbs {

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
    if (std::isnan(d)) return "NaN";
    if (std::isinf(d)) return d > 0 ? "INF" : "-INF";
    if (d == 0) return std::signbit(d) ? "-0" : "0";
    char buf[48];
    for (int precision = 1; precision <= 17; ++precision) {
        std::snprintf(buf, sizeof buf, "%.*e", precision - 1, d);
        if (std::strtod(buf, nullptr) == d) break;
    }
    // buf is [-]D[.DDD]e(+|-)XX
    std::string text = buf;
    bool negative = text[0] == '-';
    size_t e = text.find('e');
    std::string mantissa = text.substr(negative ? 1 : 0, e - (negative ? 1 : 0));
    int exponent = std::atoi(text.c_str() + e + 1);
    std::string digits;
    for (char ch : mantissa) if (ch != '.') digits += ch;
    while (digits.size() > 1 && digits.back() == '0') digits.pop_back();

    std::string expForm = digits.substr(0, 1);
    if (digits.size() > 1) expForm += "." + digits.substr(1);
    char expText[16];
    std::snprintf(expText, sizeof expText, "e%c%02d", exponent < 0 ? '-' : '+', std::abs(exponent));
    expForm += expText;

    std::string plain;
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
    return sign + (plain.size() <= expForm.size() ? plain : expForm);
}

std::string Format(const Value& v) {
    switch (v.type) {
        case VType::Nil: return "Nil";
        case VType::Integer: return std::to_string(v.i);
        case VType::Double: return FormatDouble(v.d);
        case VType::Boolean: return v.b ? "True" : "False";
        case VType::Color: {
            char buf[16];
            std::snprintf(buf, sizeof buf, "&c%06X", v.c);
            return buf;
        }
        case VType::String: return v.s;
        case VType::Object: return v.o->describe();
        case VType::Array: return "Array";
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
    std::vector<std::vector<size_t>> d(n + 1, std::vector<size_t>(m + 1));
    for (size_t i = 0; i <= n; ++i) d[i][0] = i;
    for (size_t j = 0; j <= m; ++j) d[0][j] = j;
    for (size_t i = 1; i <= n; ++i)
        for (size_t j = 1; j <= m; ++j) {
            size_t cost = x[i - 1] == y[j - 1] ? 0 : 1;
            d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + cost});
            if (i > 1 && j > 1 && x[i - 1] == y[j - 2] && x[i - 2] == y[j - 1])
                d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
        }
    return d[n][m];
}
}  // namespace

std::string DidYouMean(const std::string& name, const std::vector<std::string>& candidates) {
    if (name.size() > 64) return "";
    if (name.size() <= 2) return "";
    size_t limit = name.size() <= 4 ? 1 : name.size() <= 8 ? 2 : 3;
    std::string best, lowerBest;
    size_t bestDistance = limit + 1;
    bool unique = false;
    for (const std::string& c : candidates) {
        if (c.empty() || c.size() > 64) continue;
        // The plugins' names end in KRV: a name written without it is one edit away.
        size_t dist = Lower(c) == Lower(name) + "krv" ? 1 : Distance(name, c);
        if (dist == 0) continue;
        if (dist < bestDistance) {
            bestDistance = dist;
            best = c;
            lowerBest = Lower(c);
            unique = true;
        } else if (dist == bestDistance && Lower(c) != lowerBest) {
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

Value Coerce(const Value& v, const std::string& t) {
    auto mismatch = [&]() -> RunError {
        return RunError(std::string("type mismatch: expected ") + t + ", got " + TypeName(v.type));
    };
    if (t == "integer") {
        if (v.type == VType::Integer) return v;
        if (v.type == VType::Int64) return Value::integer(static_cast<int32_t>(static_cast<uint32_t>(v.l)));
        if (v.type == VType::Double) {
            // Toward zero, as REALbasic converts; out of range saturates
            // rather than being undefined behaviour.
            if (std::isnan(v.d)) return Value::integer(0);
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
    return v;
}

namespace {

int32_t AsInt(const Value& v, const char* what) {
    if (v.type == VType::Integer) return v.i;
    if (v.isNumber()) return Coerce(v, "integer").i;
    throw RunError(std::string(what) + " expects a number, got " + TypeName(v.type));
}
double AsNum(const Value& v, const char* what) {
    if (!v.isNumber()) throw RunError(std::string(what) + " expects a number, got " + TypeName(v.type));
    return v.number();
}
const std::string& AsStr(const Value& v, const char* what) {
    if (v.type != VType::String) throw RunError(std::string(what) + " expects a String, got " + TypeName(v.type));
    return v.s;
}

// ---- text as characters: UTF-8, where a byte that starts no valid sequence
// counts as one character.
size_t CharLength(const std::string& s, size_t i) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    size_t n = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 1;
    if (i + n > s.size()) return 1;
    for (size_t k = 1; k < n; ++k)
        if ((static_cast<unsigned char>(s[i + k]) >> 6) != 2) return 1;
    return n;
}
// Byte offsets of each character, and the end.
std::vector<size_t> CharStarts(const std::string& s) {
    std::vector<size_t> out;
    for (size_t i = 0; i < s.size(); i += CharLength(s, i)) out.push_back(i);
    out.push_back(s.size());
    return out;
}
// Characters [first, first + count) (0-based, clamped).
std::string Chars(const std::string& s, int64_t first, int64_t count) {
    std::vector<size_t> at = CharStarts(s);
    int64_t n = static_cast<int64_t>(at.size()) - 1;
    if (first < 0) { count += first; first = 0; }
    if (count <= 0 || first >= n) return "";
    int64_t last = std::min(n, first + count);
    return s.substr(at[static_cast<size_t>(first)], at[static_cast<size_t>(last)] - at[static_cast<size_t>(first)]);
}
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
uint32_t CodePoint(const std::string& s) {
    if (s.empty()) return 0;
    size_t n = CharLength(s, 0);
    unsigned char c = static_cast<unsigned char>(s[0]);
    if (n == 1) return c;
    uint32_t cp = c & (0xFF >> (n + 1));
    for (size_t k = 1; k < n; ++k) cp = cp << 6 | (static_cast<unsigned char>(s[k]) & 0x3F);
    return cp;
}
std::string Upper(std::string s) {
    for (char& ch : s) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    return s;
}
// Byte offset of find in s at or after byte `from`, ignoring case; npos when absent.
size_t FindNoCase(const std::string& s, const std::string& find, size_t from) {
    if (find.empty() || from > s.size()) return std::string::npos;
    return Lower(s).find(Lower(find), from);
}
std::string ReplaceText(const std::string& s, const std::string& find, const std::string& with, bool all) {
    if (find.empty()) return s;
    std::string out;
    size_t from = 0;
    for (;;) {
        size_t at = FindNoCase(s, find, from);
        if (at == std::string::npos) break;
        if (out.size() + (at - from) + with.size() > kMaxStringBytes)
            throw RunError("String too long: more than " + std::to_string(kMaxStringBytes) + " bytes");
        out += s.substr(from, at - from) + with;
        from = at + find.size();
        if (!all) break;
    }
    return out + s.substr(from);
}
bool Blank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// Val: the number at the start of the text (blanks skipped), 0 when none;
// &h, &o and &b prefixes read as in literals.
double ValOf(const std::string& s) {
    size_t i = 0;
    while (i < s.size() && Blank(s[i])) ++i;
    if (i + 1 < s.size() && s[i] == '&') {
        char k = static_cast<char>(std::tolower(static_cast<unsigned char>(s[i + 1])));
        int base = k == 'h' ? 16 : k == 'o' ? 8 : k == 'b' ? 2 : 0;
        if (base) {
            uint64_t v = 0;
            for (size_t j = i + 2; j < s.size(); ++j) {
                int dgt = std::isxdigit(static_cast<unsigned char>(s[j]))
                              ? (std::isdigit(static_cast<unsigned char>(s[j])) ? s[j] - '0'
                                                                                 : std::tolower(s[j]) - 'a' + 10)
                              : 99;
                if (dgt >= base) break;
                v = (v * static_cast<uint64_t>(base) + static_cast<uint64_t>(dgt)) & 0xFFFFFFFFull;
            }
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
    if (j == digitsStart || (j == digitsStart + 1 && s[digitsStart] == '.')) return 0;
    if (j < s.size() && (s[j] == 'e' || s[j] == 'E')) {
        size_t k = j + 1;
        if (k < s.size() && (s[k] == '+' || s[k] == '-')) ++k;
        if (k < s.size() && std::isdigit(static_cast<unsigned char>(s[k]))) {
            j = k;
            while (j < s.size() && std::isdigit(static_cast<unsigned char>(s[j]))) ++j;
        }
    }
    return std::strtod(s.substr(i, j - i).c_str(), nullptr);
}

double Seconds() {
    using clock = std::chrono::steady_clock;
    static const clock::time_point start = clock::now();
    return std::chrono::duration<double>(clock::now() - start).count();
}

using BuiltinFn = Value (*)(std::vector<Arg>&);
struct Builtin {
    const char* name;   // lower case
    size_t minArgs, maxArgs;
    BuiltinFn fn;
};

int Channel(const Value& v) {
    int32_t x = AsInt(v, "RGB");
    return x < 0 ? 0 : x > 255 ? 255 : x;
}

Value Math(std::vector<Arg>& a, const char* name, double (*f)(double)) { return Value::dbl(f(AsNum(a[0].value, name))); }

const Builtin kBuiltins[] = {
    {"rgb", 3, 3, [](std::vector<Arg>& a) {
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
         if (start < 1 || count < 0 || start > static_cast<int64_t>(s.size())) return Value::string("");
         return Value::string(s.substr(static_cast<size_t>(start - 1), static_cast<size_t>(count)));
     }},
    {"mid", 2, 3, [](std::vector<Arg>& a) {
         const std::string& s = AsStr(a[0].value, "Mid");
         int64_t start = AsInt(a[1].value, "Mid");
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
         return Value::string(Chars(s, std::max<int64_t>(0, n - count), count));
     }},
    {"instr", 2, 3, [](std::vector<Arg>& a) {
         // InStr([start,] text, find): the character position, 0 when absent; case ignored.
         size_t k = a.size() == 3 ? 1 : 0;
         int64_t start = k ? AsInt(a[0].value, "InStr") : 1;
         const std::string& s = AsStr(a[k].value, "InStr");
         const std::string& find = AsStr(a[k + 1].value, "InStr");
         std::vector<size_t> at = CharStarts(s);
         if (start < 1 || start > static_cast<int64_t>(at.size()) - 1) return Value::integer(0);
         size_t pos = FindNoCase(s, find, at[static_cast<size_t>(start - 1)]);
         if (pos == std::string::npos) return Value::integer(0);
         return Value::integer(static_cast<int32_t>(std::lower_bound(at.begin(), at.end(), pos) - at.begin() + 1));
     }},
    {"ascb", 1, 1, [](std::vector<Arg>& a) {
         const std::string& s = AsStr(a[0].value, "AscB");
         return Value::integer(s.empty() ? 0 : static_cast<unsigned char>(s[0]));
     }},
    {"asc", 1, 1, [](std::vector<Arg>& a) {
         return Value::integer(static_cast<int32_t>(CodePoint(AsStr(a[0].value, "Asc"))));
     }},
    {"chrb", 1, 1, [](std::vector<Arg>& a) {
         return Value::string(std::string(1, static_cast<char>(AsInt(a[0].value, "ChrB") & 0xFF)));
     }},
    {"chr", 1, 1, [](std::vector<Arg>& a) {
         int32_t cp = AsInt(a[0].value, "Chr");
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
         char buf[24];
         const Value& v = a[0].value;
         if (v.type == VType::Int64)   // the 64-bit pattern
             std::snprintf(buf, sizeof buf, "%llX", static_cast<unsigned long long>(v.l));
         else
             std::snprintf(buf, sizeof buf, "%X", static_cast<uint32_t>(AsInt(v, "Hex")));
         return Value::string(buf);
     }},
    {"str", 1, 1, [](std::vector<Arg>& a) {
         const Value& v = a[0].value;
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
         double m = AsNum(a[0].value, "Min");
         for (size_t k = 1; k < a.size(); ++k) m = std::min(m, AsNum(a[k].value, "Min"));
         return Value::dbl(m);
     }},
    {"max", 2, 64, [](std::vector<Arg>& a) {
         double m = AsNum(a[0].value, "Max");
         for (size_t k = 1; k < a.size(); ++k) m = std::max(m, AsNum(a[k].value, "Max"));
         return Value::dbl(m);
     }},
    {"microseconds", 0, 0, [](std::vector<Arg>&) { return Value::dbl(std::floor(Seconds() * 1e6)); }},
    {"ticks", 0, 0, [](std::vector<Arg>&) { return Value::integer(static_cast<int32_t>(Seconds() * 60)); }},
};

}  // namespace

bool CallBuiltin(const std::string& name, std::vector<Arg>& args, Value* result) {
    for (const Builtin& b : kBuiltins) {
        if (name != b.name) continue;
        if (args.size() < b.minArgs || args.size() > b.maxArgs) {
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

std::vector<std::string> BuiltinNames() {
    static const char* const proper[] = {
        "RGB", "Len", "LenB", "MidB", "Mid", "Left", "Right", "InStr", "AscB", "Asc", "ChrB", "Chr", "Uppercase",
        "Lowercase", "Trim", "LTrim", "RTrim", "Replace", "ReplaceAll", "Val", "Hex", "Str", "CStr", "Format",
        "Abs", "Round", "Floor", "Ceil", "Sqrt", "Sin", "Cos", "Tan", "Atan", "Exp", "Log", "Atan2", "Pow",
        "Min", "Max", "Microseconds", "Ticks", "Ubound", "Print", "Dim", "Redim", "Select", "Return", "Exit"};
    return std::vector<std::string>(std::begin(proper), std::end(proper));
}

// ---- Format(number, pattern)
//
// pattern: up to three sections, positive;negative;zero.  In a section, # is a
// digit shown when significant, 0 a digit always shown, . the decimal point,
// , (in the whole part) groups thousands, % multiplies by 100 and shows, \x
// shows x, and any other character shows as written.
std::string FormatNumber(double v, const std::string& pattern) {
    std::vector<std::string> sections(1);
    for (size_t i = 0; i < pattern.size(); ++i) {
        if (pattern[i] == '\\' && i + 1 < pattern.size()) {
            sections.back() += pattern.substr(i, 2);
            ++i;
        } else if (pattern[i] == ';') {
            sections.emplace_back();
        } else {
            sections.back() += pattern[i];
        }
    }
    std::string sec = sections[0];
    bool ownSign = false;
    if (v < 0 && sections.size() > 1 && !sections[1].empty()) { sec = sections[1]; ownSign = true; }
    if (v == 0 && sections.size() > 2) sec = sections[2];
    if (std::isnan(v)) return "NaN";
    if (std::isinf(v)) return v > 0 ? "INF" : "-INF";

    // Read the section's number pattern.
    int wholeZeros = 0, fracSlots = 0, fracZeros = 0, percent = 0;
    bool point = false, group = false, seenZero = false;
    for (size_t i = 0; i < sec.size(); ++i) {
        char ch = sec[i];
        if (ch == '\\') { ++i; continue; }
        if (ch == '%') ++percent;
        else if (ch == '.' && !point) point = true;
        else if (ch == ',' && !point) group = true;
        else if (ch == '#' || ch == '0') {
            if (!point) {
                if (ch == '0') seenZero = true;
                if (seenZero) ++wholeZeros;
            } else {
                ++fracSlots;
                if (ch == '0') fracZeros = fracSlots;
            }
        }
    }
    double x = std::fabs(v);
    for (int k = 0; k < percent; ++k) x *= 100;
    if (fracSlots > 15) fracSlots = 15;
    if (fracZeros > fracSlots) fracZeros = fracSlots;
    char buf[400];
    if (x >= 1e300) x = 1e300;
    std::snprintf(buf, sizeof buf, "%.*f", fracSlots, x);
    std::string digits = buf, whole = digits, frac;
    size_t dot = digits.find('.');
    if (dot != std::string::npos) { whole = digits.substr(0, dot); frac = digits.substr(dot + 1); }
    bool nonzero = digits.find_first_of("123456789") != std::string::npos;
    while (static_cast<int>(frac.size()) > fracZeros && !frac.empty() && frac.back() == '0') frac.pop_back();
    if (whole == "0") whole.clear();
    while (static_cast<int>(whole.size()) < wholeZeros) whole = "0" + whole;
    if (group && whole.size() > 3) {
        std::string g;
        for (size_t i = 0; i < whole.size(); ++i) {
            if (i && (whole.size() - i) % 3 == 0) g += ',';
            g += whole[i];
        }
        whole = g;
    }
    // Lay the digits into the pattern: the whole part at its first slot, the
    // point and fraction where written, literal text in place.
    std::string out;
    bool wholeDone = false, inFrac = false;
    int fracAt = 0;
    for (size_t i = 0; i < sec.size(); ++i) {
        char ch = sec[i];
        if (ch == '\\') {
            if (i + 1 < sec.size()) out += sec[++i];
            continue;
        }
        if (!inFrac && (ch == '#' || ch == '0' || ch == ',')) {
            if (!wholeDone) { out += whole; wholeDone = true; }
            continue;
        }
        if (!inFrac && ch == '.') {
            if (!wholeDone) { out += whole; wholeDone = true; }
            inFrac = true;
            if (!frac.empty()) out += '.';
            continue;
        }
        if (inFrac && (ch == '#' || ch == '0')) {
            if (fracAt < static_cast<int>(frac.size())) out += frac[static_cast<size_t>(fracAt)];
            ++fracAt;
            continue;
        }
        out += ch;
    }
    if (v < 0 && !ownSign && nonzero) out = "-" + out;
    return out;
}

}  // namespace rbs
