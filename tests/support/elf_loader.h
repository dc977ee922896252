// A shared object as a dynamic loader reads it: through its program headers
// and dynamic table only, addresses turned into file offsets through the
// load segments, no section header consulted (a stripped library may carry
// none that matter, and an old loader reads none).
#pragma once

#include <stdint.h>

#include <string>
#include <utility>
#include <vector>

struct ElfNote {
    std::string owner;
    uint32_t type = 0;
};

struct ElfLoaderView {
    bool readable = false;
    std::vector<std::pair<int64_t, uint64_t>> dynamic;  // tag, value, in table order
    bool hasStackHeader = false;  // PT_GNU_STACK present
    bool executableStack = false;
    std::vector<uint32_t> segmentTypes;  // every program header's p_type
    std::vector<ElfNote> notes;  // of every PT_NOTE segment
    std::vector<std::string> ifuncSymbols;  // STT_GNU_IFUNC, defined or not
    std::vector<std::string> uniqueSymbols;  // STB_GNU_UNIQUE
    std::vector<uint32_t> relocationTypes;  // of DT_REL(A) and DT_JMPREL, each type once

    bool has(int64_t tag) const;
    uint64_t value(int64_t tag) const;  // 0 when absent
    // Looks a name up as the loaders of glibc 2.3 do: the SysV hash of the
    // name picks a bucket of DT_HASH, whose chain is walked through the
    // symbol table comparing names.  True when a defined symbol of that
    // name is found; its value goes to *address.
    bool lookUpSysv(const std::string& name, uint64_t* address) const;

    // The file and what the loader needs of it for a lookup.
    std::vector<char> file;
    bool is32Bit = false;
    // File offset of a virtual address inside a load segment; -1 outside.
    int64_t offsetOf(uint64_t address, uint64_t bytes) const;
    std::vector<std::pair<uint64_t, std::pair<uint64_t, uint64_t>>> loads;  // vaddr, (offset, filesz)
};

ElfLoaderView ReadElfLoaderView(const std::string& path);

// The SysV ELF hash of a name, as the gABI defines it.
uint32_t SysvHash(const char* name);
