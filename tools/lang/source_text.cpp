// The text files the REALbasic IDE saves: lines may end with a bare CR;
// #tag lines frame modules, classes, methods and properties; notes and view
// blocks hold free text.  They are read as the script language they wrap,
// each line kept at its place so that messages name the right line.
#include <cctype>
#include <cstdlib>
#include <sstream>
#include <vector>

#include "tools/lang/script.h"

namespace rbs {

namespace {

std::string Trim(const std::string& s) {
    size_t a = s.find_first_not_of(" \t");
    if (a == std::string::npos) return "";
    size_t b = s.find_last_not_of(" \t");
    return s.substr(a, b - a + 1);
}

// "#tag Kind, A = x, B = \"y, z\"": the kind, and the attributes by lower-case name.
std::string TagKind(const std::string& line, std::vector<std::pair<std::string, std::string>>* attributes) {
    std::string rest = Trim(line.substr(4));
    size_t comma = rest.find(',');
    std::string kind = Lower(Trim(rest.substr(0, comma)));
    if (comma == std::string::npos) return kind;
    std::vector<std::string> parts;
    std::string part;
    bool quoted = false;
    for (size_t i = comma + 1; i < rest.size(); ++i) {
        char c = rest[i];
        if (c == '"') quoted = !quoted;
        if (c == ',' && !quoted) {
            parts.push_back(part);
            part.clear();
        } else {
            part += c;
        }
    }
    parts.push_back(part);
    for (const std::string& p : parts) {
        size_t eq = p.find('=');
        if (eq == std::string::npos) continue;
        attributes->emplace_back(Lower(Trim(p.substr(0, eq))), Trim(p.substr(eq + 1)));
    }
    return kind;
}

std::string Attribute(const std::vector<std::pair<std::string, std::string>>& attributes, const char* name) {
    for (auto& [k, v] : attributes)
        if (k == name) return v;
    return "";
}

// A constant's value as the IDE writes it, \"text" with \r, \n, \t, \\ and
// \xHH escapes, as an expression of the language.
std::string ConstantValue(const std::string& written, const std::string& type) {
    std::string v = written;
    if (v.size() >= 2 && v[0] == '\\' && v[1] == '"') v = v.substr(2);
    if (!v.empty() && v.back() == '"') v.pop_back();
    // A number, a colour or a Boolean stands as written; text (and a String
    // constant) as a String literal.
    std::string t = Lower(type);
    std::string lv = Lower(v);
    if (t != "string") {
        if (lv == "true" || lv == "false") return lv == "true" ? "True" : "False";
        char* end = nullptr;
        std::strtod(v.c_str(), &end);
        bool number = !v.empty() && end && *end == '\0';
        if (number || (v.size() > 2 && v[0] == '&' && std::isalpha(static_cast<unsigned char>(v[1])))) return v;
    }
    std::string out = "\"";
    auto code = [&out](int c) { out += "\" + Chr(" + std::to_string(c) + ") + \""; };
    for (size_t i = 0; i < v.size(); ++i) {
        char c = v[i];
        if (c == '\\' && i + 1 < v.size()) {
            char e = v[++i];
            if (e == 'r') code(13);
            else if (e == 'n') code(10);
            else if (e == 't') code(9);
            else if (e == 'x' && i + 2 < v.size() && std::isxdigit(static_cast<unsigned char>(v[i + 1])) &&
                     std::isxdigit(static_cast<unsigned char>(v[i + 2]))) {
                code(std::stoi(v.substr(i + 1, 2), nullptr, 16));
                i += 2;
            } else {
                out += e == '"' ? std::string("\"\"") : std::string(1, e);
            }
        } else {
            out += c == '"' ? std::string("\"\"") : std::string(1, c);
        }
    }
    return out + "\"";
}

}  // namespace

std::string IdeText(const std::string& source) {
    // Bare CR and CR LF endings as LF.
    std::string text;
    text.reserve(source.size());
    for (size_t i = 0; i < source.size(); ++i) {
        if (source[i] == '\r') {
            text += '\n';
            if (i + 1 < source.size() && source[i + 1] == '\n') ++i;
        } else {
            text += source[i];
        }
    }
    if (text.find("#tag") == std::string::npos && text.find("#Tag") == std::string::npos &&
        text.find("#TAG") == std::string::npos)
        return text;
    std::istringstream in(text);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    std::string skipUntil;  // inside a block of free text: the tag that ends it
    size_t constantLine = 0;  // inside a #tag Constant: its line, to hold the value
    std::string constantName, constantType, constantValue;
    for (size_t k = 0; k < lines.size(); ++k) {
        std::string t = Trim(lines[k]);
        bool tag = t.size() >= 4 && Lower(t.substr(0, 4)) == "#tag";
        if (!tag) {
            if (!skipUntil.empty() || constantLine) lines[k].clear();
            continue;
        }
        std::vector<std::pair<std::string, std::string>> attributes;
        std::string kind = TagKind(t, &attributes);
        lines[k].clear();
        if (!skipUntil.empty()) {
            if (kind == skipUntil) skipUntil.clear();
            continue;
        }
        if (kind == "note" || kind == "viewbehavior" || kind == "hook") {
            skipUntil = "end" + kind;
        } else if (kind == "constant") {
            constantLine = k + 1;
            constantName = Attribute(attributes, "name");
            constantType = Attribute(attributes, "type");
            constantValue = Attribute(attributes, "default");
        } else if (kind == "instance" && constantLine) {
            // A platform's own value: Linux's (or any platform's) replaces the default.
            std::string platform = Lower(Attribute(attributes, "platform"));
            if (platform == "linux" || platform == "any" || platform == "0")
                constantValue = Attribute(attributes, "definition");
        } else if (kind == "endconstant" && constantLine) {
            lines[constantLine - 1] = "Const " + constantName + " = " + ConstantValue(constantValue, constantType);
            constantLine = 0;
        } else if (kind == "enum") {
            std::string type = Attribute(attributes, "type");
            lines[k] = "Enum " + Attribute(attributes, "name") + (type.empty() ? "" : " As " + type);
        } else if (kind == "endenum") {
            lines[k] = "End Enum";
        }
    }
    std::string out;
    for (const std::string& l : lines) out += l + "\n";
    return out;
}

// Each line of a project file is Kind=Name;Path;ID;Container;...; the
// modules, classes and interfaces are the ones to load.
std::vector<std::string> ProjectFiles(const std::string& project) {
    std::vector<std::string> files;
    std::istringstream in(IdeText(project));
    for (std::string line; std::getline(in, line);) {
        size_t eq = line.find('=');
        if (eq == std::string::npos) continue;
        std::string kind = Lower(Trim(line.substr(0, eq)));
        if (kind != "module" && kind != "class" && kind != "interface") continue;
        std::vector<std::string> fields;
        std::istringstream parts(line.substr(eq + 1));
        for (std::string f; std::getline(parts, f, ';');) fields.push_back(Trim(f));
        if (fields.size() >= 2 && !fields[1].empty()) files.push_back(fields[1]);
    }
    return files;
}

}  // namespace rbs
