// rbscript: runs REALbasic-subset scripts against the plugins loaded into the
// emulated host.
//   rbscript [--plugin PATH]... [--ledger] [--input FILE] FILE.rbs... [MODULE.rbbas]... [PROJECT.rbvcp]
//            (- : the script from standard input)
// .rbbas files (modules and classes, as the IDE saves them) are loaded before each script;
// a project file (.rbvcp) loads the modules and classes it lists.
//   rbscript [--plugin PATH]... -e 'statements'
//   rbscript [--plugin PATH]... --list [PATTERN]
//   rbscript [--plugin PATH]... --gallery DIR [--input FILE] FILE.rbs...
//   rbscript --help NAME
// --timing ends the run with a table of the plugin calls it made; --explain
// reports on standard error each plugin call that gives its failure value;
// --timeout SECONDS ends a script that runs longer.
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <map>
#include <sstream>
#include <streambuf>

#include "testhost/signals.h"
#include "tools/rbscript/gallery.h"
#include "tools/rbscript/host_backend.h"
#include "tools/rbscript/reference.h"

namespace {

struct Options {
    std::vector<std::string> plugins, files, definitions, projects;
    std::string code, galleryDir, input, listPattern, help;
    bool hasCode = false, list = false, ledger = false, timing = false, explain = false;
    double timeout = 0;  // seconds; 0: none
    std::string error;  // what was wrong with the command line
};

// A script's parsed form, kept whole while it runs, takes over a hundred
// times its text for short statements (4 MB of one-line sums: 540 MB):
// longer scripts are refused before they are parsed.
constexpr size_t kMaxScriptBytes = size_t(1) << 20;

// The exit code of a script stopped by --timeout: neither the usage code nor
// a signal's.
constexpr int kTimedOut = 3;

int Usage() {
    std::cerr << "usage: rbscript [--plugin PATH]... [--ledger] [--timing] [--explain] [--timeout SECONDS]\n"
                 "                [--input PICTURE] (FILE.rbs... | - | -e CODE) [MODULE.rbbas]... [PROJECT.rbvcp]\n"
                 "       rbscript [--plugin PATH]... --list [PATTERN]\n"
                 "       rbscript [--plugin PATH]... --gallery DIR [--input PICTURE] FILE.rbs...\n"
                 "       rbscript --help NAME      (NAME as Rotate90KRV, Picture.Rotate90KRV, PictureSepiaKRV.Run)\n";
    return 2;
}

bool ParseOptions(int argc, char** argv, Options* o) {
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        auto value = [&](std::string* into) {
            if (i + 1 >= argc) {
                o->error = a + " needs a value";
                return false;
            }
            *into = argv[++i];
            return true;
        };
        std::string v;
        if (a == "--plugin") {
            if (!value(&v)) return false;
            o->plugins.push_back(v);
        } else if (a == "-e") {
            if (!value(&o->code)) return false;
            o->hasCode = true;
        } else if (a == "--gallery") {
            if (!value(&o->galleryDir)) return false;
        } else if (a == "--input") {
            if (!value(&o->input)) return false;
        } else if (a == "--help") {
            if (!value(&o->help)) return false;
        } else if (a == "--list") {
            o->list = true;
            if (i + 1 < argc && argv[i + 1][0] != '-') o->listPattern = argv[++i];
        } else if (a == "--timeout") {
            char* end = nullptr;
            if (!value(&v)) return false;
            o->timeout = std::strtod(v.c_str(), &end);
            if (end == v.c_str() || *end || !(o->timeout > 0) || o->timeout > 1e6) {
                std::cerr << "rbscript: --timeout takes a number of seconds above 0, got " << v << "\n";
                return false;
            }
        } else if (a == "--ledger") o->ledger = true;
        else if (a == "--timing") o->timing = true;
        else if (a == "--explain") o->explain = true;
        else if (a.size() > 1 && a[0] == '-') {
            o->error = "unknown option " + a +
                       rbs::DidYouMean(a, {"--plugin", "-e", "--gallery", "--input", "--help", "--list", "--ledger",
                                           "--timing", "--explain", "--timeout"});
            return false;
        } else if (a.size() > 6 && a.compare(a.size() - 6, 6, ".rbbas") == 0) o->definitions.push_back(a);
        else if (a.size() > 6 && a.compare(a.size() - 6, 6, ".rbvcp") == 0) o->projects.push_back(a);
        else o->files.push_back(a);
    }
    if (o->plugins.empty()) {
        o->plugins.push_back(KRV_PICTURE_PLUGIN);
#ifdef KRV_BUILDSTAMP_PLUGIN
        o->plugins.push_back(KRV_BUILDSTAMP_PLUGIN);
#endif
    }
    if (o->hasCode && !o->files.empty()) {
        std::cerr << "rbscript: -e runs its CODE alone; give no FILE with it (got " << o->files[0] << ")\n";
        return false;
    }
    return o->list || o->hasCode || !o->files.empty() || !o->help.empty();
}

// The runner's own X server, if it started one: stopped on every way out.
volatile sig_atomic_t gDisplayPid = 0;
struct sigaction gPrevious[NSIG];
const int kFatalSignals[] = {SIGINT,  SIGTERM, SIGHUP, SIGQUIT, SIGPIPE, SIGALRM, SIGXCPU,
                             SIGSEGV, SIGBUS,  SIGFPE, SIGILL,  SIGABRT, SIGTRAP};

// Stops the server, then lets the signal do what it did before (a
// sanitizer's report, or the default end of the process).
void StopDisplayOnSignal(int sig, siginfo_t* info, void* context) {
    pid_t pid = gDisplayPid;
    gDisplayPid = 0;
    if (pid > 0) kill(pid, SIGTERM);
    th::PassSignalOn(gPrevious[sig], sig, info, context);
}

// The pid is stored before the first handler is installed, so a signal landing halfway through the
// loop already finds the server to stop.
void GuardDisplay(pid_t pid) {
    gDisplayPid = pid;
    for (int sig : kFatalSignals) {
        struct sigaction sa;
        std::memset(&sa, 0, sizeof sa);
        sa.sa_sigaction = StopDisplayOnSignal;
        // SA_RESETHAND puts the default action back on entry, so a repeat of the same fault inside
        // the handler ends the process and cannot recurse. SA_NODEFER leaves the signal unblocked,
        // so the handler's raise takes effect at once.
        sa.sa_flags = SA_SIGINFO | SA_RESETHAND | SA_NODEFER;
        sigemptyset(&sa.sa_mask);
        sigaction(sig, &sa, &gPrevious[sig]);
    }
}

// A private X server for the run when none is given, stopped by its pid.
// The server picks a free display itself and writes its number to a pipe
// (-displayfd) once it accepts connections: no other runner can take the
// same number in between, as it could when a free number was guessed here.
class OwnDisplay {
public:
    OwnDisplay() {
        if (std::getenv("DISPLAY")) return;
        int fds[2];
        if (pipe(fds) != 0) return;
        pid_t parent = getpid();
        pid_t pid = fork();
        if (pid == 0) {
            // A runner killed outright still takes its server with it.
            prctl(PR_SET_PDEATHSIG, SIGTERM);
            if (getppid() != parent) _exit(0);
            close(fds[0]);
            std::freopen("/dev/null", "w", stdout);
            std::freopen("/dev/null", "w", stderr);
            std::string fd = std::to_string(fds[1]);
            execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1280x1024x24", "-nolisten", "tcp",
                   (char*)nullptr);
            _exit(127);
        }
        close(fds[1]);
        if (pid < 0) {
            close(fds[0]);
            return;
        }
        GuardDisplay(pid);
        pid_ = pid;
        // The number, newline-terminated; end of file: the server failed.
        std::string number;
        char ch;
        struct pollfd wait = {fds[0], POLLIN, 0};
        while (number.size() < 12 && poll(&wait, 1, 30000) == 1 && read(fds[0], &ch, 1) == 1 && ch != '\n')
            number += ch;
        close(fds[0]);
        if (number.empty() || number.find_first_not_of("0123456789") != std::string::npos) {
            stop();
            return;
        }
        setenv("DISPLAY", (":" + number).c_str(), 1);
    }
    ~OwnDisplay() { stop(); }

private:
    void stop() {
        if (!pid_) return;
        gDisplayPid = 0;
        kill(pid_, SIGTERM);
        waitpid(pid_, nullptr, 0);
        pid_ = 0;
    }
    pid_t pid_ = 0;
};

// A script's text: "-" is standard input.  False with the reason on a
// directory, a missing or an unreadable file.
bool ReadScript(const std::string& path, std::string* text, std::string* why) {
    if (path == "-") {
        std::ostringstream s;
        s << std::cin.rdbuf();
        *text = s.str();
        if (std::cin.bad()) {
            *why = "cannot read standard input";
            return false;
        }
        return true;
    }
    struct stat st;
    if (stat(path.c_str(), &st) != 0) {
        *why = "cannot read " + path + ": " + std::strerror(errno);
        return false;
    }
    if (S_ISDIR(st.st_mode)) {
        *why = "cannot read " + path + ": it is a directory";
        return false;
    }
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        *why = "cannot read " + path + ": " + std::strerror(errno);
        return false;
    }
    std::ostringstream s;
    s << in.rdbuf();
    if (in.bad()) {
        *why = "cannot read " + path + ": " + std::strerror(errno);
        return false;
    }
    *text = s.str();
    return true;
}

// A script within the runner's limit, or false with the message on stderr.
bool WithinLimit(const std::string& name, const std::string& source) {
    if (source.size() <= kMaxScriptBytes) return true;
    std::cerr << "rbscript: " << name << ": the script is " << source.size()
              << " bytes, more than the runner's limit of " << kMaxScriptBytes << " bytes (" << (kMaxScriptBytes >> 20)
              << " MB)\n";
    return false;
}

// --timeout: a timer whose signal ends the run, naming the script and the
// line it was on.  Set before each script, so each has the whole time.
const rbs::HostBackend* gTimedBackend = nullptr;
const char* gTimedScript = "";
double gTimeout = 0;

char gTimeoutText[64] = "";  // "2.5", made before the timer runs

void AppendText(char* buf, size_t* n, size_t cap, const char* text) {
    for (; *text && *n + 1 < cap; ++text) buf[(*n)++] = *text;
}

void AppendNumber(char* buf, size_t* n, size_t cap, long v) {
    char digits[24];
    size_t k = 0;
    do digits[k++] = char('0' + v % 10);
    while ((v /= 10) > 0 && k < sizeof digits);
    while (k > 0 && *n + 1 < cap) buf[(*n)++] = digits[--k];
}

// Only async-signal-safe calls: the message is put together by hand.
void TimedOut(int) {
    char buf[512];
    size_t n = 0;
    AppendText(buf, &n, sizeof buf, "rbscript: ");
    AppendText(buf, &n, sizeof buf, gTimedScript);
    AppendText(buf, &n, sizeof buf, ": line ");
    AppendNumber(buf, &n, sizeof buf, gTimedBackend ? gTimedBackend->currentLine() : 0);
    AppendText(buf, &n, sizeof buf, ": stopped, still running after the timeout of ");
    AppendText(buf, &n, sizeof buf, gTimeoutText);
    AppendText(buf, &n, sizeof buf, " seconds\n");
    ssize_t ignored = write(STDERR_FILENO, buf, n);
    (void)ignored;
    pid_t display = gDisplayPid;
    if (display > 0) kill(display, SIGTERM);
    _exit(kTimedOut);
}

void StartTimer(const rbs::HostBackend& backend, const std::string& name) {
    if (gTimeout <= 0) return;
    gTimedBackend = &backend;
    gTimedScript = name.c_str();
    std::snprintf(gTimeoutText, sizeof gTimeoutText, "%g", gTimeout);
    struct sigaction sa;
    std::memset(&sa, 0, sizeof sa);
    sa.sa_handler = TimedOut;
    sigemptyset(&sa.sa_mask);
    sigaction(SIGALRM, &sa, nullptr);
    struct itimerval t = {};
    t.it_value.tv_sec = time_t(gTimeout);
    t.it_value.tv_usec = suseconds_t((gTimeout - std::floor(gTimeout)) * 1e6);
    if (t.it_value.tv_sec == 0 && t.it_value.tv_usec == 0) t.it_value.tv_usec = 1;
    setitimer(ITIMER_REAL, &t, nullptr);
}

void StopTimer() {
    if (gTimeout <= 0) return;
    struct itimerval t = {};
    setitimer(ITIMER_REAL, &t, nullptr);
    gTimedBackend = nullptr;
}
// The definition files every script loads first.
std::vector<rbs::SourceFile> gDefinitions;

// Runs one script; false (with the message on stderr) on an error.  Every
// variable is released before returning.
bool RunScript(rbs::HostBackend& backend, const std::string& name, const std::string& source, rbs::Program* program,
               std::string* error, std::ostream& out = std::cout) {
    if (!WithinLimit(name, source)) {
        *error = name + ": the script is beyond the runner's limit";
        return false;
    }
    StartTimer(backend, name);
    try {
        *program = rbs::Parse(source, gDefinitions);
    } catch (const rbs::ScriptError& e) {
        StopTimer();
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
    StopTimer();
    in.clear();
    backend.setCurrent(nullptr);
    out.flush();
    return ok;
}

// File name without directory and last extension: "a.d/b.c.rbs" gives "b.c". The directory goes
// first so that its dots do not count, and a leading dot is kept, so ".rbs" stays ".rbs".
std::string Stem(const std::string& path) {
    size_t slash = path.find_last_of('/');
    std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
    size_t dot = base.find_last_of('.');
    return dot == std::string::npos || dot == 0 ? base : base.substr(0, dot);
}

// Titles close to a name that has no entry: the one DidYouMean picks among
// whole titles and their member names, then those containing the name.
std::string Suggestions(const std::vector<rbs::ReferenceEntry>& entries, const std::string& name) {
    std::vector<std::string> titles, members, close;
    for (const rbs::ReferenceEntry& e : entries) {
        titles.push_back(e.title);
        members.push_back(e.title.substr(e.title.find('.') + 1));
    }
    for (const std::vector<std::string>* names : {&titles, &members}) {
        std::string one = rbs::DidYouMean(name, *names);
        if (!one.empty()) {
            std::string pick = one.substr(one.find("mean ") + 5);
            pick.pop_back();
            for (size_t k = 0; k < names->size(); ++k)
                if ((*names)[k] == pick && std::find(close.begin(), close.end(), titles[k]) == close.end())
                    close.push_back(titles[k]);
        }
    }
    std::string want = rbs::Lower(name);
    for (const std::string& t : titles)
        if (close.size() < 8 && want.size() >= 3 && rbs::Lower(t).find(want) != std::string::npos &&
            std::find(close.begin(), close.end(), t) == close.end())
            close.push_back(t);
    if (close.empty()) return "";
    std::string out = "; close names:";
    for (const std::string& c : close) out += " " + c;
    return out;
}

// The reference entries for a name, from the text built into the runner.
int Help(const std::string& name) {
    std::vector<rbs::ReferenceEntry> entries = rbs::ParseReference(rbs::BuiltInReference());
    std::vector<const rbs::ReferenceEntry*> found = rbs::FindEntries(entries, name);
    if (found.empty()) {
        std::cerr << "rbscript: no reference entry for " << name << Suggestions(entries, name)
                  << " (see rbscript --list)\n";
        return 1;
    }
    for (size_t i = 0; i < found.size(); ++i) std::cout << (i ? "\n" : "") << found[i]->text;
    return 0;
}

// The one-line description under a figure: the reference's summary of the
// call, or of its class for a filter's result.
std::string Note(const std::vector<rbs::ReferenceEntry>& entries, const std::string& call) {
    // For "PictureSepiaKRV.Run" the class part is tried first, then the whole call. Only a sole
    // match with exactly that title and a class declaration is taken, so a method's owner that is
    // no documented class falls through to the lookup below.
    for (const std::string& name : {call.substr(0, call.find('.')), call}) {
        std::vector<const rbs::ReferenceEntry*> e = rbs::FindEntries(entries, name);
        if (e.size() == 1 && e[0]->title == name && e[0]->declarations[0].rfind("class ", 0) == 0) return e[0]->summary;
    }
    std::vector<const rbs::ReferenceEntry*> e = rbs::FindEntries(entries, call);
    // Several matches give an empty note, since nothing tells which of them was called.
    return e.size() == 1 ? e[0]->summary : "";
}

// Calls whose change 1:1 hides (resampling, blurs and 5 x 5 kernels, level
// stretches): their figures add magnified crops.
bool Magnified(const std::string& call) {
    for (const char* c : {"Picture.ScaleKRV", "Picture.AutoLevelKRV", "PictureConvolutionKRV.Run",
                          "PictureMatrixKRV.Run", "PictureMatrixKRV.RunRGB"})
        if (call == c) return true;
    return false;
}

struct Region {
    int x, y, w, h;
};

// Fine detail of an input of w x h: the middle of its bottom band, where the
// test card has one-pixel checks beside lines and the grey steps above.
Region DetailOf(int w, int h) {
    Region r{0, 0, std::min(40, w), std::min(30, h)};
    r.x = std::clamp(w / 2 - r.w / 2, 0, w - r.w);
    r.y = std::clamp(h * 7 / 8 - r.h / 2, 0, h - r.h);
    return r;
}

// The same region in a picture of w x h made from an input of iw x ih.
Region SameRegion(const Region& r, int iw, int ih, int w, int h) {
    Region s{static_cast<int>(int64_t(r.x) * w / iw), static_cast<int>(int64_t(r.y) * h / ih),
             std::max(1, static_cast<int>(int64_t(r.w) * w / iw)),
             std::max(1, static_cast<int>(int64_t(r.h) * h / ih))};
    s.w = std::min(s.w, w - s.x);
    s.h = std::min(s.h, h - s.y);
    return s;
}

// A region of a picture, four times as large, nearest neighbour.
void SaveMagnified(rbs::HostBackend& backend, const void* picture, const Region& r, const std::string& path) {
    const int k = 4;
    th::Host& host = backend.host();
    auto p = static_cast<REALpicture>(const_cast<void*>(picture));
    std::vector<uint32_t> px = host.pixels(p), big(static_cast<size_t>(r.w) * k * r.h * k);
    int width = host.width(p);
    for (int y = 0; y < r.h * k; ++y)
        for (int x = 0; x < r.w * k; ++x)
            big[static_cast<size_t>(y) * r.w * k + x] = px[static_cast<size_t>(r.y + y / k) * width + r.x + x / k];
    REALpicture m = host.makePicture(r.w * k, r.h * k, big);
    backend.savePicture(m, path);
    backend.forget(m);
    host.release(m);
}

// The crops of a figure: the detail of each input and the same region of
// the result, beside the result's file.
std::vector<rbs::Gallery::Image> Crops(rbs::HostBackend& backend, const rbs::HostBackend::Origin& origin,
                                       const void* result, const std::string& resultPath) {
    th::Host& host = backend.host();
    auto size = [&](const void* p, int* w, int* h) {
        *w = host.width(static_cast<REALpicture>(const_cast<void*>(p)));
        *h = host.height(static_cast<REALpicture>(const_cast<void*>(p)));
    };
    std::string stem = resultPath.substr(0, resultPath.find_last_of('.'));
    std::vector<rbs::Gallery::Image> crops;
    int iw, ih, w, h;
    size(origin.inputs[0].second, &iw, &ih);
    size(result, &w, &h);
    if (iw < 1 || ih < 1 || w < 1 || h < 1) return crops;
    Region detail = DetailOf(iw, ih);
    for (size_t i = 0; i < origin.inputs.size(); ++i) {
        int pw, ph;
        size(origin.inputs[i].second, &pw, &ph);
        if (pw != iw || ph != ih) continue;
        std::string path = stem + "-" + origin.inputs[i].first + "-x4.png";
        SaveMagnified(backend, origin.inputs[i].second, detail, path);
        crops.push_back({origin.inputs[i].first + " x4", path});
    }
    SaveMagnified(backend, result, SameRegion(detail, iw, ih, w, h), stem + "-result-x4.png");
    crops.push_back({"result x4", stem + "-result-x4.png"});
    return crops;
}

// What a script prints, kept whole and handed to the gallery piece by piece
// with the line of the statement that printed it.
class PrintedByLine : public std::streambuf {
public:
    PrintedByLine(const rbs::HostBackend& backend, rbs::Gallery& gallery) : backend_(backend), gallery_(gallery) {}
    const std::string& text() const { return text_; }

protected:
    int overflow(int c) override {
        if (c != traits_type::eof()) {
            char ch = static_cast<char>(c);
            put(&ch, 1);
        }
        return traits_type::not_eof(c);
    }
    std::streamsize xsputn(const char* s, std::streamsize n) override {
        put(s, static_cast<size_t>(n));
        return n;
    }

private:
    void put(const char* s, size_t n) {
        text_.append(s, n);
        gallery_.printed(backend_.currentLine(), std::string(s, n));
    }
    const rbs::HostBackend& backend_;
    rbs::Gallery& gallery_;
    std::string text_;
};

// Every script with its pictures and its printed output collected into the
// gallery page; each result is shown beside the pictures it was made from,
// and what the statements printed under them.
int RunGallery(const Options& o, rbs::HostBackend& backend) {
    // A picture that cannot be loaded stops the run once, before any script
    // and before the gallery folder is touched.
    if (!o.input.empty()) {
        try {
            std::vector<rbs::Arg> none;
            backend.callFunction("InputPicture", none);
        } catch (const std::runtime_error& e) {
            std::cerr << "rbscript: " << e.what() << "\n";
            return 1;
        }
    }
    std::vector<rbs::ReferenceEntry> entries = rbs::ParseReference(rbs::BuiltInReference());
    rbs::Gallery gallery(o.galleryDir);
    gallery.setInputName(o.input.empty() ? "the 640 x 480 test card" : o.input.substr(o.input.find_last_of('/') + 1));
    int status = 0;
    rbs::Program program;
    backend.trackOrigins(true);
    for (const std::string& f : o.files) {
        std::string source, error, why;
        if (!ReadScript(f, &source, &why)) {
            std::cerr << "rbscript: " << why << "\n";
            status = 1;
            continue;
        }
        std::string stem = Stem(f);
        gallery.beginScript(stem, source);
        backend.setBaseDir(gallery.scriptDir(stem));
        std::map<const void*, std::string> inputFiles;  // each input picture saved once
        backend.onSaved([&](const std::string& path) {
            const void* result = backend.lastSaved();
            const rbs::HostBackend::Origin* origin = backend.originOf(result);
            if (!origin || origin->inputs.empty()) {
                gallery.saved(path, backend.currentLine());
                return;
            }
            rbs::Gallery::Making making;
            making.call = origin->call;
            making.note = Note(entries, origin->call);
            for (const auto& [label, picture] : origin->inputs) {
                std::string& file = inputFiles[picture];
                if (file.empty()) {
                    file = gallery.scriptDir(stem) + "/input-" + std::to_string(inputFiles.size()) + ".png";
                    backend.savePicture(picture, file);
                }
                making.inputs.push_back({label, file});
            }
            if (Magnified(origin->call)) making.crops = Crops(backend, *origin, result, path);
            gallery.saved(path, backend.currentLine(), making);
        });
        PrintedByLine printed(backend, gallery);
        std::ostream out(&printed);
        if (!RunScript(backend, f, source, &program, &error, out)) status = 1;
        std::cout << printed.text();
        gallery.endScript(error);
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
    // Times are kept in seconds and shown in milliseconds: 0.002 s over 4 calls prints a total of
    // 2.000 and a mean of 0.5000.
    for (const auto& r : rows)
        std::printf("%8ld %12.3f %12.4f  %s\n", r.count, r.seconds * 1e3, r.seconds * 1e3 / r.count, r.name.c_str());
    // This table goes through stdio while the rest uses std::cout; the flush keeps it ahead of the
    // ledger line when stdout is a pipe.
    std::fflush(stdout);
}

int Run(const Options& o) {
    OwnDisplay display;
    th::Host host;
    // A script's pictures live on the server, as a real host's do: the
    // tests' second copy of every result would halve the largest picture a
    // script can make.
    host.setKeepBufferBytes(false);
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
        std::string shown = o.listPattern.empty() ? listing : FilterListing(listing, o.listPattern);
        if (shown.empty()) {
            std::cerr << "rbscript: nothing in the vocabulary matches " << o.listPattern << "\n";
            return 1;
        }
        std::cout << shown;
        return 0;
    }
    std::vector<std::string> definitions = o.definitions;
    for (const std::string& project : o.projects) {
        std::string text, why;
        if (!ReadScript(project, &text, &why)) {
            std::cerr << "rbscript: " << why << "\n";
            return 1;
        }
        size_t slash = project.find_last_of('/');
        std::string dir = slash == std::string::npos ? "" : project.substr(0, slash + 1);
        for (const std::string& f : rbs::ProjectFiles(text)) definitions.push_back(f[0] == '/' ? f : dir + f);
    }
    for (const std::string& f : definitions) {
        rbs::SourceFile file{f, ""};
        std::string why;
        if (!ReadScript(f, &file.text, &why)) {
            std::cerr << "rbscript: " << why << "\n";
            return 1;
        }
        gDefinitions.push_back(std::move(file));
    }
    th::Ledger::Snapshot before = host.ledger().snapshot();
    int status = 0;
    {
        rbs::HostBackend backend(host);
        backend.setInput(o.input);
        if (o.explain) backend.explainTo(&std::cerr);
        rbs::Program program;
        std::string error;
        if (o.hasCode) {
            if (!RunScript(backend, "-e", o.code, &program, &error)) status = 1;
        } else if (!o.galleryDir.empty()) {
            status = RunGallery(o, backend);
        } else {
            for (const std::string& f : o.files) {
                std::string source, why;
                if (!ReadScript(f, &source, &why)) {
                    std::cerr << "rbscript: " << why << "\n";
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
    std::cout << std::unitbuf;  // each Print reaches a pipe as it is made
    Options o;
    if (!ParseOptions(argc, argv, &o)) {
        if (!o.error.empty()) std::cerr << "rbscript: " << o.error << "\n";
        return Usage();
    }
    if (!o.help.empty()) return Help(o.help);
    gTimeout = o.timeout;
    int status;
    try {
        status = Run(o);
    } catch (const std::exception& e) {
        std::cerr << "rbscript: " << e.what() << "\n";
        return 2;
    }
    // Output lost to a full device or a closed descriptor is an error.
    std::cout.flush();
    if (!std::cout) {
        std::cerr << "rbscript: cannot write to standard output (full or closed): what the scripts printed is lost\n";
        return status ? status : 1;
    }
    return status;
}
