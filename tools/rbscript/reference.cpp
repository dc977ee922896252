/*
 * Turns reference markdown into entries and looks them up by title. ParseReference makes one pass
 * over the lines, with a current entry, an open fence and a pending paragraph as its state.
 * Headings open and close entries, and whatever follows is added to the current entry's text and
 * sorted into its other fields. FindEntries then searches the resulting vector and returns
 * pointers into it, so the vector must outlive them unchanged.
 */
#include "tools/rbscript/reference.h"

#include <sstream>

#include "tools/lang/script.h"

extern const std::string_view kReferenceMarkdown;

namespace rbs {

namespace {

// rfind starting at 0 can match only at position 0, so the rest of the line is not searched.
bool StartsWith(const std::string& s, const char* prefix) { return s.rfind(prefix, 0) == 0; }

bool IsDeclaration(const std::string& line) {
    for (const char* kind : {"class ", "property ", "method ", "extension ", "global "})
        if (StartsWith(line, (std::string("    ") + kind).c_str())) return true;
    return false;
}

// The first sentence of a paragraph: up to the first ". " (or its end), with
// the line breaks of the source joined.
std::string FirstSentence(const std::string& paragraph) {
    std::string joined;
    for (char c : paragraph) joined += c == '\n' ? ' ' : c;
    size_t end = joined.find(". ");
    // Keeps the period but not the space: "Turns it. Then" has end = 8 and yields the 9 characters
    // "Turns it.".
    if (end != std::string::npos) return joined.substr(0, end + 1);
    while (!joined.empty() && joined.back() == ' ') joined.pop_back();
    return joined;
}

}  // namespace

std::vector<ReferenceEntry> ParseReference(std::string_view markdown) {
    std::vector<ReferenceEntry> entries;
    std::vector<std::string> lines;
    std::istringstream in{std::string(markdown)};
    for (std::string line; std::getline(in, line);) lines.push_back(line);

    std::string family;
    ReferenceEntry* e = nullptr;
    std::string* block = nullptr;  // the fenced block being read, if any
    bool fenced = false, prose = false;
    std::string paragraph;
    // Only the first non-empty paragraph becomes the summary; later ones are just cleared.
    auto endParagraph = [&] {
        if (e && e->summary.empty() && !paragraph.empty()) e->summary = FirstSentence(paragraph);
        paragraph.clear();
    };
    for (const std::string& line : lines) {
        if (!fenced && StartsWith(line, "## ")) {
            endParagraph();
            family = line.substr(3);
            // Text between a family heading and its first entry belongs to no entry and is
            // dropped.
            e = nullptr;
            continue;
        }
        if (!fenced && StartsWith(line, "### ")) {
            endParagraph();
            entries.push_back({});
            // push_back may move the entries, so e is taken afresh each time. block cannot dangle
            // here, since it is null outside a fence.
            e = &entries.back();
            e->title = line.substr(4);
            e->family = family;
            e->text = line + "\n";
            prose = false;
            continue;
        }
        if (!e) continue;
        e->text += line + "\n";
        if (fenced) {
            if (line == "```") fenced = false, block = nullptr;
            else if (block) *block += line + "\n";
            continue;
        }
        if (StartsWith(line, "```")) {
            endParagraph();
            fenced = true;
            std::string kind = line.substr(3);
            // The first non-empty block of each kind is kept; other blocks reach only the entry's
            // text.
            block = kind == "rbscript" && e->example.empty() ? &e->example
                    : kind == "output" && e->output.empty()  ? &e->output
                                                             : nullptr;
            continue;
        }
        // Once prose has begun, an indented line such as "    method ..." counts as prose.
        if (IsDeclaration(line) && !prose) {
            e->declarations.push_back(line.substr(4));
            continue;
        }
        if (line.empty()) {
            endParagraph();
            continue;
        }
        prose = true;
        if (!StartsWith(line, "- ")) paragraph += (paragraph.empty() ? "" : "\n") + line;
        else endParagraph();
    }
    // The last paragraph may have no blank line after it.
    endParagraph();
    // Trailing blank lines belong to the gap before the next entry.
    for (ReferenceEntry& r : entries)
        while (r.text.size() >= 2 && r.text.compare(r.text.size() - 2, 2, "\n\n") == 0) r.text.pop_back();
    return entries;
}

std::string_view BuiltInReference() { return kReferenceMarkdown; }

std::vector<const ReferenceEntry*> FindEntries(const std::vector<ReferenceEntry>& entries, const std::string& name) {
    std::vector<const ReferenceEntry*> found;
    std::string want = Lower(name);
    for (const ReferenceEntry& e : entries) {
        std::string t = Lower(e.title);
        // The size check keeps the subtractions from wrapping. For "run", "picture.run" matches at
        // 8 with '.' at 7, while "rerun" fails on the dot.
        if (t == want || (t.size() > want.size() && t.compare(t.size() - want.size(), want.size(), want) == 0 &&
                          t[t.size() - want.size() - 1] == '.'))
            found.push_back(&e);
    }
    return found;
}

}  // namespace rbs
