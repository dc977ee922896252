// rbscript: runs REALbasic-subset scripts against the plugins loaded into the
// emulated host.
//   rbscript [--plugin PATH]... [--ledger] [--input FILE] FILE.rbs... [MODULE.rbbas]... [PROJECT.rbvcp]
// .rbbas files (modules and classes, as the IDE saves them) are loaded before each script;
// a project file (.rbvcp) loads the modules and classes it lists.
//   rbscript [--plugin PATH]... -e 'statements'
//   rbscript [--plugin PATH]... --list [PATTERN]
//   rbscript [--plugin PATH]... --gallery DIR [--input FILE] FILE.rbs...
//   rbscript --help NAME
// --timing ends the run with a table of the plugin calls it made.
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <map>
#include <sstream>

#include "tools/rbscript/gallery.h"
#include "tools/rbscript/host_backend.h"
#include "tools/rbscript/reference.h"

namespace {

struct Options {
    std::vector<std::string> plugins, files, definitions, projects;
    std::string code, galleryDir, input, listPattern, help;
    bool hasCode = false, list = false, ledger = false, timing = false;
};

int Usage() {
    std::cerr << "usage: rbscript [--plugin PATH]... [--ledger] [--timing] [--input PICTURE] (FILE.rbs... | -e CODE)"
                 " [MODULE.rbbas]... [PROJECT.rbvcp]\n"
                 "       rbscript [--plugin PATH]... --list [PATTERN]\n"
                 "       rbscript [--plugin PATH]... --gallery DIR [--input PICTURE] FILE.rbs...\n"
                 "       rbscript --help NAME      (NAME as Rotate90KRV, Picture.Rotate90KRV, PictureSepiaKRV.Run)\n";
    return 2;
}

bool ParseOptions(int argc, char** argv, Options* o) {
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        auto value = [&](std::string* into) {
            if (i + 1 >= argc) return false;
            *into = argv[++i];
            return true;
        };
        std::string v;
        if (a == "--plugin") { if (!value(&v)) return false; o->plugins.push_back(v); }
        else if (a == "-e") { if (!value(&o->code)) return false; o->hasCode = true; }
        else if (a == "--gallery") { if (!value(&o->galleryDir)) return false; }
        else if (a == "--input") { if (!value(&o->input)) return false; }
        else if (a == "--help") { if (!value(&o->help)) return false; }
        else if (a == "--list") {
            o->list = true;
            if (i + 1 < argc && argv[i + 1][0] != '-') o->listPattern = argv[++i];
        }
        else if (a == "--ledger") o->ledger = true;
        else if (a == "--timing") o->timing = true;
        else if (!a.empty() && a[0] == '-') return false;
        else if (a.size() > 6 && a.compare(a.size() - 6, 6, ".rbbas") == 0) o->definitions.push_back(a);
        else if (a.size() > 6 && a.compare(a.size() - 6, 6, ".rbvcp") == 0) o->projects.push_back(a);
        else o->files.push_back(a);
    }
    if (o->plugins.empty()) {
        o->plugins.push_back(KRV_PICTURE_PLUGIN);
#ifdef KRV_BUILDSTAMP_PLUGIN
        o->plugins.push_back(KRV_BUILDSTAMP_PLUGIN);
#endif
    }
    return o->list || o->hasCode || !o->files.empty() || !o->help.empty();
}

// The runner's own X server, if it started one: stopped on every way out.
volatile sig_atomic_t gDisplayPid = 0;
struct sigaction gPrevious[NSIG];
const int kFatalSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE, SIGALRM, SIGXCPU,
                             SIGSEGV, SIGBUS,  SIGFPE, SIGILL,  SIGABRT, SIGTRAP};

// Stops the server, then lets the signal do what it did before (a
// sanitizer's report, or the default end of the process).
void StopDisplayOnSignal(int sig, siginfo_t* info, void* context) {
    pid_t pid = gDisplayPid;
    gDisplayPid = 0;
    if (pid > 0) kill(pid, SIGTERM);
    const struct sigaction& prev = gPrevious[sig];
    if ((prev.sa_flags & SA_SIGINFO) && prev.sa_sigaction) {
        prev.sa_sigaction(sig, info, context);
        return;
    }
    if (prev.sa_handler != SIG_DFL && prev.sa_handler != SIG_IGN && prev.sa_handler) {
        prev.sa_handler(sig);
        return;
    }
    signal(sig, SIG_DFL);
    raise(sig);
}

void GuardDisplay(pid_t pid) {
    gDisplayPid = pid;
    for (int sig : kFatalSignals) {
        struct sigaction sa;
        std::memset(&sa, 0, sizeof sa);
        sa.sa_sigaction = StopDisplayOnSignal;
        sa.sa_flags = SA_SIGINFO | SA_RESETHAND | SA_NODEFER;
        sigemptyset(&sa.sa_mask);
        sigaction(sig, &sa, &gPrevious[sig]);
    }
}

// A private X server for the run when none is given, stopped by its pid.
class OwnDisplay {
public:
    OwnDisplay() {
        if (std::getenv("DISPLAY")) return;
        for (int n = 160; n < 220 && !pid_; ++n) {
            std::string lock = "/tmp/.X" + std::to_string(n) + "-lock";
            std::string sock = "/tmp/.X11-unix/X" + std::to_string(n);
            if (access(lock.c_str(), F_OK) == 0 || access(sock.c_str(), F_OK) == 0) continue;
            pid_t parent = getpid();
            pid_t pid = fork();
            if (pid == 0) {
                // A runner killed outright still takes its server with it.
                prctl(PR_SET_PDEATHSIG, SIGTERM);
                if (getppid() != parent) _exit(0);
                std::freopen("/dev/null", "w", stdout);
                std::freopen("/dev/null", "w", stderr);
                std::string d = ":" + std::to_string(n);
                execlp("Xvfb", "Xvfb", d.c_str(), "-screen", "0", "1280x1024x24", "-nolisten", "tcp", (char*)nullptr);
                _exit(127);
            }
            if (pid < 0) return;
            for (int k = 0; k < 100; ++k) {
                if (access(sock.c_str(), F_OK) == 0) {
                    pid_ = pid;
                    GuardDisplay(pid);
                    setenv("DISPLAY", (":" + std::to_string(n)).c_str(), 1);
                    return;
                }
                if (waitpid(pid, nullptr, WNOHANG) == pid) break;
                usleep(100000);
            }
            if (!pid_) { kill(pid, SIGTERM); waitpid(pid, nullptr, 0); }
        }
    }
    ~OwnDisplay() {
        if (!pid_) return;
        gDisplayPid = 0;
        kill(pid_, SIGTERM);
        waitpid(pid_, nullptr, 0);
    }

private:
    pid_t pid_ = 0;
};

bool ReadFile(const std::string& path, std::string* text) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    std::ostringstream s;
    s << in.rdbuf();
    *text = s.str();
    return true;
}

// The definition files every script loads first.
std::vector<rbs::SourceFile> gDefinitions;

// Runs one script; false (with the message on stderr) on an error.  Every
// variable is released before returning.
bool RunScript(rbs::HostBackend& backend, const std::string& name, const std::string& source,
               rbs::Program* program, std::string* error, std::ostream& out = std::cout) {
    std::ostringstream err;
    try {
        *program = rbs::Parse(source, gDefinitions);
    } catch (const rbs::ScriptError& e) {
        *error = (e.file.empty() ? name : e.file) + ": " + e.what();
        std::cerr << *error << "\n";
        return false;
    }
    rbs::Interpreter in(backend, out);
    backend.setCurrent(&in);
    bool ok = true;
    try {
        in.run(*program);
    } catch (const rbs::ScriptError& e) {
        *error = (e.file.empty() ? name : e.file) + ": " + e.what();
        std::cerr << *error << "\n";
        ok = false;
    }
    in.clear();
    backend.setCurrent(nullptr);
    out.flush();
    return ok;
}

std::string Stem(const std::string& path) {
    size_t slash = path.find_last_of('/');
    std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
    size_t dot = base.find_last_of('.');
    return dot == std::string::npos || dot == 0 ? base : base.substr(0, dot);
}

// The reference entries for a name, from the text built into the runner.
int Help(const std::string& name) {
    std::vector<rbs::ReferenceEntry> entries = rbs::ParseReference(rbs::BuiltInReference());
    std::vector<const rbs::ReferenceEntry*> found = rbs::FindEntries(entries, name);
    if (found.empty()) {
        std::cerr << "rbscript: no reference entry for " << name << " (see rbscript --list)\n";
        return 1;
    }
    for (size_t i = 0; i < found.size(); ++i) std::cout << (i ? "\n" : "") << found[i]->text;
    return 0;
}

// The one-line description under a figure: the reference's summary of the
// call, or of its class for a filter's result.
std::string Note(const std::vector<rbs::ReferenceEntry>& entries, const std::string& call) {
    for (const std::string& name : {call.substr(0, call.find('.')), call}) {
        std::vector<const rbs::ReferenceEntry*> e = rbs::FindEntries(entries, name);
        if (e.size() == 1 && e[0]->title == name && e[0]->declarations[0].rfind("class ", 0) == 0) return e[0]->summary;
    }
    std::vector<const rbs::ReferenceEntry*> e = rbs::FindEntries(entries, call);
    return e.size() == 1 ? e[0]->summary : "";
}

// Every script with its pictures and its printed output collected into the
// gallery page; each result is shown beside the picture it was made from.
int RunGallery(const Options& o, rbs::HostBackend& backend) {
    std::vector<rbs::ReferenceEntry> entries = rbs::ParseReference(rbs::BuiltInReference());
    rbs::Gallery gallery(o.galleryDir);
    gallery.setInputName(o.input.empty() ? "the 640 x 480 test card" : o.input.substr(o.input.find_last_of('/') + 1));
    int status = 0;
    rbs::Program program;
    backend.trackOrigins(true);
    for (const std::string& f : o.files) {
        std::string source, error;
        if (!ReadFile(f, &source)) {
            std::cerr << "rbscript: cannot read " << f << "\n";
            status = 1;
            continue;
        }
        std::string stem = Stem(f);
        gallery.beginScript(stem, source);
        backend.setBaseDir(gallery.scriptDir(stem));
        std::map<const void*, std::string> inputFiles;   // each input picture saved once
        backend.onSaved([&](const std::string& path) {
            const rbs::HostBackend::Origin* origin = backend.originOf(backend.lastSaved());
            if (!origin || !origin->input) {
                gallery.saved(path, backend.currentLine());
                return;
            }
            std::string& input = inputFiles[origin->input];
            if (input.empty()) {
                input = gallery.scriptDir(stem) + "/input-" + std::to_string(inputFiles.size()) + ".png";
                backend.savePicture(origin->input, input);
            }
            gallery.saved(path, backend.currentLine(), input, origin->call, Note(entries, origin->call));
        });
        std::ostringstream printed;
        if (!RunScript(backend, f, source, &program, &error, printed)) status = 1;
        std::cout << printed.str();
        gallery.endScript(error, printed.str());
        backend.clearOrigins();
    }
    backend.onSaved(nullptr);
    backend.trackOrigins(false);
    std::string page = gallery.write();
    if (page.empty()) {
        std::cerr << "rbscript: cannot write the gallery page in " << o.galleryDir << "\n";
        return 1;
    }
    std::cout << "gallery: " << page << "\n";
    return status;
}

// The listing's lines whose name (class, or Owner.Member) contains the
// pattern, case ignored.
std::string FilterListing(const std::string& listing, const std::string& pattern) {
    std::istringstream in(listing);
    std::string out, want = rbs::Lower(pattern);
    for (std::string line; std::getline(in, line);) {
        size_t start = line.find(' ');
        if (start == std::string::npos) continue;
        size_t end = line.find_first_of(" (", start + 1);
        std::string name = line.substr(start + 1, end == std::string::npos ? std::string::npos : end - start - 1);
        if (rbs::Lower(name).find(want) != std::string::npos) out += line + "\n";
    }
    return out;
}

void PrintTiming(const rbs::HostBackend& backend) {
    std::vector<rbs::HostBackend::Timing> rows = backend.timings();
    long calls = 0;
    for (const auto& r : rows) calls += r.count;
    std::printf("timing: %ld plugin call%s\n%8s %12s %12s  %s\n", calls, calls == 1 ? "" : "s", "calls", "total ms",
                "mean ms", "name");
    for (const auto& r : rows)
        std::printf("%8ld %12.3f %12.4f  %s\n", r.count, r.seconds * 1e3, r.seconds * 1e3 / r.count, r.name.c_str());
    std::fflush(stdout);
}

int Run(const Options& o) {
    OwnDisplay display;
    th::Host host;
    for (const std::string& p : o.plugins) {
        try {
            // The loaded copy is not needed on disk once open: removed at
            // once, nothing is left behind however the run ends.
            const th::LoadedPlugin& loaded = host.load(p);
            if (!loaded.copyPath.empty()) unlink(loaded.copyPath.c_str());
        } catch (const th::CallError& e) {
            std::cerr << "rbscript: cannot load plugin " << p << ": " << e.what() << "\n";
            return 2;
        }
    }
    if (o.list) {
        std::string listing = rbs::ListVocabulary(host);
        std::cout << (o.listPattern.empty() ? listing : FilterListing(listing, o.listPattern));
        return 0;
    }
    std::vector<std::string> definitions = o.definitions;
    for (const std::string& project : o.projects) {
        std::string text;
        if (!ReadFile(project, &text)) {
            std::cerr << "rbscript: cannot read " << project << "\n";
            return 1;
        }
        size_t slash = project.find_last_of('/');
        std::string dir = slash == std::string::npos ? "" : project.substr(0, slash + 1);
        for (const std::string& f : rbs::ProjectFiles(text)) definitions.push_back(f[0] == '/' ? f : dir + f);
    }
    for (const std::string& f : definitions) {
        rbs::SourceFile file{f, ""};
        if (!ReadFile(f, &file.text)) {
            std::cerr << "rbscript: cannot read " << f << "\n";
            return 1;
        }
        gDefinitions.push_back(std::move(file));
    }
    th::Ledger::Snapshot before = host.ledger().snapshot();
    int status = 0;
    {
        rbs::HostBackend backend(host);
        backend.setInput(o.input);
        rbs::Program program;
        std::string error;
        if (o.hasCode) {
            if (!RunScript(backend, "-e", o.code, &program, &error)) status = 1;
        } else if (!o.galleryDir.empty()) {
            status = RunGallery(o, backend);
        } else {
            for (const std::string& f : o.files) {
                std::string source;
                if (!ReadFile(f, &source)) {
                    std::cerr << "rbscript: cannot read " << f << "\n";
                    status = 1;
                    continue;
                }
                if (!RunScript(backend, f, source, &program, &error)) status = 1;
            }
        }
        if (o.timing) PrintTiming(backend);
    }
    if (o.ledger) {
        std::string diff = host.ledger().diffSince(before);
        std::string errors = host.ledger().errorText();
        size_t live = 0;
        for (const void* obj : host.ledger().liveObjects())
            if (!before.refs.count(obj)) ++live;
        if (!diff.empty()) std::cerr << diff << "\n";
        if (!errors.empty()) std::cerr << errors << "\n";
        std::cout << "ledger: " << live << " live objects\n";
        if (!diff.empty() || !errors.empty()) status = status ? status : 1;
    }
    return status;
}

}  // namespace

int main(int argc, char** argv) {
    std::cout << std::unitbuf;   // each Print reaches a pipe as it is made
    Options o;
    if (!ParseOptions(argc, argv, &o)) return Usage();
    if (!o.help.empty()) return Help(o.help);
    try {
        return Run(o);
    } catch (const std::exception& e) {
        std::cerr << "rbscript: " << e.what() << "\n";
        return 2;
    }
}
