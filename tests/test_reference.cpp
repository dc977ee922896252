// docs/reference.md against the plugins: one entry for every registered name
// and none for anything else, grouped by family in registration order; every
// example prints what its entry says under `rbscript --ledger`; `--help`
// prints the entries from the text built into the runner.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <thread>

#include "tests/support/files.h"
#include "tools/rbscript/gallery.h"
#include "tools/rbscript/host_backend.h"
#include "tools/rbscript/reference.h"

namespace {

// Parsed on the first call and kept until the process ends, so the tests can hold references to
// the result or to its elements. Initialisation of a function-local static is thread-safe.
const std::vector<rbs::ReferenceEntry>& Entries() {
    static const std::vector<rbs::ReferenceEntry> entries = rbs::ParseReference(ReadAll(RBSCRIPT_REFERENCE));
    return entries;
}

// The lines come back in the order the vocabulary lists them, which the ordering test uses as
// registration order, so the order of the two loads matters. The host is gone on return; only the
// copied strings outlive it.
std::vector<std::string> Registered() {
    th::Host host;
    host.load(KRV_PICTURE_PLUGIN);
    host.load(KRV_BUILDSTAMP_PLUGIN);
    std::vector<std::string> lines;
    std::istringstream in(rbs::ListVocabulary(host));
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// status is the exit code, 127 when the exec fails in the child, or -1 when the pipe can't be made
// or the runner didn't exit normally, for instance when a signal killed it.
struct Ran {
    int status;
    std::string out, err;
};

// The runner on argv, without a shell; stdout and stderr apart.  Safe to
// call from several threads: the child only redirects and execs.
Ran RunRunner(std::vector<std::string> args) {
    static std::atomic<int> serial{0};
    std::string errPath =
        testing::TempDir() + "reference_err_" + std::to_string(getpid()) + "_" + std::to_string(serial++);
    std::vector<char*> argv{const_cast<char*>(RBSCRIPT_BINARY)};
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    int out[2];
    if (pipe2(out, O_CLOEXEC) != 0) return {-1, "", "pipe"};
    int err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    pid_t pid = fork();
    if (pid == 0) {
        dup2(out[1], 1);
        if (err >= 0) dup2(err, 2);
        execv(RBSCRIPT_BINARY, argv.data());
        _exit(127);
    }
    close(out[1]);
    if (err >= 0) close(err);
    Ran r{};
    char buf[4096];
    for (ssize_t n; (n = read(out[0], buf, sizeof buf)) > 0;) r.out.append(buf, n);
    close(out[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    r.err = ReadAll(errPath);
    std::remove(errPath.c_str());
    return r;
}

TEST(Reference, EveryRegisteredNameHasExactlyOneEntry) {
    std::vector<std::string> registered = Registered();
    ASSERT_FALSE(registered.empty());
    std::map<std::string, std::vector<std::string>> documented;  // declaration -> entry titles
    for (const rbs::ReferenceEntry& e : Entries())
        for (const std::string& d : e.declarations) documented[d].push_back(e.title);
    for (const std::string& r : registered) {
        auto it = documented.find(r);
        if (it == documented.end()) ADD_FAILURE() << "no entry declares: " << r;
        else EXPECT_EQ(it->second.size(), 1u) << r << " is declared by several entries";
    }
    std::set<std::string> known(registered.begin(), registered.end());
    for (const auto& [declaration, titles] : documented)
        EXPECT_TRUE(known.count(declaration)) << titles[0] << " declares what nothing registers: " << declaration;
    for (const rbs::ReferenceEntry& e : Entries())
        EXPECT_FALSE(e.declarations.empty()) << e.title << " declares nothing";
}

// An entry is titled by what it declares: "Owner.Name" or a global's name.
TEST(Reference, TitlesNameTheirDeclarations) {
    for (const rbs::ReferenceEntry& e : Entries())
        for (const std::string& d : e.declarations) {
            // "extension Picture.TurnKRV(n as integer) as picture" loses its first word, then is
            // cut at the "(", leaving "Picture.TurnKRV". For "global Other" nothing is left to cut
            // at, and the whole rest is the name.
            std::string rest = d.substr(d.find(' ') + 1);
            std::string name = rest.substr(0, rest.find_first_of(" ("));
            EXPECT_EQ(name, e.title) << d;
        }
}

// Families in the order the plugins first register one of their names, and
// entries within a family in registration order.
TEST(Reference, GroupedByFamilyInRegistrationOrder) {
    std::vector<std::string> registered = Registered();
    std::map<std::string, size_t> position;
    for (size_t i = 0; i < registered.size(); ++i) position[registered[i]] = i;
    std::vector<std::string> families;
    std::map<std::string, size_t> firstOfFamily, lastInFamily;
    for (const rbs::ReferenceEntry& e : Entries()) {
        if (e.declarations.empty() || !position.count(e.declarations[0])) continue;
        size_t at = position[e.declarations[0]];
        if (!firstOfFamily.count(e.family)) {
            families.push_back(e.family);
            firstOfFamily[e.family] = at;
        } else {
            EXPECT_GT(at, lastInFamily[e.family]) << e.title << " is out of registration order in " << e.family;
        }
        lastInFamily[e.family] = at;
        EXPECT_FALSE(e.family.empty()) << e.title;
    }
    for (size_t i = 1; i < families.size(); ++i)
        EXPECT_GT(firstOfFamily[families[i]], firstOfFamily[families[i - 1]])
            << families[i] << " before " << families[i - 1];
}

// Each entry says what it does, shows an example and what it prints.
TEST(Reference, EntriesDescribeAndShowAnExample) {
    // With no entries the loop below would pass without checking anything.
    ASSERT_GT(Entries().size(), 0u);
    for (const rbs::ReferenceEntry& e : Entries()) {
        EXPECT_GT(e.summary.size(), 20u) << e.title;
        EXPECT_NE(e.example, "") << e.title;
        EXPECT_NE(e.output, "") << e.title;
    }
}

// Every example as written, in a runner of its own: the output shown, and
// nothing left alive.
TEST(Reference, ExamplesPrintWhatTheirEntrySays) {
    // A few runners at a time: each starts its own host.
    const std::vector<rbs::ReferenceEntry>& entries = Entries();
    // Sized up front, so each worker writes to a slot of its own and no lock is needed.
    std::vector<Ran> ran(entries.size());
    std::atomic<size_t> next{0};
    std::vector<std::thread> workers;
    for (int w = 0; w < 4; ++w)
        workers.emplace_back([&] {
            // Each increment hands out a different index. With five entries, 0 to 4 are run and
            // each of the four workers stops on drawing one of 5 to 8.
            for (size_t i; (i = next++) < entries.size();)
                if (!entries[i].example.empty()) ran[i] = RunRunner({"--ledger", "-e", entries[i].example});
        });
    // Results are read only after the join, and the expectations all run on the main thread.
    for (std::thread& w : workers) w.join();
    for (size_t i = 0; i < entries.size(); ++i) {
        const rbs::ReferenceEntry& e = entries[i];
        if (e.example.empty()) continue;
        EXPECT_EQ(ran[i].status, 0) << e.title << "\n" << ran[i].err;
        EXPECT_EQ(ran[i].err, "") << e.title;
        // The ledger line follows the example's own output, so one object left alive fails the
        // comparison even when the exit status is 0.
        EXPECT_EQ(ran[i].out, e.output + "ledger: 0 live objects\n") << e.title << "\n" << e.example;
    }
}

// One registered function: its line in the listing, and how the host's stub
// finds it (the name, and which of the name's declarations).
struct Registered1 {
    std::string line, name;
    int overload;
};

std::vector<Registered1> RegisteredFunctions() {
    th::Host host;
    host.load(KRV_PICTURE_PLUGIN);
    host.load(KRV_BUILDSTAMP_PLUGIN);
    // Names in the order the listing prints their lines.
    std::vector<std::string> names;
    auto methods = [&](const std::string& owner, const std::vector<th::MethodInfo>& list) {
        for (const th::MethodInfo& m : list) names.push_back(owner + "." + m.decl.name);
    };
    using What = th::Host::Registration::What;
    for (const th::Host::Registration& r : host.registrations()) {
        if (r.what == What::Class) {
            const th::ClassInfo& c = host.classes()[r.index];
            names.push_back(c.name);
            for (const th::PropertyInfo& p : c.properties) names.push_back(c.name + "." + p.name);
            methods(c.name, c.methods);
        } else if (r.what == What::Extension) {
            const th::ExtensionInfo& e = host.extensions()[r.index];
            methods(e.className, e.methods);
        } else {
            names.push_back(host.globals()[r.index].decl.name);
        }
    }
    std::vector<std::string> lines = Registered();
    EXPECT_EQ(lines.size(), names.size());
    std::vector<Registered1> out;
    std::map<std::string, int> seen;
    for (size_t i = 0; i < names.size() && i < lines.size(); ++i)
        out.push_back({lines[i], names[i], seen[rbs::Lower(names[i])]++});
    return out;
}

// An example run in this process against a fresh host in which one function
// is a stub: what it prints, and the error that stopped it, if any.
std::string RunStubbed(const Registered1& f, const std::string& example, bool assignment = false) {
    th::Host host;
    host.load(KRV_PICTURE_PLUGIN);
    host.load(KRV_BUILDSTAMP_PLUGIN);
    if (!(assignment ? host.stubAssignment(f.name, f.overload) : host.stubFunction(f.name, f.overload)))
        return "no stub for " + f.name;
    std::ostringstream out;
    rbs::HostBackend backend(host);
    rbs::Interpreter in(backend, out);
    backend.setCurrent(&in);
    try {
        in.run(rbs::Parse(example));
    } catch (const rbs::ScriptError& e) {
        out << "error: " << e.what() << "\n";
    }
    in.clear();
    backend.setCurrent(nullptr);
    return out.str();
}

// Each example shows a value only its call gives: with the function behind
// one registered name replaced by a stub that returns its failure value (nil,
// False, 0; a constructor that does nothing), the example run for that name
// prints something else.
TEST(Reference, EveryExampleChangesWhenItsCallIsStubbed) {
    std::map<std::string, const rbs::ReferenceEntry*> byDeclaration;
    for (const rbs::ReferenceEntry& e : Entries())
        for (const std::string& d : e.declarations) byDeclaration[d] = &e;
    // Names no stub can show: the working call gives its failure value (or
    // does nothing) on this platform, or, for HasMaskKRV, a script has no
    // way to give a picture a mask, so the working answer is False too.
    const std::set<std::string> sameWhenWorking = {
        "class PictureMinMaxKRV",  // its constructor does nothing
        "method PictureMinMaxKRV.Close",  // does nothing
        "method PaletteKRV.Close",  // does nothing
        "extension graphics.PaintDesktopKRV",  // does nothing on Linux
        "extension Picture.HasMaskKRV as boolean",
        "extension Picture.PaletteKRV as PaletteKRV (assignable)",  // always Nil
        "extension Picture.MakeHBITMAPKRV as integer",  // always 0
        "extension Picture.PicHandleKRV as picture",  // always Nil
        "extension Picture.PicHandleDataKRV as string",  // always a nil string
        "global BuildPictureWithPicHandleDataKRV(data as string) as picture",
        "global BuildPictureWithGWorldHandleKRV(handle as integer, ByPassOwernerShip as boolean) as picture",
        "global NewSystemPaletteKRV as PaletteKRV",  // always Nil
    };
    std::vector<Registered1> functions = RegisteredFunctions();
    ASSERT_FALSE(functions.empty());
    for (const Registered1& f : functions) {
        auto it = byDeclaration.find(f.line);
        if (it == byDeclaration.end()) continue;
        std::string stubbed = RunStubbed(f, it->second->example);
        if (sameWhenWorking.count(f.line))
            EXPECT_EQ(stubbed, it->second->output)
                << f.line << " now does something a stub changes: drop it from the list";
        else
            EXPECT_NE(stubbed, it->second->output) << f.line << " stubbed, its example prints the same:\n"
                                                   << it->second->example;
    }
}

// The same for assignments: with the setter of an assignable method doing
// nothing, its example prints something else.
TEST(Reference, EveryExampleChangesWhenItsAssignmentIsStubbed) {
    std::map<std::string, const rbs::ReferenceEntry*> byDeclaration;
    for (const rbs::ReferenceEntry& e : Entries())
        for (const std::string& d : e.declarations) byDeclaration[d] = &e;
    // On Linux these assignments change nothing.
    const std::set<std::string> ignoredWhenWorking = {
        "extension Picture.PaletteKRV as PaletteKRV (assignable)",
        "extension Picture.EmbeddedMaskKRV(swap as boolean) as picture (assignable)",
    };
    int assignable = 0;
    for (const Registered1& f : RegisteredFunctions()) {
        auto it = byDeclaration.find(f.line);
        if (it == byDeclaration.end() || f.line.find(" (assignable)") == std::string::npos) continue;
        ++assignable;
        std::string stubbed = RunStubbed(f, it->second->example, true);
        if (ignoredWhenWorking.count(f.line))
            EXPECT_EQ(stubbed, it->second->output) << f.line << " now assigns something: drop it from the list";
        else
            EXPECT_NE(stubbed, it->second->output) << f.line << " with its assignment stubbed prints the same:\n"
                                                   << it->second->example;
    }
    EXPECT_GT(assignable, 0);
}

TEST(Reference, HelpPrintsTheEntryFromTheBuiltInText) {
    // The text built into the runner is the file the tests read.
    EXPECT_EQ(rbs::BuiltInReference(), ReadAll(RBSCRIPT_REFERENCE)) << "rebuild: the runner's reference is stale";
    struct Case {
        const char* name;
        std::vector<std::string> titles;
    };
    const Case cases[] = {
        {"Rotate90KRV", {"Picture.Rotate90KRV"}},
        {"picture.rotate90krv", {"Picture.Rotate90KRV"}},
        {"PictureSepiaKRV", {"PictureSepiaKRV"}},
        {"PictureSepiaKRV.Run", {"PictureSepiaKRV.Run"}},
        {"NewSystemPaletteKRV", {"NewSystemPaletteKRV"}},
        {"PaintDesktopKRV", {"graphics.PaintDesktopKRV"}},
        {"DestinationPicture",
         {"PictureSepiaKRV.DestinationPicture", "PictureConvolutionKRV.DestinationPicture",
          "PictureLut3DKRV.DestinationPicture", "PictureMatrixKRV.DestinationPicture",
          "PictureMatrix3DKRV.DestinationPicture"}},
    };
    for (const Case& c : cases) {
        Ran r = RunRunner({"--help", c.name});
        EXPECT_EQ(r.status, 0) << c.name << r.err;
        std::string expected;
        for (const std::string& t : c.titles) {
            std::vector<const rbs::ReferenceEntry*> e = rbs::FindEntries(Entries(), t);
            ASSERT_EQ(e.size(), 1u) << t;
            expected += (expected.empty() ? "" : "\n") + e[0]->text;
        }
        EXPECT_EQ(r.out, expected) << c.name;
    }
    Ran r = RunRunner({"--help", "Rotate91KRV"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_NE(r.err.find("no reference entry for Rotate91KRV"), std::string::npos) << r.err;
}

// The parser on a small document: declarations, summary, blocks, and text.
TEST(Reference, ParsesEntries) {
    const char* doc =
        "# Title\n\nIntro.\n\n## Family\n\nAbout it.\n\n### Picture.TurnKRV\n\n"
        "    extension Picture.TurnKRV as picture\n    extension Picture.TurnKRV(n as integer) as picture\n\n"
        "Turns the picture. Then more.\nStill more.\n\n- `n`: quarter turns.\n\n"
        "```rbscript\nPrint 1\n```\n\n```output\n1\n```\n\n### Other\n\n    global Other\n\n"
        "Does nothing\n\n```rbscript\nPrint 2\n```\n";
    std::vector<rbs::ReferenceEntry> e = rbs::ParseReference(doc);
    ASSERT_EQ(e.size(), 2u);
    EXPECT_EQ(e[0].title, "Picture.TurnKRV");
    EXPECT_EQ(e[0].family, "Family");
    EXPECT_EQ(e[0].declarations, (std::vector<std::string>{"extension Picture.TurnKRV as picture",
                                                           "extension Picture.TurnKRV(n as integer) as picture"}));
    EXPECT_EQ(e[0].summary, "Turns the picture.");
    EXPECT_EQ(e[0].example, "Print 1\n");
    EXPECT_EQ(e[0].output, "1\n");
    EXPECT_EQ(e[0].text.substr(0, 22), "### Picture.TurnKRV\n\n ");
    const std::string tail = "```output\n1\n```\n";
    ASSERT_GE(e[0].text.size(), tail.size());
    EXPECT_EQ(e[0].text.substr(e[0].text.size() - tail.size()), tail);
    EXPECT_EQ(e[1].summary, "Does nothing");
    EXPECT_EQ(e[1].output, "");
    EXPECT_EQ(rbs::FindEntries(e, "turnkrv").size(), 1u);
    EXPECT_EQ(rbs::FindEntries(e, "Picture.TurnKRV").size(), 1u);
    EXPECT_EQ(rbs::FindEntries(e, "urnKRV").size(), 0u);
}

}  // namespace
