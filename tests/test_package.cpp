// The package a REALbasic user installs: the plugin trees, the install guide,
// the licence and the reference, and the archive of them; its libraries are the ones the
// suites test, stripped (the same build id, the same bytes as stripping the
// tested file), and load in the host with the same vocabulary.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>

#include "tests/support/elf_facts.h"
#include "tests/support/files.h"
#include "tools/rbscript/gallery.h"

namespace {

// Single quotes keep the shell from splitting paths such as the one with \"Linux X86\"; the text
// itself must not contain a single quote.
std::string Quote(const std::string& s) { return "'" + s + "'"; }

// Gives an empty string when there is no build id or the file cannot be read. Two such results
// would compare equal, so a caller has to rule out the empty one first.
std::string BuildId(const std::string& lib) {
    std::smatch m;
    std::string notes = Capture("readelf -n " + Quote(lib) + " 2>/dev/null");
    return std::regex_search(notes, m, std::regex("Build ID: ([0-9a-f]+)")) ? m[1].str() : "";
}

// Looks for the full symbol table; the dynamic one, .dynsym, survives stripping and does not
// count. A file that readelf cannot read also gives false, so check that it is readable
// beforehand.
bool HasSymbolTable(const std::string& lib) {
    return Capture("readelf -S " + Quote(lib) + " 2>/dev/null").find(".symtab") != std::string::npos;
}

// Uses a new host on each call, so the names of one library never mix with those of another.
std::string Vocabulary(const std::string& lib) {
    th::Host host;
    host.load(lib);
    return rbs::ListVocabulary(host);
}

// Runs the package script once for the whole suite and lets the tests look at what it produced.
// SetUp checks the script's status before each test, so a failed run shows its log instead of a
// string of missing files.
class Package : public testing::Test {
protected:
    static void SetUpTestSuite() {
        // The process id keeps test runs going on at the same time out of each other's
        // directories.
        out_ = testing::TempDir() + "krv_package_" + std::to_string(getpid());
        log_ = Capture(std::string(KRV_PACKAGE_SCRIPT) + " " + Quote(KRV_BUILD_DIR) + " " + Quote(out_) + " 2>&1",
                       &status_);
    }
    static void TearDownTestSuite() { Capture("rm -rf " + Quote(out_)); }
    void SetUp() override {
        if (sizeof(void*) != 4) GTEST_SKIP() << "the package holds the i386 build";
        ASSERT_EQ(status_, 0) << log_;
    }
    static std::string out_, log_;
    static int status_;
};
std::string Package::out_, Package::log_;
// Starts as a failure, so only a script run that reported 0 lets the tests go on.
int Package::status_ = -1;

// Pairs a library in the package tree with the unstripped file the other suites load.
struct Plugin {
    const char* folder;
    const char* library;
    const char* tested;
};
const Plugin kPlugins[] = {
    {"KRVPicture", "picture.so", KRV_PICTURE_PLUGIN},
    {"KRVBuildStamp", "buildstamp.so", KRV_BUILDSTAMP_PLUGIN},
};

TEST_F(Package, LibrariesAreTheTestedOnesStripped) {
    for (const Plugin& p : kPlugins) {
        std::string lib = out_ + "/package/" + p.folder + "/Build Resources/Linux X86/" + p.library;
        ElfFacts facts = ReadElfFacts(lib);
        ASSERT_TRUE(facts.readable) << lib;
        EXPECT_TRUE(facts.sharedObject && facts.is32Bit && facts.machine == 3) << lib << ": not an i386 shared object";
        EXPECT_EQ(facts.exports, std::vector<std::string>{"REALPluginMain"}) << lib;
        EXPECT_FALSE(HasSymbolTable(lib)) << lib << " is not stripped";
        // If the tested file had no symbol table either, its absence from the packaged one would
        // prove nothing.
        EXPECT_TRUE(HasSymbolTable(p.tested)) << p.tested;
        // The same link as the tested file ...
        std::string id = BuildId(lib);
        EXPECT_NE(id, "") << lib;
        EXPECT_EQ(id, BuildId(p.tested)) << lib;
        // ... and nothing but its symbols gone.
        std::string stripped = out_ + "/" + p.library + ".stripped";
        // The stripped copy is written beside the package tree, not inside it, because another
        // test holds the exact list of files there.
        int status = 0;
        Capture("strip --strip-unneeded -o " + Quote(stripped) + " " + Quote(p.tested), &status);
        ASSERT_EQ(status, 0);
        // Compared inside EXPECT_TRUE so that a failure does not print two whole binaries.
        EXPECT_TRUE(ReadAll(lib) == ReadAll(stripped)) << lib << " differs from the tested library stripped";
        EXPECT_EQ(Vocabulary(lib), Vocabulary(p.tested)) << lib;
    }
}

TEST_F(Package, TreeHoldsTheGuideAndTheReference) {
    std::string tree = out_ + "/package";
    EXPECT_EQ(ReadAll(tree + "/reference.md"), ReadAll(KRV_REFERENCE));
    std::string guide = ReadAll(tree + "/INSTALL.txt");
    EXPECT_EQ(ReadAll(tree + "/LICENSE"), ReadAll(KRV_LICENSE));
    // The version the buildstamp plugin reports, and what a user needs to
    // install, check, remove and mend a load.
    std::smatch banner;
    std::string version = Capture(std::string(KRV_BUILD_DIR) + "/tools/rbscript -e 'Print KRVPluginVersion'");
    ASSERT_TRUE(std::regex_search(version, banner, std::regex("Plugin ([0-9.]+ \\(build [0-9]+\\))"))) << version;
    EXPECT_NE(guide.find("Version " + banner[1].str()), std::string::npos) << "INSTALL.txt names another version";
    for (const char* needed :
         {"glibc 2.3", "GTK 2.4", "SSE2", "Plugins folder", "plugin converter of the REALbasic plugin SDK",
          "KRVPicture/Build Resources/Linux X86/picture.so", "KRVBuildStamp/Build Resources/Linux X86/buildstamp.so",
          "install nothing", "Licence: MIT", "MsgBox banner", "Uninstalling", "libgtk2.0-0:i386", "from a terminal",
          "LD_DEBUG=libs", "32-bit x86 (i386) only"})
        EXPECT_NE(guide.find(needed), std::string::npos) << "INSTALL.txt does not mention " << needed;
    // Nothing else in the tree.
    std::set<std::string> files;
    std::istringstream in(Capture("cd " + Quote(tree) + " && find . -type f | sort"));
    for (std::string f; std::getline(in, f);) files.insert(f);
    EXPECT_EQ(files, (std::set<std::string>{"./INSTALL.txt", "./LICENSE", "./reference.md",
                                            "./KRVPicture/Build Resources/Linux X86/picture.so",
                                            "./KRVBuildStamp/Build Resources/Linux X86/buildstamp.so"}));
}

// The archive is named by the buildstamp plugin's version and unpacks into
// the same tree, byte for byte.
TEST_F(Package, ArchiveUnpacksIntoTheTree) {
    // Held as text, so a new version or build number must be changed here too.
    std::string name = "krv-plugins-6.5-build13223-linux-i386";
    std::string archive = out_ + "/" + name + ".tar.gz";
    ASSERT_EQ(access(archive.c_str(), R_OK), 0) << log_;
    std::string unpacked = out_ + "/unpacked";
    int status = 0;
    Capture("mkdir -p " + Quote(unpacked) + " && tar -C " + Quote(unpacked) + " -xzf " + Quote(archive), &status);
    ASSERT_EQ(status, 0);
    // The archive must put everything under one directory of its own name, or this path does not
    // exist and diff fails.
    Capture("diff -r " + Quote(out_ + "/package") + " " + Quote(unpacked + "/" + name), &status);
    EXPECT_EQ(status, 0) << "the archive differs from the tree";
}

}  // namespace
