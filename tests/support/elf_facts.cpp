#include "tests/support/elf_facts.h"

#include <elf.h>

#include <fstream>
#include <iterator>

namespace {

template <class Ehdr, class Shdr, class Sym, class Dyn>
void Read(const std::vector<char>& f, ElfFacts* facts) {
    const Ehdr* eh = reinterpret_cast<const Ehdr*>(f.data());
    facts->sharedObject = eh->e_type == ET_DYN;
    facts->machine = eh->e_machine;
    if (eh->e_shoff + size_t(eh->e_shnum) * sizeof(Shdr) > f.size()) return;
    const Shdr* sections = reinterpret_cast<const Shdr*>(f.data() + eh->e_shoff);
    for (int i = 0; i < eh->e_shnum; ++i) {
        const Shdr& s = sections[i];
        const char* strings = f.data() + sections[s.sh_link].sh_offset;
        if (s.sh_type == SHT_DYNSYM) {
            const Sym* syms = reinterpret_cast<const Sym*>(f.data() + s.sh_offset);
            for (size_t k = 0; k < s.sh_size / sizeof(Sym); ++k)
                if (syms[k].st_shndx != SHN_UNDEF && (syms[k].st_info >> 4) != STB_LOCAL && syms[k].st_name)
                    facts->exports.push_back(strings + syms[k].st_name);
        } else if (s.sh_type == SHT_DYNAMIC) {
            const Dyn* dyn = reinterpret_cast<const Dyn*>(f.data() + s.sh_offset);
            for (size_t k = 0; k < s.sh_size / sizeof(Dyn) && dyn[k].d_tag != DT_NULL; ++k)
                if (dyn[k].d_tag == DT_NEEDED) facts->needed.push_back(strings + dyn[k].d_un.d_val);
        }
    }
}

}  // namespace

ElfFacts ReadElfFacts(const std::string& path) {
    ElfFacts facts;
    std::ifstream in(path, std::ios::binary);
    std::vector<char> f((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (f.size() < sizeof(Elf64_Ehdr) || std::string(f.data(), 4) != "\x7F" "ELF") return facts;
    facts.readable = true;
    facts.is32Bit = f[EI_CLASS] == ELFCLASS32;
    if (facts.is32Bit) Read<Elf32_Ehdr, Elf32_Shdr, Elf32_Sym, Elf32_Dyn>(f, &facts);
    else Read<Elf64_Ehdr, Elf64_Shdr, Elf64_Sym, Elf64_Dyn>(f, &facts);
    return facts;
}
