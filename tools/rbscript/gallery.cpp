#include "tools/rbscript/gallery.h"

#include <sys/stat.h>

#include <cerrno>
#include <fstream>
#include <sstream>

namespace rbs {

namespace {

std::string Escape(const std::string& s) {
    std::string out;
    for (char c : s) {
        switch (c) {
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            case '"': out += "&quot;"; break;
            default: out += c;
        }
    }
    return out;
}

bool Blank(const std::string& line) { return line.find_first_not_of(" \t\r") == std::string::npos; }

// mkdir -p
bool MakeDirs(const std::string& path) {
    for (size_t at = 1; at <= path.size(); ++at) {
        if (at != path.size() && path[at] != '/') continue;
        std::string part = path.substr(0, at);
        if (mkdir(part.c_str(), 0755) != 0 && errno != EEXIST) return false;
    }
    return true;
}

}  // namespace

void Gallery::beginScript(const std::string& stem, const std::string& source) {
    Script s;
    s.stem = stem;
    s.source = source;
    std::istringstream in(source);
    for (std::string line; std::getline(in, line);) s.lines.push_back(line);
    scripts_.push_back(std::move(s));
    MakeDirs(scriptDir(stem));
}

void Gallery::saved(const std::string& path, int line) {
    Script& s = scripts_.back();
    Shot shot;
    std::string prefix = dir_ + "/";
    shot.file = path.compare(0, prefix.size(), prefix) == 0 ? path.substr(prefix.size()) : path;
    // The code of a shot: its paragraph, from the blank line above down to the save.
    int last = std::min<int>(line, static_cast<int>(s.lines.size()));
    int first = last;
    while (first > 1 && !Blank(s.lines[first - 2])) --first;
    for (int l = first; l <= last; ++l) shot.code += s.lines[l - 1] + "\n";
    s.shots.push_back(std::move(shot));
}

void Gallery::endScript(const std::string& error) { scripts_.back().error = error; }

std::string Gallery::write() const {
    if (!MakeDirs(dir_)) return "";
    std::string page = dir_ + "/index.html";
    std::ofstream out(page);
    if (!out) return "";
    out << "<!doctype html>\n<html><head><meta charset=\"utf-8\"><title>Picture plugin gallery</title>\n"
           "<style>body{font-family:sans-serif;margin:2em}figure{display:inline-block;margin:1em;"
           "vertical-align:top}img{max-width:480px;border:1px solid #ccc;image-rendering:pixelated}"
           "pre{background:#f4f4f4;padding:.6em}.error{color:#b00}</style></head><body>\n"
           "<h1>Picture plugin gallery</h1>\n";
    for (const Script& s : scripts_) {
        out << "<section id=\"" << Escape(s.stem) << "\"><h2>" << Escape(s.stem) << ".rbs</h2>\n";
        if (!s.error.empty()) out << "<p class=\"error\">" << Escape(s.error) << "</p>\n";
        for (const Shot& shot : s.shots)
            out << "<figure><img src=\"" << Escape(shot.file) << "\" alt=\"" << Escape(shot.file)
                << "\"><figcaption><pre>" << Escape(shot.code) << "</pre></figcaption></figure>\n";
        out << "<details><summary>Source of " << Escape(s.stem) << ".rbs</summary><pre>" << Escape(s.source)
            << "</pre></details></section>\n";
    }
    out << "</body></html>\n";
    return out ? page : "";
}

namespace {
void Methods(std::ostringstream& out, const char* kind, const std::string& owner,
             const std::vector<th::MethodInfo>& methods) {
    for (const th::MethodInfo& m : methods)
        out << kind << " " << (owner.empty() ? "" : owner + ".") << m.declarationText
            << (m.assignable() ? " (assignable)" : "") << "\n";
}
}  // namespace

std::string ListVocabulary(const th::Host& host) {
    using What = th::Host::Registration::What;
    std::ostringstream out;
    for (const th::Host::Registration& r : host.registrations()) {
        if (r.what == What::Class) {
            const th::ClassInfo& c = host.classes()[r.index];
            out << "class " << c.name << "\n";
            for (const th::PropertyInfo& p : c.properties)
                out << "property " << c.name << "." << p.name << " as " << p.typeName << "\n";
            Methods(out, "method", c.name, c.methods);
        } else if (r.what == What::Extension) {
            const th::ExtensionInfo& e = host.extensions()[r.index];
            Methods(out, "extension", e.className, e.methods);
        } else {
            Methods(out, "global", "", {host.globals()[r.index]});
        }
    }
    return out.str();
}

}  // namespace rbs
