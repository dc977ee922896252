// The demo gallery page, and the vocabulary listing.
#pragma once

#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "testhost/testhost.h"

namespace rbs {

// Collects, per script, every picture it saved with the statements that made
// it, and writes one HTML page: each result beside the pictures it was made
// from at 1:1, magnified crops where 1:1 hides the change, the statements and
// what they printed under them with a line from the reference, then the
// script's whole source.  Script pictures go to DIR/<script name>/.
class Gallery {
public:
    explicit Gallery(std::string dir) : dir_(std::move(dir)) {}
    std::string scriptDir(const std::string& stem) const { return dir_ + "/" + stem; }
    // What the page says the scripts ran on.
    void setInputName(std::string name) { inputName_ = std::move(name); }
    void beginScript(const std::string& stem, const std::string& source);
    // A picture file on the page and what it is called there ("input", a
    // parameter's name, "result x4").
    struct Image {
        std::string label, path;
    };
    // How a saved picture was made: the files of the pictures the call worked
    // on (none when no plugin call made it), the call and its one-line
    // description, and crops of inputs and result shown magnified.
    struct Making {
        std::vector<Image> inputs;
        std::string call, note;
        std::vector<Image> crops;
    };
    // A picture SavePicture wrote at `line`.
    void saved(const std::string& path, int line, const Making& making = {});
    // Text the script printed from the statement at `line`; it stands under
    // the figure whose statements hold that line.
    void printed(int line, const std::string& text);
    void endScript(const std::string& error);
    // Writes DIR/index.html; returns its path, or "" when it cannot.
    std::string write() const;

private:
    struct Shot {
        std::string file;  // relative to the page
        std::vector<Image> inputs, crops;  // paths relative to the page
        std::string heading;  // the comments above the statements
        std::string code;  // the statements since the blank line or the save above
        std::string call, note;
        int first = 0, last = 0;  // the lines of those statements
    };
    struct Script {
        std::string stem, source, error;
        std::vector<std::string> lines;
        std::vector<Shot> shots;
        std::vector<std::pair<int, std::string>> prints;  // line, text, in the order printed
        int lastSave = 0;
    };
    std::string relative(const std::string& path) const;
    void writeShot(std::ostream& out, const Shot& shot, const std::string& printed) const;
    std::string dir_, inputName_;
    std::vector<Script> scripts_;
};

// Every registered name: `class`, `property`, `method`, `extension`, `global`.
std::string ListVocabulary(const th::Host& host);

}  // namespace rbs
