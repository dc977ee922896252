// What a shared object says of itself: its class, machine, the names it
// exports, the names it imports and the libraries and symbol versions it needs.
#pragma once

#include <string>
#include <vector>

// An undefined dynamic symbol: what the library asks the system for.
struct ElfImport {
    std::string name;
    std::string version;  // the version node it is bound to; empty when none
    bool weak = false;  // the library loads without it
};

// A version node of .gnu.version_r: a library and one of its versions.
struct ElfVersionNeed {
    std::string file;
    std::string version;
};

struct ElfFacts {
    bool readable = false;
    bool sharedObject = false;
    bool is32Bit = false;
    unsigned machine = 0;
    std::vector<std::string> exports;  // defined, global dynamic symbols
    std::vector<std::string> needed;  // DT_NEEDED entries
    std::vector<ElfImport> imports;  // in the order of the dynamic symbol table
    std::vector<ElfVersionNeed> versionNeeds;
};

ElfFacts ReadElfFacts(const std::string& path);

// "name@VERSION", "name" when unversioned, with " (weak)" after a weak one.
std::string ImportText(const ElfImport& import);
