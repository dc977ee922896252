/*
 * Views an ELF file the way a loader does, through program headers and the dynamic array, with no
 * use of section headers. ReadElfLoaderView keeps the file's bytes in the view and has Read fill
 * the segments, dynamic entries and notes, then the special symbols. ReadRelocations follows,
 * since it needs the segments and dynamic entries already in place. Tables are found by address:
 * value gives the address under a tag and offsetOf turns it into a file offset. lookUpSysv later
 * searches the hash table in those same bytes.
 */
#include "tests/support/elf_loader.h"

#include <elf.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <set>

namespace {

template <class T>
bool At(const std::vector<char>& f, uint64_t offset, T* out) {
    // Comparing the offset first keeps the subtraction from wrapping. The bytes are copied out, so
    // the offset needs no alignment; on failure *out is left as it was.
    if (offset > f.size() || f.size() - offset < sizeof(T)) return false;
    memcpy(out, f.data() + offset, sizeof(T));
    return true;
}

// A NUL-terminated name at a file offset, bounded by the file.
std::string NameAt(const std::vector<char>& f, int64_t offset) {
    if (offset < 0 || static_cast<uint64_t>(offset) >= f.size()) return {};
    const char* s = f.data() + offset;
    return std::string(s, strnlen(s, f.size() - offset));
}

template <class Ehdr, class Phdr, class Dyn, class Sym, class Nhdr>
void Read(ElfLoaderView* v) {
    const std::vector<char>& f = v->file;
    Ehdr eh;
    if (!At(f, 0, &eh)) return;
    std::vector<Phdr> headers;
    for (unsigned i = 0; i < eh.e_phnum; ++i) {
        Phdr ph;
        // Steps by the entry size the file states, not by sizeof(Phdr). A header outside the file
        // ends the reading with readable still false.
        if (!At(f, eh.e_phoff + uint64_t(i) * eh.e_phentsize, &ph)) return;
        headers.push_back(ph);
        v->segmentTypes.push_back(ph.p_type);
        // Records the size in the file, not in memory, so an address in the zero-filled tail of a
        // segment has no file offset.
        if (ph.p_type == PT_LOAD) v->loads.push_back({ph.p_vaddr, {ph.p_offset, ph.p_filesz}});
        if (ph.p_type == PT_GNU_STACK) {
            v->hasStackHeader = true;
            v->executableStack = (ph.p_flags & PF_X) != 0;
        }
    }
    for (const Phdr& ph : headers) {
        if (ph.p_type == PT_DYNAMIC) {
            for (uint64_t at = ph.p_offset; at + sizeof(Dyn) <= ph.p_offset + ph.p_filesz; at += sizeof(Dyn)) {
                Dyn d;
                if (!At(f, at, &d) || d.d_tag == DT_NULL) break;
                v->dynamic.push_back({static_cast<int64_t>(d.d_tag), static_cast<uint64_t>(d.d_un.d_val)});
            }
        } else if (ph.p_type == PT_NOTE) {
            // Name and descriptor are each padded to the alignment. With alignment 4, a 5-byte
            // name and a 16-byte descriptor, the next note starts 12 + 8 + 16 = 36 bytes on.
            const uint64_t align = ph.p_align >= 8 ? 8 : 4;
            auto round = [&](uint64_t n) { return (n + align - 1) & ~(align - 1); };
            for (uint64_t at = ph.p_offset; at + sizeof(Nhdr) <= ph.p_offset + ph.p_filesz;) {
                Nhdr n;
                if (!At(f, at, &n)) break;
                v->notes.push_back({NameAt(f, at + sizeof(Nhdr)), n.n_type});
                at += sizeof(Nhdr) + round(n.n_namesz) + round(n.n_descsz);
            }
        }
    }
    // Set before the symbols are read: a file without a SysV hash table still counts as readable,
    // with no symbols listed.
    v->readable = true;

    // The symbol table: as many entries as the SysV table's chain has (an
    // old loader has no other count; without the table nothing is listed).
    if (!v->has(DT_HASH)) return;
    // The table opens with two 32-bit words, the bucket count and the chain count, hence the 8
    // bytes. The chain has one entry per symbol, so its count is also the number of symbols.
    const int64_t hash = v->offsetOf(v->value(DT_HASH), 8);
    const int64_t symtab = v->offsetOf(v->value(DT_SYMTAB), sizeof(Sym));
    const int64_t strtab = v->offsetOf(v->value(DT_STRTAB), 1);
    uint32_t counts[2];
    if (hash >= 0 && symtab >= 0 && strtab >= 0 && At(f, hash, &counts)) {
        for (uint32_t k = 1; k < counts[1]; ++k) {
            Sym s;
            if (!At(f, symtab + uint64_t(k) * sizeof(Sym), &s)) break;
            const std::string name = NameAt(f, strtab + s.st_name);
            if ((s.st_info & 0xF) == STT_GNU_IFUNC) v->ifuncSymbols.push_back(name);
            if ((s.st_info >> 4) == STB_GNU_UNIQUE) v->uniqueSymbols.push_back(name);
        }
    }
}

// Gathers the distinct relocation types in ascending order. After a Read that stopped before the
// dynamic entries there are no tags, and nothing is collected.
void ReadRelocations(ElfLoaderView* v) {
    const std::vector<char>& f = v->file;
    // Relocation types: REL or RELA tables and the PLT's.
    std::set<uint32_t> types;
    // One entry size serves all three tables. A library whose only relocations are the PLT's has
    // no DT_RELA, so DT_PLTREL is asked as well.
    const bool rela = v->has(DT_RELA) || v->value(DT_PLTREL) == DT_RELA;
    // An entry is an offset and an info word, plus an addend in the RELA form: two or three words
    // of 4 or 8 bytes.
    const uint64_t entry = rela ? (v->is32Bit ? 12 : 24) : (v->is32Bit ? 8 : 16);
    auto collect = [&](int64_t tableTag, int64_t sizeTag) {
        const uint64_t bytes = v->value(sizeTag);
        const int64_t at = v->offsetOf(v->value(tableTag), bytes);
        if (!v->has(tableTag) || at < 0) return;
        for (uint64_t r = 0; r + entry <= bytes; r += entry) {
            // The info word follows the offset. Its low 8 bits are the type in a 32-bit file, its
            // low 32 bits in a 64-bit one: 0x507 in a 32-bit file is symbol 5, type 7.
            if (v->is32Bit) {
                uint32_t info = 0;
                if (At(f, at + r + 4, &info)) types.insert(info & 0xFF);
            } else {
                uint64_t info = 0;
                if (At(f, at + r + 8, &info)) types.insert(static_cast<uint32_t>(info & 0xFFFFFFFF));
            }
        }
    };
    collect(DT_REL, DT_RELSZ);
    collect(DT_RELA, DT_RELASZ);
    collect(DT_JMPREL, DT_PLTRELSZ);
    v->relocationTypes.assign(types.begin(), types.end());
}

}  // namespace

// Must match the hash the linker built the table with, or lookups start in the wrong bucket. The
// top four bits are folded into bits 4 to 7 and cleared, so the result stays below 2^28. "ab"
// gives 0x61, then 0x610 + 0x62 = 0x672.
uint32_t SysvHash(const char* name) {
    uint32_t h = 0;
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(name); *p; ++p) {
        h = (h << 4) + *p;
        const uint32_t g = h & 0xF0000000u;
        if (g) h ^= g >> 24;
        h &= ~g;
    }
    return h;
}

bool ElfLoaderView::has(int64_t tag) const {
    for (const auto& d : dynamic)
        if (d.first == tag) return true;
    return false;
}

// Gives the first entry's value for a repeated tag and 0 for an absent one; only has tells absent
// from a real zero.
uint64_t ElfLoaderView::value(int64_t tag) const {
    for (const auto& d : dynamic)
        if (d.first == tag) return d.second;
    return 0;
}

// The whole range must lie in one segment's file bytes, otherwise the result is -1. With a segment
// at address 0x2000, file offset 0x1000 and size 0x500, address 0x2100 maps to 0x1100 for up to
// 0x400 bytes.
int64_t ElfLoaderView::offsetOf(uint64_t address, uint64_t bytes) const {
    for (const auto& [vaddr, seg] : loads)
        if (address >= vaddr && address - vaddr <= seg.second && seg.second - (address - vaddr) >= bytes)
            return static_cast<int64_t>(seg.first + (address - vaddr));
    return -1;
}

// Finds a defined symbol by name and gives its st_value, an address and not a file offset.
// *address is written only on success.
bool ElfLoaderView::lookUpSysv(const std::string& name, uint64_t* address) const {
    const int64_t hash = offsetOf(value(DT_HASH), 8);
    const int64_t strtab = offsetOf(value(DT_STRTAB), 1);
    const int64_t symtab = offsetOf(value(DT_SYMTAB), 1);
    uint32_t counts[2];
    // A bucket count of zero has to stop here, because the hash is taken modulo it below.
    if (!has(DT_HASH) || hash < 0 || strtab < 0 || symtab < 0 || !At(file, hash, &counts) || counts[0] == 0)
        return false;
    const uint32_t nbucket = counts[0], nchain = counts[1];
    // Buckets, then chains, follow the two counts, 4 bytes each: with 3 buckets the chains start
    // at hash + 20. A bucket holds the first symbol index, and the chain entry at that index holds
    // the next.
    const uint64_t bucketsAt = hash + 8, chainsAt = bucketsAt + uint64_t(nbucket) * 4;
    uint32_t index;
    if (!At(file, bucketsAt + uint64_t(SysvHash(name.c_str()) % nbucket) * 4, &index)) return false;
    // A chain longer than the table is a loop: stop there.
    for (uint32_t steps = 0; index != STN_UNDEF && index < nchain && steps < nchain; ++steps) {
        uint32_t nameOffset;
        uint64_t symbolValue;
        uint16_t section;
        if (is32Bit) {
            Elf32_Sym s;
            if (!At(file, symtab + uint64_t(index) * sizeof s, &s)) return false;
            nameOffset = s.st_name, symbolValue = s.st_value, section = s.st_shndx;
        } else {
            Elf64_Sym s;
            if (!At(file, symtab + uint64_t(index) * sizeof s, &s)) return false;
            nameOffset = s.st_name, symbolValue = s.st_value, section = s.st_shndx;
        }
        // Imported names share the table with definitions, so an undefined entry is passed over
        // and the walk goes on.
        if (section != SHN_UNDEF && NameAt(file, strtab + nameOffset) == name) {
            *address = symbolValue;
            return true;
        }
        if (!At(file, chainsAt + uint64_t(index) * 4, &index)) return false;
    }
    return false;
}

ElfLoaderView ReadElfLoaderView(const std::string& path) {
    ElfLoaderView v;
    std::ifstream in(path, std::ios::binary);
    v.file.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    // On failure the view keeps the bytes but readable stays false and every list is empty.
    if (v.file.size() < sizeof(Elf64_Ehdr) || memcmp(v.file.data(), ELFMAG, SELFMAG) != 0) return v;
    v.is32Bit = v.file[EI_CLASS] == ELFCLASS32;
    if (v.is32Bit) {
        Read<Elf32_Ehdr, Elf32_Phdr, Elf32_Dyn, Elf32_Sym, Elf32_Nhdr>(&v);
    } else {
        Read<Elf64_Ehdr, Elf64_Phdr, Elf64_Dyn, Elf64_Sym, Elf64_Nhdr>(&v);
    }
    ReadRelocations(&v);
    return v;
}
