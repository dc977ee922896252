#include "tools/rbscript/gallery.h"

#include <sys/stat.h>

#include <cctype>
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

// A relative file name as a URL path: every byte but the unreserved ones
// and '/' percent-escaped, so names holding '#', '%' or '?' still load.
std::string UrlPath(const std::string& name) {
    static const char kHex[] = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : name) {
        if (std::isalnum(c) || c == '-' || c == '_' || c == '.' || c == '~' || c == '/') {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += kHex[c >> 4];
            out += kHex[c & 15];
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

// Reference text on the page: `name` becomes code.
std::string NoteHtml(const std::string& s) {
    std::string out, escaped = Escape(s);
    bool code = false;
    for (char c : escaped) {
        if (c != '`') out += c;
        else out += (code = !code) ? "<code>" : "</code>";
    }
    return code ? out + "</code>" : out;
}

bool Comment(const std::string& line) {
    size_t at = line.find_first_not_of(" \t");
    return at != std::string::npos && (line.compare(at, 2, "//") == 0 || line[at] == '\'');
}

std::string CommentText(const std::string& line) {
    size_t at = line.find_first_not_of(" \t");
    at += line[at] == '\'' ? 1 : 2;
    while (at < line.size() && line[at] == ' ') ++at;
    return line.substr(at);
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

std::string Gallery::relative(const std::string& path) const {
    std::string prefix = dir_ + "/";
    return path.compare(0, prefix.size(), prefix) == 0 ? path.substr(prefix.size()) : path;
}

void Gallery::saved(const std::string& path, int line, const std::string& input, const std::string& call,
                    const std::string& note) {
    Script& s = scripts_.back();
    Shot shot;
    shot.file = relative(path);
    shot.input = input.empty() ? "" : relative(input);
    shot.call = call;
    shot.note = note;
    // The statements of a shot: from the blank line above, or the line after
    // the save before it, down to its own save.  Comments become its heading.
    int last = std::min<int>(line, static_cast<int>(s.lines.size()));
    int first = last;
    while (first > 1 && first - 1 > s.lastSave && !Blank(s.lines[first - 2])) --first;
    for (int l = first; l <= last; ++l) {
        const std::string& text = s.lines[l - 1];
        if (Comment(text)) shot.heading += (shot.heading.empty() ? "" : " ") + CommentText(text);
        else shot.code += text + "\n";
    }
    s.lastSave = std::max(s.lastSave, last);
    s.shots.push_back(std::move(shot));
}

void Gallery::endScript(const std::string& error, const std::string& printed) {
    scripts_.back().error = error;
    scripts_.back().printed = printed;
}

std::string Gallery::write() const {
    if (!MakeDirs(dir_)) return "";
    std::string page = dir_ + "/index.html";
    std::ofstream out(page);
    if (!out) return "";
    out << "<!doctype html>\n<html><head><meta charset=\"utf-8\"><title>Picture plugin gallery</title>\n"
           "<style>body{font-family:sans-serif;margin:2em}nav a{margin-right:1em}"
           "figure,.single{margin:1.5em 0;padding-bottom:1em;border-bottom:1px solid #ddd}"
           ".images{overflow-x:auto;white-space:nowrap}.images a{display:inline-block;vertical-align:top;"
           "margin-right:12px;text-decoration:none;color:#555;font-size:small}"
           ".images img{display:block;border:1px solid #ccc;image-rendering:pixelated}"
           "h3{margin:.2em 0;font-size:1em}pre{background:#f4f4f4;padding:.6em;overflow-x:auto}"
           ".note{color:#333;margin:.3em 0}.error{color:#b00}</style></head><body>\n"
           "<h1>Picture plugin gallery</h1>\n";
    if (!inputName_.empty()) out << "<p>Every script runs on " << Escape(inputName_) << ".</p>\n";
    out << "<nav>";
    for (const Script& s : scripts_) out << "<a href=\"#" << Escape(s.stem) << "\">" << Escape(s.stem) << "</a>";
    out << "</nav>\n";
    for (const Script& s : scripts_) {
        out << "<section id=\"" << Escape(s.stem) << "\"><h2>" << Escape(s.stem) << ".rbs</h2>\n";
        if (!s.error.empty()) out << "<p class=\"error\">" << Escape(s.error) << "</p>\n";
        for (const Shot& shot : s.shots) {
            std::string file = Escape(shot.file), url = Escape(UrlPath(shot.file)), input = Escape(UrlPath(shot.input));
            if (shot.input.empty()) {
                // Not made by a plugin call: the picture alone.
                out << "<div class=\"single\">" << (shot.heading.empty() ? "" : "<h3>" + Escape(shot.heading) + "</h3>")
                    << "<div class=\"images\"><a href=\"" << url << "\">" << file << "<img src=\"" << url
                    << "\" alt=\"" << file << "\"></a></div><pre>" << Escape(shot.code) << "</pre></div>\n";
                continue;
            }
            out << "<figure data-call=\"" << Escape(shot.call) << "\">"
                << (shot.heading.empty() ? "" : "<h3>" + Escape(shot.heading) + "</h3>") << "<div class=\"images\">"
                << "<a href=\"" << input << "\">input<img src=\"" << input << "\" alt=\"input\"></a>"
                << "<a href=\"" << url << "\">result<img src=\"" << url << "\" alt=\"" << file << "\"></a></div>"
                << "<figcaption><pre>" << Escape(shot.code) << "</pre>";
            if (!shot.note.empty())
                out << "<p class=\"note\"><code>" << Escape(shot.call) << "</code>: " << NoteHtml(shot.note) << "</p>";
            out << "</figcaption></figure>\n";
        }
        if (!s.printed.empty()) out << "<h3>Printed</h3><pre class=\"output\">" << Escape(s.printed) << "</pre>\n";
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
