/*
 * Gathers what a run of scripts reports and turns it into one static HTML page. beginScript opens
 * a record, saved and printed add to the newest record, endScript stores its error text, and write
 * renders the records in the order they were begun. The newest record is scripts_.back(), so a
 * script has to be begun before saved or endScript is called. Apart from making directories,
 * nothing touches the disk until write. ListVocabulary stands apart from the page: it prints the
 * host's registrations as plain text, one line per name.
 */
#include "tools/rbscript/gallery.h"

#include <sys/stat.h>

#include <cctype>
#include <cerrno>
#include <fstream>
#include <sstream>

namespace rbs {

namespace {

// Goes through the bytes once, so the ampersand of an entity it has just added is not escaped
// again, and multi-byte UTF-8 passes through unchanged. A single quote is left as it is, so
// attributes built from the result have to stand in double quotes.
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
    // The byte is taken as unsigned because isalnum needs a non-negative value and c >> 4 must
    // stay within the 16 digits. A '#', byte 0x23, comes out as %23.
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

// A carriage return counts as blank, so a file with CRLF line ends still has blank lines to
// separate its statements.
bool Blank(const std::string& line) { return line.find_first_not_of(" \t\r") == std::string::npos; }

// mkdir -p
bool MakeDirs(const std::string& path) {
    // Starting at 1 keeps the leading '/' of an absolute path from being taken as an empty name.
    // For "a/b" the prefixes made are "a" and then "a/b"; one that exists already is passed over,
    // and an empty path succeeds without doing anything.
    for (size_t at = 1; at <= path.size(); ++at) {
        if (at != path.size() && path[at] != '/') continue;
        std::string part = path.substr(0, at);
        if (mkdir(part.c_str(), 0755) != 0 && errno != EEXIST) return false;
    }
    return true;
}

// Reference text on the page: `name` becomes code.
std::string NoteHtml(const std::string& s) {
    // Escaping has to come first: done afterwards it would turn the added code tags into visible
    // text. Escape leaves backticks alone, so they can still be found here.
    std::string out, escaped = Escape(s);
    bool code = false;
    for (char c : escaped) {
        if (c != '`') out += c;
        else out += (code = !code) ? "<code>" : "</code>";
    }
    // An odd number of backticks leaves the element open; closing it here keeps the rest of the
    // page out of it.
    return code ? out + "</code>" : out;
}

// The mark has to be the first thing on the line, so a statement with a comment behind it still
// counts as code.
bool Comment(const std::string& line) {
    size_t at = line.find_first_not_of(" \t");
    return at != std::string::npos && (line.compare(at, 2, "//") == 0 || line[at] == '\'');
}

// Needs a line for which Comment is true, since it relies on finding a mark. "  // Blur it" and "'
// Blur it" both give "Blur it".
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
    // getline drops the line ends, and line n of the script is lines[n - 1], which the index
    // arithmetic in saved relies on.
    for (std::string line; std::getline(in, line);) s.lines.push_back(line);
    scripts_.push_back(std::move(s));
    MakeDirs(scriptDir(stem));
}

// The slash belongs to the prefix, so with dir_ "out" the path "out/demo/a.png" becomes
// "demo/a.png" while "out2/a.png" is left whole. A path outside the directory is returned
// unchanged.
std::string Gallery::relative(const std::string& path) const {
    std::string prefix = dir_ + "/";
    return path.compare(0, prefix.size(), prefix) == 0 ? path.substr(prefix.size()) : path;
}

void Gallery::saved(const std::string& path, int line, const Making& making) {
    Script& s = scripts_.back();
    Shot shot;
    shot.file = relative(path);
    for (const Image& i : making.inputs) shot.inputs.push_back({i.label, relative(i.path)});
    for (const Image& i : making.crops) shot.crops.push_back({i.label, relative(i.path)});
    shot.call = making.call;
    shot.note = making.note;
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
    shot.first = first;
    shot.last = last;
    // A loop can save from an earlier line after a later one; taking the maximum keeps the
    // boundary from moving back.
    s.lastSave = std::max(s.lastSave, last);
    s.shots.push_back(std::move(shot));
}

void Gallery::printed(int line, const std::string& text) {
    if (scripts_.empty() || text.empty()) return;
    auto& prints = scripts_.back().prints;
    // Text printed repeatedly from one line, as in a loop, grows a single entry as long as no
    // other line prints in between.
    if (!prints.empty() && prints.back().first == line) prints.back().second += text;
    else prints.push_back({line, text});
}

void Gallery::endScript(const std::string& error) { scripts_.back().error = error; }

namespace {
// The link and the image share one address, so a click opens the picture itself.
void ImageLink(std::ostream& out, const std::string& label, const std::string& file) {
    // The file's name as a URL path: '#', '%' or '?' in it would end the path.
    std::string f = Escape(UrlPath(file));
    out << "<a href=\"" << f << "\">" << Escape(label) << "<img src=\"" << f << "\" alt=\"" << Escape(label)
        << "\"></a>";
}

void Printed(std::ostream& out, const std::string& text) {
    if (!text.empty()) out << "<pre class=\"output\">" << Escape(text) << "</pre>";
}
}  // namespace

// A shot without inputs becomes a plain block and returns early; one with inputs becomes a figure
// that carries its call, with the result placed after the pictures it was made from.
void Gallery::writeShot(std::ostream& out, const Shot& shot, const std::string& printed) const {
    std::string heading = shot.heading.empty() ? "" : "<h3>" + Escape(shot.heading) + "</h3>";
    if (shot.inputs.empty()) {
        // Not made from another picture by a plugin call: the picture alone.
        out << "<div class=\"single\">" << heading << "<div class=\"images\">";
        ImageLink(out, shot.file, shot.file);
        out << "</div><pre>" << Escape(shot.code) << "</pre>";
        Printed(out, printed);
        out << "</div>\n";
        return;
    }
    out << "<figure data-call=\"" << Escape(shot.call) << "\">" << heading << "<div class=\"images\">";
    for (const Image& i : shot.inputs) ImageLink(out, i.label, i.path);
    ImageLink(out, "result", shot.file);
    out << "</div>";
    if (!shot.crops.empty()) {
        out << "<div class=\"images crops\">";
        for (const Image& i : shot.crops) ImageLink(out, i.label, i.path);
        out << "</div>";
    }
    out << "<figcaption><pre>" << Escape(shot.code) << "</pre>";
    Printed(out, printed);
    if (!shot.note.empty())
        out << "<p class=\"note\"><code>" << Escape(shot.call) << "</code>: " << NoteHtml(shot.note) << "</p>";
    out << "</figcaption></figure>\n";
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
           ".images img{display:block;border:1px solid #ccc;image-rendering:pixelated}.crops{margin-top:8px}"
           "h3{margin:.2em 0;font-size:1em}pre{background:#f4f4f4;padding:.6em;overflow-x:auto}"
           "pre.output{background:#eef4ee}"
           ".note{color:#333;margin:.3em 0}.error{color:#b00}</style></head><body>\n"
           "<h1>Picture plugin gallery</h1>\n";
    if (!inputName_.empty()) out << "<p>Every script runs on " << Escape(inputName_) << ".</p>\n";
    out << "<nav>";
    // These targets have to match the section ids written below, so both are the escaped stem.
    for (const Script& s : scripts_) out << "<a href=\"#" << Escape(s.stem) << "\">" << Escape(s.stem) << "</a>";
    out << "</nav>\n";
    for (const Script& s : scripts_) {
        out << "<section id=\"" << Escape(s.stem) << "\"><h2>" << Escape(s.stem) << ".rbs</h2>\n";
        if (!s.error.empty()) out << "<p class=\"error\">" << Escape(s.error) << "</p>\n";
        // Each print goes under the figure whose statements hold its line;
        // the rest stands between the figures, where its line falls.
        std::vector<std::string> beside(s.shots.size()), between(s.shots.size() + 1);
        for (const auto& [line, text] : s.prints) {
            size_t at = 0;
            while (at < s.shots.size() && s.shots[at].last < line) ++at;
            if (at < s.shots.size() && s.shots[at].first <= line) beside[at] += text;
            else between[at] += text;
        }
        // Runs one step past the last shot to write what was printed after it.
        for (size_t i = 0; i <= s.shots.size(); ++i) {
            if (!between[i].empty()) {
                out << "<div class=\"printed\"><h3>Printed</h3>";
                Printed(out, between[i]);
                out << "</div>\n";
            }
            if (i < s.shots.size()) writeShot(out, s.shots[i], beside[i]);
        }
        out << "<details><summary>Source of " << Escape(s.stem) << ".rbs</summary><pre>" << Escape(s.source)
            << "</pre></details></section>\n";
    }
    out << "</body></html>\n";
    // A stream keeps its error state, so this one test also catches a failure met in an earlier
    // write.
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
        // Registrations are followed in their own order, and r.index counts within the list of its
        // kind: classes, extensions or globals.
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
            // A single global is wrapped in a one-element list so that it shares the formatting in
            // Methods; the empty owner leaves out the prefix and its dot.
            Methods(out, "global", "", {host.globals()[r.index]});
        }
    }
    return out.str();
}

}  // namespace rbs
