// The demo gallery page, and the vocabulary listing.
#pragma once

#include <string>
#include <vector>

#include "testhost/testhost.h"

namespace rbs {

// Collects, per script, every picture it saved with the statements that made
// it, and writes one HTML page: each result beside its input at 1:1, the
// statements under them with a line from the reference, then what the script
// printed and its whole source.  Script pictures go to DIR/<script name>/.
class Gallery {
public:
    explicit Gallery(std::string dir) : dir_(std::move(dir)) {}
    std::string scriptDir(const std::string& stem) const { return dir_ + "/" + stem; }
    // What the page says the scripts ran on.
    void setInputName(std::string name) { inputName_ = std::move(name); }
    void beginScript(const std::string& stem, const std::string& source);
    // A picture SavePicture wrote at `line`: `input` is the file of the
    // picture it was made from ("" when no plugin call made it), `call` the
    // call that made it and `note` that call's one-line description.
    void saved(const std::string& path, int line, const std::string& input = "", const std::string& call = "",
               const std::string& note = "");
    void endScript(const std::string& error, const std::string& printed = "");
    // Writes DIR/index.html; returns its path, or "" when it cannot.
    std::string write() const;

private:
    struct Shot {
        std::string file, input;   // relative to the page
        std::string heading;       // the comments above the statements
        std::string code;          // the statements since the blank line or the save above
        std::string call, note;
    };
    struct Script {
        std::string stem, source, error, printed;
        std::vector<std::string> lines;
        std::vector<Shot> shots;
        int lastSave = 0;
    };
    std::string relative(const std::string& path) const;
    std::string dir_, inputName_;
    std::vector<Script> scripts_;
};

// Every registered name: `class`, `property`, `method`, `extension`, `global`.
std::string ListVocabulary(const th::Host& host);

}  // namespace rbs
