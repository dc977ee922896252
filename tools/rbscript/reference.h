// The reference (docs/reference.md) read into entries: what `--help NAME`
// prints, the one-line summaries under the gallery's figures, and what the
// reference tests check against the registered vocabulary.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace rbs {

struct ReferenceEntry {
    std::string title;  // "Picture.Rotate90KRV", "PictureSepiaKRV.Run", "NewGrayPaletteKRV"
    std::string family;  // the "## " heading it sits under
    std::vector<std::string> declarations;  // lines as `rbscript --list` prints them
    std::string summary;  // the first sentence of its description
    std::string example, output;  // the rbscript block and what it prints
    std::string text;  // the whole entry, heading included
};

// Entries in document order.  An entry is a "### " heading, its indented
// declarations, prose, then a ```rbscript block and an ```output block.
std::vector<ReferenceEntry> ParseReference(std::string_view markdown);

// The reference as it was when the runner was built.
std::string_view BuiltInReference();

// Entries whose title is `name`, or whose title ends in "." + `name`, in any
// letter case: "Run" finds every class's Run.
std::vector<const ReferenceEntry*> FindEntries(const std::vector<ReferenceEntry>& entries, const std::string& name);

}  // namespace rbs
