/*
 * Turns declaration text into a Declaration and maps type names to Type values and back.
 * parseDeclaration drives a Scanner from left to right; the scanner's position is the state its
 * steps share, and a mismatch leaves through fail as a DeclarationError. Type names are resolved
 * by typeFromName as they are read, so an unknown type is taken for a class and is not an error.
 */
#include "testhost/declaration.h"

#include <cctype>

namespace th {

std::string lower(std::string s) {
    // tolower is undefined for negative values other than EOF, which a plain char above 127 can
    // be, hence the cast to unsigned char.
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

bool sameName(const std::string& a, const std::string& b) { return a.size() == b.size() && lower(a) == lower(b); }

const char* typeName(Type t) {
    switch (t) {
        case Type::Nil: return "nil";
        case Type::Integer: return "integer";
        case Type::Double: return "double";
        case Type::Boolean: return "boolean";
        case Type::Color: return "color";
        case Type::String: return "string";
        case Type::Picture: return "picture";
        case Type::MemoryBlock: return "memoryblock";
        case Type::Graphics: return "graphics";
        case Type::FolderItem: return "folderitem";
        case Type::Object: return "object";
    }
    return "?";
}

Type typeFromName(const std::string& name) {
    static const struct {
        const char* name;
        Type type;
    } kTypes[] = {
        {"integer", Type::Integer},         {"double", Type::Double},
        {"boolean", Type::Boolean},         {"color", Type::Color},
        {"string", Type::String},           {"picture", Type::Picture},
        {"memoryblock", Type::MemoryBlock}, {"graphics", Type::Graphics},
        {"folderitem", Type::FolderItem},
    };
    std::string l = lower(name);
    for (const auto& t : kTypes)
        if (l == t.name) return t.type;
    // Class names end here, and so do "object" and "nil", which have no row above; typeName's text
    // for Nil therefore does not map back to Nil.
    return Type::Object;
}

bool isPointerType(Type t) {
    return t == Type::String || t == Type::Picture || t == Type::MemoryBlock || t == Type::Graphics ||
           t == Type::FolderItem || t == Type::Object;
}

namespace {

// A tiny scanner over identifiers and the punctuation ( , ).
struct Scanner {
    // Held by reference, so the text has to outlive the scanner.
    const std::string& s;
    size_t i = 0;
    void skipSpace() {
        while (i < s.size() && std::isspace(static_cast<unsigned char>(s[i]))) ++i;
    }
    bool atEnd() {
        skipSpace();
        return i >= s.size();
    }
    bool take(char c) {
        skipSpace();
        if (i < s.size() && s[i] == c) {
            ++i;
            return true;
        }
        return false;
    }
    // At punctuation or the end of the text this returns an empty string and skips blanks only;
    // need turns that into an error. A dot belongs to a word, so "a.b" is one name.
    std::string word() {
        skipSpace();
        size_t start = i;
        while (i < s.size() && (std::isalnum(static_cast<unsigned char>(s[i])) || s[i] == '_' || s[i] == '.')) ++i;
        return s.substr(start, i - start);
    }
    std::string peekWord() {
        size_t save = i;
        std::string w = word();
        i = save;
        return w;
    }
    [[noreturn]] void fail(const std::string& what) {
        throw DeclarationError("bad declaration \"" + s + "\": " + what);
    }
    std::string need(const char* what) {
        std::string w = word();
        if (w.empty()) fail(std::string("expected ") + what);
        return w;
    }
    void needAs() {
        if (!sameName(word(), "as")) fail("expected 'as'");
    }
};

}  // namespace

// For "Sum(byref a as Integer) as Double" this yields the name Sum, one byref Integer parameter a
// and a Double result. Parentheses may be empty or absent, and without an "as" part the result
// stays Nil with an empty type name.
Declaration parseDeclaration(const std::string& text) {
    Scanner sc{text};
    Declaration d;
    d.name = sc.need("a name");
    if (sc.take('(')) {
        if (!sc.take(')')) {
            do {
                Param p;
                std::string w = sc.need("a parameter");
                // A leading byref or byval is taken as the modifier, so "byref as integer" fails:
                // "as" becomes the name and "integer" stands where 'as' is needed.
                if (sameName(w, "byref")) {
                    p.byref = true;
                    w = sc.need("a parameter name");
                } else if (sameName(w, "byval")) {
                    w = sc.need("a parameter name");
                }
                p.name = w;
                sc.needAs();
                p.typeName = sc.need("a type");
                p.type = typeFromName(p.typeName);
                d.params.push_back(p);
            } while (sc.take(','));
            if (!sc.take(')')) sc.fail("expected ')'");
        }
    }
    if (!sc.atEnd()) {
        sc.needAs();
        d.resultTypeName = sc.need("a result type");
        d.result = typeFromName(d.resultTypeName);
    }
    if (!sc.atEnd()) sc.fail("unexpected text at the end");
    return d;
}

}  // namespace th
