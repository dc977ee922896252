#include <gtest/gtest.h>

#include <elf.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#ifdef KRV_BUILDSTAMP_PLUGIN

namespace {

// The names a shared object exports: defined, global, in its dynamic symbol table.
template <class Ehdr, class Shdr, class Sym>
std::vector<std::string> Exports(const std::vector<char>& f) {
    std::vector<std::string> names;
    const Ehdr* eh = reinterpret_cast<const Ehdr*>(f.data());
    const Shdr* sections = reinterpret_cast<const Shdr*>(f.data() + eh->e_shoff);
    for (int i = 0; i < eh->e_shnum; ++i) {
        if (sections[i].sh_type != SHT_DYNSYM) continue;
        const char* strings = f.data() + sections[sections[i].sh_link].sh_offset;
        const Sym* syms = reinterpret_cast<const Sym*>(f.data() + sections[i].sh_offset);
        for (size_t k = 0; k < sections[i].sh_size / sizeof(Sym); ++k)
            if (syms[k].st_shndx != SHN_UNDEF && ELF32_ST_BIND(syms[k].st_info) != STB_LOCAL && syms[k].st_name)
                names.push_back(strings + syms[k].st_name);
    }
    return names;
}

TEST(BuildstampLibrary, IsASharedObjectOfThisTargetExportingOnlyTheEntryPoint) {
    std::ifstream in(KRV_BUILDSTAMP_PLUGIN, std::ios::binary);
    std::vector<char> f((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_GE(f.size(), sizeof(Elf64_Ehdr));
    ASSERT_EQ(std::string(f.data(), 4), "\x7F" "ELF");
    const Elf32_Ehdr* eh = reinterpret_cast<const Elf32_Ehdr*>(f.data());
    EXPECT_EQ(eh->e_type, ET_DYN);
#if defined(__i386__)
    ASSERT_EQ(eh->e_ident[EI_CLASS], ELFCLASS32);
    EXPECT_EQ(eh->e_machine, EM_386);
    std::vector<std::string> exported = Exports<Elf32_Ehdr, Elf32_Shdr, Elf32_Sym>(f);
#else
    ASSERT_EQ(eh->e_ident[EI_CLASS], ELFCLASS64);
    std::vector<std::string> exported = Exports<Elf64_Ehdr, Elf64_Shdr, Elf64_Sym>(f);
#endif
    EXPECT_EQ(exported, std::vector<std::string>{"REALPluginMain"});
}

}  // namespace

#if __has_include("testhost/testhost.h")
#include "testhost/testhost.h"

namespace {

TEST(BuildstampCalls, RegistersItsThreeFunctionsAndTheyGiveTheBanners) {
    th::Host host;
    host.load(KRV_BUILDSTAMP_PLUGIN);
    const th::Ledger::Snapshot before = host.ledger().snapshot();
    EXPECT_EQ(host.interfaceVersion(), 9);
    EXPECT_TRUE(host.classes().empty());
    EXPECT_TRUE(host.extensions().empty());
    const struct {
        const char* declaration;
        const char* name;
        std::string text;
    } kFunctions[] = {
        {"KRVPluginVersion as string", "KRVPluginVersion",
         "KRV Realbasic Plugin 6.5 (build 13223) Mon Dec 18 23:47:28 2006 (GMT)"},
        {"KRVPluginCompileDate as string", "KRVPluginCompileDate", "Dec 19 2006"},
        {"KRVPluginCompileTime as string", "KRVPluginCompileTime", "00:56:17"},
    };
    ASSERT_EQ(host.globals().size(), 3u);
    for (size_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(kFunctions[i].name);
        EXPECT_EQ(host.globals()[i].declarationText, kFunctions[i].declaration);
        EXPECT_EQ(host.globals()[i].flags, 4u);
        EXPECT_FALSE(host.globals()[i].assignable());
        for (int call = 0; call < 2; ++call) {   // a new string every call
            th::Value s = host.callGlobal(kFunctions[i].name);
            ASSERT_FALSE(s.isNil());
            EXPECT_EQ(host.text(s.asString()), kFunctions[i].text);   // no terminator
            EXPECT_EQ(host.encoding(s.asString()), th::kEncodingASCII);
            EXPECT_EQ(host.refCount(s.asString()), 1);
            host.release(s.asString());
        }
    }
    host.setFault("REALBuildString", th::Fault::Fail);
    EXPECT_TRUE(host.callGlobal("KRVPluginVersion").isNil());
    EXPECT_EQ(host.ledger().diffSince(before), "");
    EXPECT_EQ(host.ledger().errorText(), "");
}

}  // namespace
#endif
#endif
