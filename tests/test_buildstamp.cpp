/*
 * Inspects the built library as an ELF file, then loads it in a test host and compares its
 * registered functions and their strings with fixed texts.
 */
#include <gtest/gtest.h>

#include <elf.h>

#include "testhost/testhost.h"
#include "tests/support/elf_facts.h"

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

TEST(BuildstampLibrary, IsASharedObjectOfThisTargetExportingOnlyTheEntryPoint) {
    ElfFacts elf = ReadElfFacts(KRV_BUILDSTAMP_PLUGIN);
    ASSERT_TRUE(elf.readable);
    EXPECT_TRUE(elf.sharedObject);
#if defined(__i386__)
    EXPECT_TRUE(elf.is32Bit);
    EXPECT_EQ(elf.machine, unsigned(EM_386));
#else
    EXPECT_FALSE(elf.is32Bit);
#endif
    // The whole list is compared, so one more exported symbol fails as surely as a missing entry
    // point.
    EXPECT_EQ(elf.exports, std::vector<std::string>{"REALPluginMain"});
}

}  // namespace

namespace {

TEST(BuildstampCalls, RegistersItsThreeFunctionsAndTheyGiveTheBanners) {
    th::Host host;
    host.load(KRV_BUILDSTAMP_PLUGIN);
    // Taken after loading, so the comparison at the end covers only what the calls leave behind,
    // not what registration holds.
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
    // Must stop the test on a mismatch, because the loop indexes three entries. They are also
    // compared in registration order.
    ASSERT_EQ(host.globals().size(), 3u);
    for (size_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(kFunctions[i].name);
        EXPECT_EQ(host.globals()[i].declarationText, kFunctions[i].declaration);
        EXPECT_EQ(host.globals()[i].flags, 4u);
        EXPECT_FALSE(host.globals()[i].assignable());
        // The second call comes after the first string was released, so a result kept and handed
        // out again without its own reference would show.
        for (int call = 0; call < 2; ++call) {  // a new string every call
            th::Value s = host.callGlobal(kFunctions[i].name);
            ASSERT_FALSE(s.isNil());
            EXPECT_EQ(host.text(s.asString()), kFunctions[i].text);  // no terminator
            EXPECT_EQ(host.encoding(s.asString()), th::kEncodingASCII);
            EXPECT_EQ(host.refCount(s.asString()), 1);
            host.release(s.asString());
        }
    }
    // With string building failing, the call must return nil and still leave the ledger unchanged.
    host.setFault("REALBuildString", th::Fault::Fail);
    EXPECT_TRUE(host.callGlobal("KRVPluginVersion").isNil());
    EXPECT_EQ(host.ledger().diffSince(before), "");
    EXPECT_EQ(host.ledger().errorText(), "");
}

}  // namespace
