// What a shared object says of itself: its class, machine, the names it
// exports and the libraries it needs.
#pragma once

#include <string>
#include <vector>

struct ElfFacts {
    bool readable = false;
    bool sharedObject = false;
    bool is32Bit = false;
    unsigned machine = 0;
    std::vector<std::string> exports;   // defined, global dynamic symbols
    std::vector<std::string> needed;    // DT_NEEDED entries
};

ElfFacts ReadElfFacts(const std::string& path);
