// The demo gallery page, and the vocabulary listing.
#pragma once

#include <string>
#include <vector>

#include "testhost/testhost.h"

namespace rbs {

// Collects, per script, every picture it saved with the lines that made it,
// and writes one HTML page: each picture beside its REALbasic code, then the
// script's whole source.  Script pictures go to DIR/<script name>/.
class Gallery {
public:
    explicit Gallery(std::string dir) : dir_(std::move(dir)) {}
    std::string scriptDir(const std::string& stem) const { return dir_ + "/" + stem; }
    void beginScript(const std::string& stem, const std::string& source);
    void saved(const std::string& path, int line);
    void endScript(const std::string& error);
    // Writes DIR/index.html; returns its path, or "" when it cannot.
    std::string write() const;

private:
    struct Shot {
        std::string file;   // relative to the page
        std::string code;   // the paragraph of the script that ends with the save
    };
    struct Script {
        std::string stem, source, error;
        std::vector<std::string> lines;
        std::vector<Shot> shots;
    };
    std::string dir_;
    std::vector<Script> scripts_;
};

// Every registered name: `class`, `property`, `method`, `extension`, `global`.
std::string ListVocabulary(const th::Host& host);

}  // namespace rbs
