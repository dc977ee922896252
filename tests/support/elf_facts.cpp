/*
 * Loads an ELF file whole into memory and collects what its section headers lead to: defined and
 * needed names, libraries and symbol versions. ReadElfFacts checks the size and magic, then the
 * class byte picks the 32-bit or 64-bit structures for one shared template, Read. Read first walks
 * the sections, gathering exports and libraries and remembering where the symbol and version
 * tables are. It then maps version indexes to names, and lists the imports last because they look
 * their versions up in that map.
 */
#include "tests/support/elf_facts.h"

#include <elf.h>

#include <fstream>
#include <iterator>
#include <map>

namespace {

template <class Ehdr, class Shdr, class Sym, class Dyn, class Verneed, class Vernaux>
void Read(const std::vector<char>& f, ElfFacts* facts) {
    const Ehdr* eh = reinterpret_cast<const Ehdr*>(f.data());
    facts->sharedObject = eh->e_type == ET_DYN;
    facts->machine = eh->e_machine;
    // When the section table would end past the file, the object type and machine stay set and
    // every list stays empty.
    if (eh->e_shoff + size_t(eh->e_shnum) * sizeof(Shdr) > f.size()) return;
    const Shdr* sections = reinterpret_cast<const Shdr*>(f.data() + eh->e_shoff);
    auto inFile = [&](const Shdr& s) { return s.sh_offset + s.sh_size <= f.size(); };
    const Shdr* dynsym = nullptr;
    const Shdr* versym = nullptr;
    const Shdr* verneed = nullptr;
    for (int i = 0; i < eh->e_shnum; ++i) {
        const Shdr& s = sections[i];
        // For the symbol, dynamic and version-need sections sh_link is the index of their string
        // table, so it must be in range before it picks a header.
        if (!inFile(s) || s.sh_link >= eh->e_shnum) continue;
        const char* strings = f.data() + sections[s.sh_link].sh_offset;
        if (s.sh_type == SHT_DYNSYM) {
            dynsym = &s;
            const Sym* syms = reinterpret_cast<const Sym*>(f.data() + s.sh_offset);
            // The high four bits of st_info are the binding. Only local ones are dropped, so weak
            // definitions count as exports too.
            for (size_t k = 0; k < s.sh_size / sizeof(Sym); ++k)
                if (syms[k].st_shndx != SHN_UNDEF && (syms[k].st_info >> 4) != STB_LOCAL && syms[k].st_name)
                    facts->exports.push_back(strings + syms[k].st_name);
        } else if (s.sh_type == SHT_DYNAMIC) {
            const Dyn* dyn = reinterpret_cast<const Dyn*>(f.data() + s.sh_offset);
            // DT_NULL ends the array even when the section has spare entries behind it.
            for (size_t k = 0; k < s.sh_size / sizeof(Dyn) && dyn[k].d_tag != DT_NULL; ++k)
                if (dyn[k].d_tag == DT_NEEDED) facts->needed.push_back(strings + dyn[k].d_un.d_val);
        } else if (s.sh_type == SHT_GNU_versym) {
            versym = &s;
        } else if (s.sh_type == SHT_GNU_verneed) {
            verneed = &s;
        }
    }
    // Version nodes needed, by the index the version symbol table uses.
    std::map<unsigned, std::string> versionOf;
    if (verneed) {
        const char* strings = f.data() + sections[verneed->sh_link].sh_offset;
        // vn_aux, vn_next and vna_next are byte distances from the record that holds them, not
        // from the section start: a need at 0x400 with vn_aux 16 has its first version at 0x410. A
        // zero next ends a chain early.
        size_t at = verneed->sh_offset;
        for (unsigned n = 0; n < verneed->sh_info && at + sizeof(Verneed) <= f.size(); ++n) {
            const Verneed* need = reinterpret_cast<const Verneed*>(f.data() + at);
            size_t auxAt = at + need->vn_aux;
            for (unsigned a = 0; a < need->vn_cnt && auxAt + sizeof(Vernaux) <= f.size(); ++a) {
                const Vernaux* aux = reinterpret_cast<const Vernaux*>(f.data() + auxAt);
                facts->versionNeeds.push_back({strings + need->vn_file, strings + aux->vna_name});
                // The top bit of a version index is a flag, so it is masked here and at the
                // lookup: 0x8003 and 0x0003 both mean index 3.
                versionOf[aux->vna_other & 0x7FFF] = strings + aux->vna_name;
                if (!aux->vna_next) break;
                auxAt += aux->vna_next;
            }
            if (!need->vn_next) break;
            at += need->vn_next;
        }
    }
    if (dynsym) {
        const char* strings = f.data() + sections[dynsym->sh_link].sh_offset;
        const Sym* syms = reinterpret_cast<const Sym*>(f.data() + dynsym->sh_offset);
        const size_t count = dynsym->sh_size / sizeof(Sym);
        // The version table runs parallel to the symbol table, one 16-bit index per symbol. A
        // shorter one is ignored, which leaves the imports unversioned.
        const uint16_t* versions = versym && versym->sh_size / sizeof(uint16_t) >= count
                                       ? reinterpret_cast<const uint16_t*>(f.data() + versym->sh_offset)
                                       : nullptr;
        // Entry 0 of a symbol table is the reserved null symbol.
        for (size_t k = 1; k < count; ++k) {
            if (syms[k].st_shndx != SHN_UNDEF || !syms[k].st_name) continue;
            ElfImport import;
            import.name = strings + syms[k].st_name;
            import.weak = (syms[k].st_info >> 4) == STB_WEAK;
            if (versions) {
                // Indexes 0 and 1 are reserved for unversioned symbols; an index not in the map
                // leaves the version empty.
                auto v = versionOf.find(versions[k] & 0x7FFF);
                if (v != versionOf.end()) import.version = v->second;
            }
            facts->imports.push_back(import);
        }
    }
}

}  // namespace

ElfFacts ReadElfFacts(const std::string& path) {
    ElfFacts facts;
    std::ifstream in(path, std::ios::binary);
    std::vector<char> f((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The 64-bit header is the larger one (64 bytes against 52), so this size covers whichever
    // header Read goes on to use.
    if (f.size() < sizeof(Elf64_Ehdr) || std::string(f.data(), 4) !=
                                             "\x7F"
                                             "ELF")
        return facts;
    facts.readable = true;
    facts.is32Bit = f[EI_CLASS] == ELFCLASS32;
    if (facts.is32Bit) Read<Elf32_Ehdr, Elf32_Shdr, Elf32_Sym, Elf32_Dyn, Elf32_Verneed, Elf32_Vernaux>(f, &facts);
    else Read<Elf64_Ehdr, Elf64_Shdr, Elf64_Sym, Elf64_Dyn, Elf64_Verneed, Elf64_Vernaux>(f, &facts);
    return facts;
}

std::string ImportText(const ElfImport& import) {
    std::string text = import.name;
    if (!import.version.empty()) text += "@" + import.version;
    if (import.weak) text += " (weak)";
    return text;
}
