// Two processes feed one table.  The i386 bench (no peers) times each row's
// kernel as the i386 library runs it, on the widest path this processor has
// and pinned to SSE2, its i386 copies, and whole calls through the emulated
// host:
//     krv_bench --rows FILE [google benchmark flags]
// The x86-64 bench times the peers, its own copies and the peers' whole
// jobs, and writes the table from both:
//     krv_bench --ours FILE --table OUT [google benchmark flags]
#include <benchmark/benchmark.h>
#if KRV_BENCH_PEERS
#include <opencv2/core.hpp>
#endif
#include <emmintrin.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#if KRV_BENCH_PEERS
#include <vips/vips.h>
#endif

#include <algorithm>
#include <chrono>
#include <iterator>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "bench/bench_table.h"
#include "picture/access/byte_shuffles.h"
#include "picture/access/processor.h"

namespace bench {

std::vector<Row>& Rows() {
    static std::vector<Row> rows;
    return rows;
}

std::vector<std::function<void()>>& LateRows() {
    static std::vector<std::function<void()>> late;
    return late;
}

const std::vector<std::pair<std::string, std::string>>& CallKernels() {
    static const std::vector<std::pair<std::string, std::string>> kernels = {
        {"call Rotate90KRV", "rotate 90"},
        {"call Rotate180KRV", "rotate 180"},
        {"call Rotate270KRV", "rotate 270"},
        {"call HMirrorKRV", "mirror left-right"},
        {"call VMirrorKRV", "mirror top-bottom"},
        {"call RotateKRV(30)", "rotate 30 (three shears)"},
        {"call ScaleKRV(1333, 1000)", "box shrink to 1333x1000"},
        {"call ScaleKRV(8000, 6000, cubic)", "cubic grow to 8000x6000"},
        {"call CopyRGBtoMemoryblockKRV", "export RGB"},
        {"call CopyARGBtoMemoryblockKRV", "export ARGB little-endian"},
        {"call CopyRtoMemoryblockKRV", "export red, 1 byte a pixel"},
        {"call MemoryblockRGBtoPictureKRV", "import RGB"},
        {"call MemoryblockARGBtoPictureKRV", "import ARGB little-endian"},
        {"call MemoryblockGrayToPictureKRV", "import grey, 1 byte a pixel"},
        {"call PicturetoBinaryStringKRV", "picture to binary string"},
        {"call BinaryStringtoPictureKRV", "binary string to picture"},
        {"call PictureMinMaxKRV.FindAll", "min/max with positions"},
        {"call ChangeBrightnessAbsoluteKRV", "brightness abs"},
        {"call ChangeBrightnessLinearKRV", "brightness linear"},
        {"call ChangeCustomKRV", "custom map"},
        {"call ChangeContrastKRV", "contrast"},
        {"call InvertKRV", "invert"},
        {"call AutoLevelKRV", "auto level"},
        {"call CountColorKRV", "count colour"},
        {"call CountColorsKRV", "R, G, B histograms"},
        {"call TransformColorsKRV", "per-channel LUT"},
        {"call CombinePicturesKRV", "combine"},
        {"call BlendPicturesKRV", "weighted blend"},
        {"call BlendPicturesWithMaskKRV", "mask blend"},
        {"call TintPictureKRV", "tint"},
        {"call PictureConvolutionKRV.Run", "separable 3-tap"},
        {"call PictureLut3DKRV.Run", "3-D LUT tetrahedral"},
        {"call PictureMatrix3DKRV.Run", "3x3 colour matrix"},
        {"call PictureMatrixKRV.Run", "5x5 integer kernel"},
        {"call PictureSepiaKRV.Run", "sepia"},
    };
    return kernels;
}

std::string KernelOf(const std::string& call) {
    for (const auto& k : CallKernels())
        if (k.first == call) return k.second;
    return std::string();
}

namespace {

// The pieces of text between the separators (one piece for empty text).
std::vector<std::string> Split(const std::string& text, const std::string& separator) {
    std::vector<std::string> pieces;
    for (size_t at = 0;;) {
        const size_t end = text.find(separator, at);
        pieces.push_back(text.substr(at, end == std::string::npos ? std::string::npos : end - at));
        if (end == std::string::npos) return pieces;
        at = end + separator.size();
    }
}

// One field's samples: one from each process that timed it (the median of
// its repetitions, or its one run; each round of ./run bench adds one), and
// their median in the table.
struct Samples {
    std::vector<double> ms;
    void add(double v) {
        if (v >= 0) ms.push_back(v);
    }
    double median() const {
        if (ms.empty()) return -1;
        std::vector<double> s = ms;
        std::sort(s.begin(), s.end());
        const size_t n = s.size();
        return n % 2 ? s[n / 2] : (s[n / 2 - 1] + s[n / 2]) / 2;
    }
    std::string text() const {
        std::string out;
        char buf[32];
        for (double v : ms) {
            snprintf(buf, sizeof buf, "%s%.6f", out.empty() ? "" : ",", v);
            out += buf;
        }
        return out;
    }
    void parse(const std::string& cell) {
        if (!cell.empty())
            for (const std::string& v : Split(cell, ",")) add(atof(v.c_str()));
    }
};

struct Timings {
    Samples ours, sse2;
    Samples floor;  // a call's: its pictures read from X
    Samples pairedKernel;  // a call's kernel, timed beside it
    Samples host;  // a call's: the host's hand-back of its result
    std::map<std::string, Samples> floors;  // a kernel's copies, by which
    std::map<std::string, Samples> peers;
    // A call's times and host parts at the other sizes, and what it gave at
    // any size where it refused, by size.
    std::map<std::string, Samples> sizes, sizeHosts;
    std::map<std::string, std::string> refused;
    std::string kernel;
    bool call = false;
    // The peer with the lowest median, and that median (-1: none).
    double bestPeer(std::string* name = nullptr) const { return Lowest(peers, name); }
    static double Lowest(const std::map<std::string, Samples>& by, std::string* name) {
        double best = -1;
        for (const auto& p : by) {
            const double m = p.second.median();
            if (m >= 0 && (best < 0 || m < best)) {
                best = m;
                if (name) *name = p.first;
            }
        }
        return best;
    }
    // The fastest of the copies (-1: none timed).
    double bestFloor(std::string* name = nullptr) const { return Lowest(floors, name); }
};
std::map<std::string, Timings> gTimings;
std::vector<std::string> gOrder;

// How many repetitions each process runs of each row: their median is the
// process's sample.  ./run bench runs one, round after round.
int gRepetitions = 5;

// A call that refused (gave nil, False or an error) is not timed: a counter
// named after its refusal stands in for the time.
constexpr const char* kRefusals[] = {"nil", "False", "error"};

class TableReporter : public benchmark::ConsoleReporter {
    static const char* RefusalOf(const Run& run) {
        for (const char* why : kRefusals)
            if (run.counters.count(why)) return why;
        return nullptr;
    }

public:
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            const bool single = run.run_type == Run::RT_Iteration && run.repetitions <= 1;
            if (!single && (run.run_type != Run::RT_Aggregate || run.aggregate_name != "median")) continue;
            std::string name = run.run_name.function_name;  // "op|who"
            size_t bar = name.find('|');
            std::string op = name.substr(0, bar), who = name.substr(bar + 1);
            double ms = run.GetAdjustedRealTime();
            Timings& t = gTimings[op];
            const bool atSize = who.compare(0, 3, "at ") == 0;
            if (who == "ours" || atSize) {
                const std::string size = atSize ? who.substr(3) : CallSize{kWidth, kHeight}.name();
                if (const char* why = RefusalOf(run)) {
                    t.refused[size] = why;
                    continue;
                }
                const auto host = run.counters.find("host");
                if (atSize) {
                    t.sizes[size].add(ms);
                    if (host != run.counters.end()) t.sizeHosts[size].add(host->second.value);
                    continue;
                }
                if (host != run.counters.end()) t.host.add(host->second.value);
                t.ours.add(ms);
                const std::pair<const char*, Samples*> counters[] = {{"floor", &t.floor}, {"kernel", &t.pairedKernel}};
                for (const auto& c : counters) {
                    const auto found = run.counters.find(c.first);
                    if (found != run.counters.end()) c.second->add(found->second.value);
                }
            } else if (who == "ours SSE2") t.sse2.add(ms);
            else if (who.compare(0, 6, "floor ") == 0) t.floors[who.substr(6)].add(ms);
            else t.peers[who].add(ms);
        }
    }
};

void Register(const std::string& name, std::function<Body()> setup, bool sse2 = false) {
    benchmark::RegisterBenchmark(name.c_str(),
                                 [setup, sse2](benchmark::State& state) {
                                     PinLevel pin(sse2 ? Level::Sse2 : ProcessorLevel());
                                     Body body = setup();
                                     // Once untimed: memory the system took back since the last row must
                                     // come fresh again (on this machine's hypervisor, far slower than
                                     // anywhere a user runs).
                                     body();
                                     for (auto _ : state) body();
                                 })
        ->Unit(benchmark::kMillisecond)
        ->Repetitions(gRepetitions)
        ->ReportAggregatesOnly(true)
        ->UseRealTime();
}

// A whole call, its X read floor, the host's hand-back of its result and its
// kernel row's body (those it has) in turn, so that all see the same
// machine: the call's time is the row's, the others' go in counters, each in
// ms.  One iteration a repetition: on a virtual machine that hands freed
// memory back to its host, now and then a body's fresh pages come back
// slowly (92 MB in 116 to 338 ms against 3 to 7), and the median of single
// runs leaves such a run out where a mean of several would take it in.
constexpr int kCallIterations = 1;
[[maybe_unused]] void RegisterCall(const std::string& name, const Row& row, std::function<Body()> kernel) {
    std::function<Body()> parts[] = {row.ours, row.floor, kernel, row.host};
    std::function<const char*()> refused = row.refused;
    benchmark::RegisterBenchmark(name.c_str(),
                                 [parts, refused](benchmark::State& state) {
                                     PinLevel pin(ProcessorLevel());
                                     constexpr int kParts = 4;
                                     Body bodies[kParts];
                                     // The call's set-up runs it once, for its result's size or its refusal.
                                     bodies[0] = parts[0]();
                                     if (const char* why = refused ? refused() : nullptr) {
                                         for (auto _ : state) state.SetIterationTime(0);
                                         state.counters[why] = 1;
                                         return;
                                     }
                                     for (int i = 1; i < kParts; ++i)
                                         if (parts[i]) bodies[i] = parts[i]();
                                     double spent[kParts] = {};
                                     // Once untimed, as every row, and the call again once the others are
                                     // set up: with its set-up's run before theirs alone, the cubic grow
                                     // call took 1.3 s against 0.3 s.
                                     const bool alone = !bodies[1] && !bodies[2] && !bodies[3];
                                     for (int i = alone ? 1 : 0; i < kParts; ++i)
                                         if (bodies[i]) bodies[i]();
                                     using Clock = std::chrono::steady_clock;
                                     for (auto _ : state) {
                                         for (int i = 0; i < kParts; ++i) {
                                             if (!bodies[i]) continue;
                                             const Clock::time_point start = Clock::now();
                                             bodies[i]();
                                             spent[i] += std::chrono::duration<double>(Clock::now() - start).count();
                                         }
                                         state.SetIterationTime(spent[0]);
                                         spent[0] = 0;
                                     }
                                     const char* names[kParts] = {nullptr, "floor", "kernel", "host"};
                                     for (int i = 1; i < kParts; ++i)
                                         if (bodies[i])
                                             state.counters[names[i]] =
                                                 benchmark::Counter(1e3 * spent[i], benchmark::Counter::kAvgIterations);
                                     // A fixed count: sized by the call's time alone, a call far cheaper
                                     // than its floor (CloneKRV) made a repetition run for minutes.
                                 })
        ->Unit(benchmark::kMillisecond)
        ->Repetitions(gRepetitions)
        ->Iterations(kCallIterations)
        ->ReportAggregatesOnly(true)
        ->UseManualTime();
}

#if defined(__x86_64__)
constexpr const char* kArch = "x86-64";
#else
constexpr const char* kArch = "i386";
#endif

// A copy of n bytes with stores past the cache, 16 bytes at a time (every
// x86-64 processor and the i386 minimum have SSE2).
__attribute__((target("sse2"))) void StreamCopy(uint8_t* to, const uint8_t* from, size_t n) {
    size_t i = 0;
    for (; i < n && reinterpret_cast<uintptr_t>(to + i) % 16; ++i) to[i] = from[i];
    for (; i + 64 <= n; i += 64) {
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + i));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + i + 16));
        const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + i + 32));
        const __m128i d = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + i + 48));
        _mm_stream_si128(reinterpret_cast<__m128i*>(to + i), a);
        _mm_stream_si128(reinterpret_cast<__m128i*>(to + i + 16), b);
        _mm_stream_si128(reinterpret_cast<__m128i*>(to + i + 32), c);
        _mm_stream_si128(reinterpret_cast<__m128i*>(to + i + 48), d);
    }
    _mm_sfence();
    memcpy(to + i, from + i, n - i);
}

// A copy of as many bytes as the kernel must move, half read, half written:
// the C library's memcpy, or the stream copy.  Each process times both, so
// the floor is the fastest copy this machine does, i386 or x86-64.
std::function<Body()> FloorOf(double bytes, bool stream) {
    return [bytes, stream]() -> Body {
        size_t n = static_cast<size_t>(bytes / 2);
        auto from = std::make_shared<std::vector<uint8_t>>(n, 1);
        auto to = std::make_shared<std::vector<uint8_t>>(n, 2);
        return [from, to, stream]() {
            if (stream) StreamCopy(to->data(), from->data(), from->size());
            else memcpy(to->data(), from->data(), from->size());
            benchmark::ClobberMemory();
        };
    };
}

void RegisterFloors(const Row& row) {
    if (row.floorBytes <= 0) return;
    Register(row.op + "|floor " + kArch + " memcpy", FloorOf(row.floorBytes, false));
    Register(row.op + "|floor " + kArch + " stream", FloorOf(row.floorBytes, true));
}

std::string Cell(double v) {
    if (v < 0) return "-";
    char buf[32];
    snprintf(buf, sizeof buf, v < 10 ? "%.2f" : "%.1f", v);
    return buf;
}

std::string Ratio(double a, double b) { return a >= 0 && b > 0 ? Cell(a / b) : "-"; }

// The samples so far, one op a line, its fields tab-separated: op, ours,
// ours SSE2, a call's X read floor, whether a call, the call's kernel row,
// that kernel timed beside the call, the peers as name=samples with ';'
// between them, the call's host part, the kernel's copies as the peers are,
// a call's times at the other sizes the same way, its refusals as
// size=word and its host parts at the other sizes as its times; each
// field's samples comma-separated.  Each process reads the
// file, adds what it timed and writes it back, so the two can take turns op
// by op.
std::string NamedText(const std::map<std::string, Samples>& by) {
    std::string out;
    for (const auto& p : by) out += (out.empty() ? "" : ";") + p.first + "=" + p.second.text();
    return out;
}

void ParseNamed(const std::string& cell, std::map<std::string, Samples>* by) {
    for (const std::string& named : Split(cell, ";")) {
        const size_t eq = named.find('=');
        if (eq != std::string::npos) (*by)[named.substr(0, eq)].parse(named.substr(eq + 1));
    }
}

void WriteRows(const char* path) {
    FILE* f = fopen(path, "w");
    if (!f) return;
    for (const std::string& op : gOrder) {
        const Timings& t = gTimings[op];
        std::string refused;
        for (const auto& r : t.refused) refused += (refused.empty() ? "" : ";") + r.first + "=" + r.second;
        fprintf(f, "%s\t%s\t%s\t%s\t%d\t%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\n", op.c_str(), t.ours.text().c_str(),
                t.sse2.text().c_str(), t.floor.text().c_str(), t.call ? 1 : 0, t.kernel.c_str(),
                t.pairedKernel.text().c_str(), NamedText(t.peers).c_str(), t.host.text().c_str(),
                NamedText(t.floors).c_str(), NamedText(t.sizes).c_str(), refused.c_str(),
                NamedText(t.sizeHosts).c_str());
    }
    fclose(f);
}

void ReadRows(const char* path) {
    FILE* f = fopen(path, "r");
    if (!f) return;  // the first process of a run
    char* text = nullptr;
    size_t capacity = 0;
    for (ssize_t got; (got = getline(&text, &capacity, f)) >= 0;) {
        std::string line(text, size_t(got));
        if (!line.empty() && line.back() == '\n') line.pop_back();
        const std::vector<std::string> cells = Split(line, "\t");
        if (cells.size() != 13) continue;  // not a line of this format
        Timings& t = gTimings[cells[0]];
        t.ours.parse(cells[1]);
        t.sse2.parse(cells[2]);
        t.floor.parse(cells[3]);
        t.call = t.call || cells[4] == "1";
        if (!cells[5].empty()) t.kernel = cells[5];
        t.pairedKernel.parse(cells[6]);
        ParseNamed(cells[7], &t.peers);
        t.host.parse(cells[8]);
        ParseNamed(cells[9], &t.floors);
        ParseNamed(cells[10], &t.sizes);
        for (const std::string& named : Split(cells[11], ";")) {
            const size_t eq = named.find('=');
            if (eq != std::string::npos) t.refused[named.substr(0, eq)] = named.substr(eq + 1);
        }
        ParseNamed(cells[12], &t.sizeHosts);
        if (std::find(gOrder.begin(), gOrder.end(), cells[0]) == gOrder.end()) gOrder.push_back(cells[0]);
    }
    free(text);
    fclose(f);
}

// Notes under a table: each on the rows its key names ("; " between them),
// printed when any of them was timed.
template <size_t N>
std::string NotesOn(const std::pair<const char*, const char*> (&notes)[N]) {
    std::string out;
    for (const auto& n : notes) {
        bool timed = false;
        for (const std::string& row : Split(n.first, "; ")) {
            const auto t = gTimings.find(row);
            timed = timed || (t != gTimings.end() && t->second.ours.median() >= 0);
        }
        if (timed) out += std::string(out.empty() ? "\nNotes:\n" : "") + "- " + n.first + ": " + n.second + "\n";
    }
    return out;
}

// The kernel a call's row ran beside it, or its kernel row's own time (-1: none).
double CallKernel(const Timings& t) {
    const double paired = t.pairedKernel.median();
    if (paired >= 0) return paired;
    const auto k = gTimings.find(t.kernel);
    return t.kernel.empty() || k == gTimings.end() ? -1 : k->second.ours.median();
}

// The calls that read no picture from X have no X read floor: what they
// cannot do without is their kernel and the host's part.
// What bounds the calls' two ratios, as measured apart from the table.
const char kCallBounds[] =
    "\nWhat the rest of a call is, beside its kernel and the host's part: a result's fresh writer, mapped in huge "
    "pages of its own, 3.8 ms to fill and free at 48 MB (0.34 ms at 4 MB); the bands, about 2 MB each (23 a "
    "4000 x 3000 picture, against one read for the floor), which the server copies into two shared images by "
    "turns, the next sent before the rows of one are worked on, so that a band waits only where the server is "
    "behind; and for the calls on 3-byte rows the shuffle of each X word into 3 bytes, 1.2 to 1.3 ms a picture. "
    "The X server here is not pinned: a round trip took 11.5 us with it on the caller's core and about 55 us on "
    "another, and CountColorKRV, one band a round trip, took 3.7 to 4.3 ms against 10.7 to 12.1 (3.6 to 3.8 with "
    "the bands sent ahead). "
    "The calls that give no picture (the counts, the min/max search) have no host part, so their OpenCV job, "
    "which reads its RGB buffer from memory, has no X read to match theirs.\n";

std::string NoReadNote() {
    std::string rows;
    for (const std::string& op : gOrder) {
        const Timings& t = gTimings[op];
        const double call = t.ours.median(), kernel = CallKernel(t), host = t.host.median();
        if (!t.call || call < 0 || t.floor.median() >= 0 || kernel < 0 || host < 0) continue;
        rows += (rows.empty() ? "" : ", ") + op.substr(5) + " " + Ratio(call, kernel + host);
    }
    if (rows.empty()) return "";
    return "\nCalls that read no picture from X (they take a MemoryBlock or a string) have no X read floor, "
           "and \"-\" for it and its ratio: their floor is the host part plus the kernel, and call / (kernel + "
           "host part) is: " +
           rows + ".\n";
}

// Each call's cost per megapixel of its source at every size, and the largest
// of those over the smallest: a call whose cost grows faster than its pixels
// shows here.  Beside the whole call the same for its own part, the call less
// the host's part at that size.
constexpr double kLinearWithin = 1.25;

// What bounds the rows whose ratios stay above kLinearWithin, as measured
// apart from the table.
const char kScaleBounds[] =
    "\nWhat bounds the ratios in bold, as measured apart from the table (i386, pinned to one core). The whole "
    "calls: the host part, the server's new pixmap for the result. The X server faulted in about one small page "
    "for each 4 KB of a new pixmap at 4000x3000 and 8000x6000 (about 12,200 and 47,800 faults a pixmap) and about "
    "a tenth of one at 1000x1000 and 2000x2000 (97 and 375), where it took its memory again from pixmaps freed "
    "before; fresh small pages cost about 0.45 ms a MB here (an i386 block filled and freed), about 22 ms for a "
    "48 MB pixmap. CloneKRV's host part is such a pixmap as well. The own parts: the result's writer, the band of "
    "3-byte rows and the binary string's bytes come in whole huge pages of their own (a 1000x1000 writer took "
    "1000 small-page faults a call before, 2.0 ms against 0.34 filled and freed). Fresh small-page memory on "
    "the read side, measured before the exports read bands and before two shared images a picture were kept: a "
    "whole 3-byte copy cost the exports about 735 faults a call at 1000x1000, and band images made anew about "
    "515 a call for CombinePicturesKRV; both are gone, and what is left of the own parts' spread was not "
    "measured apart. At 8000x6000, and at 4000x3000 in a busy run, a call and its host part are single "
    "runs of 100 to 650 ms that moved by up to three times between rounds (VMirrorKRV at 8000x6000 197 to 647 ms, "
    "its host part 123 to 344, over the three rounds of one run), so their difference there is within that "
    "spread; the other rows in bold were not measured apart.\n";

// A call's time, its host part's and its own part's at one size (-1: none
// timed).  The own part is the median of the call less the host part timed
// beside it, repetition by repetition, where both have every repetition.
struct AtSize {
    double call = -1, host = -1, own = -1;
    const char* refused = nullptr;
};
AtSize CallAt(const Timings& t, const CallSize& size) {
    AtSize at;
    const auto refused = t.refused.find(size.name());
    if (refused != t.refused.end()) {
        at.refused = refused->second.c_str();
        return at;
    }
    const bool full = size.width == kWidth && size.height == kHeight;
    static const Samples kNone;
    const auto call = t.sizes.find(size.name()), host = t.sizeHosts.find(size.name());
    const Samples& calls = full ? t.ours : call == t.sizes.end() ? kNone : call->second;
    const Samples& hosts = full ? t.host : host == t.sizeHosts.end() ? kNone : host->second;
    at.call = calls.median();
    at.host = hosts.median();
    const bool handsBack = !t.host.ms.empty() || !t.sizeHosts.empty();
    if (!handsBack) {
        at.own = at.call;
    } else if (calls.ms.size() == hosts.ms.size()) {
        Samples own;
        for (size_t i = 0; i < calls.ms.size(); ++i) own.add(calls.ms[i] - hosts.ms[i]);
        at.own = own.median();
    } else if (at.call >= 0 && at.host >= 0) {
        at.own = at.call - at.host;
    }
    return at;
}

// The cells of one figure per megapixel at every size and its largest over
// smallest, the ratio in bold above kLinearWithin; false when none was timed.
template <class PerPixel>
bool ScaleCells(const Timings& t, PerPixel perPixel, std::string* cells) {
    double lo = -1, hi = -1;
    for (const CallSize& size : kCallSizes) {
        const AtSize at = CallAt(t, size);
        const double v = at.refused ? -1 : perPixel(at, size);
        *cells += " " + (at.refused ? std::string(at.refused) : Cell(v)) + " |";
        if (v < 0) continue;
        lo = lo < 0 ? v : std::min(lo, v);
        hi = std::max(hi, v);
    }
    const std::string ratio = Ratio(hi, lo);
    *cells += " " + (lo > 0 && hi / lo > kLinearWithin ? "**" + ratio + "**" : ratio) + " |";
    return hi >= 0;
}

std::string ScaleTable() {
    std::string sizes, own, rule;
    for (const CallSize& size : kCallSizes) {
        sizes += " " + size.name() + " |";
        own += " own " + size.name() + " |";
        rule += "---|";
    }
    std::string out = "\n| call (i386, emulated host), ms per megapixel |" + sizes + " largest / smallest |" + own +
                      " own largest / smallest |\n|---|" + rule + "---|" + rule + "---|\n";
    bool any = false;
    // The host part per megapixel at each size, over every row that has one.
    std::vector<Samples> hostPerPixel(std::size(kCallSizes));
    for (const std::string& op : gOrder) {
        const Timings& t = gTimings[op];
        if (!t.call) continue;
        std::string cells;
        const auto perPixel = [](double ms, const CallSize& size) { return ms < 0 ? -1 : ms / size.megapixels(); };
        const bool timed = ScaleCells(
            t, [&](const AtSize& at, const CallSize& size) { return perPixel(at.call, size); }, &cells);
        ScaleCells(
            t, [&](const AtSize& at, const CallSize& size) { return perPixel(at.own, size); }, &cells);
        if (!timed && t.refused.empty()) continue;  // filtered out of this run
        any = true;
        out += "| " + op + " |" + cells + "\n";
        for (size_t i = 0; i < std::size(kCallSizes); ++i) {
            const AtSize at = CallAt(t, kCallSizes[i]);
            if (at.host >= 0) hostPerPixel[i].add(at.host / kCallSizes[i].megapixels());
        }
    }
    if (!any) return "";
    std::string hosts;
    for (size_t i = 0; i < std::size(kCallSizes); ++i)
        hosts += std::string(i ? ", " : "") + kCallSizes[i].name() + " " + Cell(hostPerPixel[i].median());
    return out +
           "\nThe first columns: a call's whole time at each size over the source's megapixels, the source's "
           "gradients and noise at that size (4000x3000: the call table's time). The own columns: the same call "
           "less its host part at that size, timed beside it as in the call table (the host building the "
           "result's picture or string from a kept buffer and releasing it), repetition by repetition, over the "
           "same megapixels; a call that hands back no picture or string has no host part, and its own part is "
           "the whole call. Calls "
           "whose arguments follow the size follow it here: ScaleKRV to a third and to twice the source's sides "
           "(the rows keep their 4000x3000 names), InvertKRV's rectangle the whole picture, the imports' blocks "
           "and the binary string of the source at that size. \"nil\", \"False\", \"error\": what the call gave "
           "at that size, untimed, and left out of the ratio. In bold: a ratio above " +
           Cell(kLinearWithin) + ". The host part per megapixel, median over the rows that have one: " + hosts + ".\n" +
           kScaleBounds;
}

[[maybe_unused]] std::string Table() {
    std::string out =
        "| op | ours i386 ms | ours i386 SSE2 ms | best peer ms (which) | ours/peer | floor ms (which copy) | "
        "ours/floor |\n"
        "|---|---|---|---|---|---|---|\n";
    for (const std::string& op : gOrder) {
        const Timings& t = gTimings[op];
        std::string peerName, floorName;
        const double ours = t.ours.median(), peer = t.bestPeer(&peerName), floor = t.bestFloor(&floorName);
        if (t.call || (ours < 0 && peer < 0)) continue;  // calls below; filtered out of this run
        out += "| " + op + " | " + Cell(ours) + " | " + Cell(t.sse2.median()) + " | " +
               (peer < 0 ? "-" : Cell(peer) + " (" + peerName + ")") + " | " + Ratio(ours, peer) + " | " +
               (floor < 0 ? "-" : Cell(floor) + " (" + floorName + ")") + " | " + Ratio(ours, floor) + " |\n";
    }
    static const std::pair<const char*, const char*> kNotes[] = {
        {"export ARGB little-endian; import RGB; import grey, 1 byte a pixel; picture to binary string; binary "
         "string to picture; brightness abs; brightness linear; contrast; custom map; invert",
         "rows at memory speed (ours/floor about 1.0 to 1.4). The peers of the ARGB export and of the RGB, grey "
         "and binary string imports (OpenCV's RGB and grey to BGRA) write 4-byte pixels into one matrix kept from "
         "repetition to repetition, 48 MB for this picture (both matrices measured 48,000,000 bytes), as ours "
         "write the host's 4-byte result words; picture to binary string's peer copies the 36 MB ours writes. "
         "Ours store past the cache with one fence a picture: a fence a row cost 0.2 ms (1.86 ms against 1.64 in "
         "a plain loop of our shuffles over this picture, medians of 21). In that loop 256-bit stores past the "
         "cache took 1.41 ms, beside OpenCV's RGB to BGRA at 1.95 to 2.07; an AVX2 path in the kernels took "
         "these rows longer here (ARGB export 1.88 to 2.08 ms, import RGB 1.93 to 2.38, grey 1.15 to 2.00, "
         "medians of three interleaved runs) and was not kept. Plain stores in place of those past the cache "
         "gained nothing at the widest level (ARGB export 2.19 against 2.15, import RGB 2.19 against 2.19) and "
         "lost on grey (2.00 against 1.74); at SSE2 the ARGB export stores plainly (2.50 against 3.01 to 3.14 "
         "past the cache). The point operations (brightness, contrast, custom map, invert) read the 4-byte words "
         "the X server's bands hold, as their calls do, 48 MB where the peers read 36: 96 MB to 72, 1.33 times. "
         "A peer can also come in under our floor: OpenCV's RGB to BGRA, which writes the same "
         "48 MB as our ARGB export, took 2.83 ms in one run of this table beside a memcpy of the "
         "same bytes at 3.72."},
        {"rotate 30 (three shears)",
         "three passes, each shear with its exact integer shares, against OpenCV's one bilinear "
         "warp. Stage two shears strips of 32 columns, 64 result rows at a time: strips of 256, whose columns "
         "read some 128 source rows a result row, took the row 1.3 times as long. A share is c * M >> 22, "
         "formed from M's two 16-bit halves by a mullo and a mulhi, 32 channel values a step in the runs of "
         "stages one and three on the AVX2 level. Of the row's perf samples (i386, widest level, three "
         "repetitions) 54% fall in the banded stages two and three, three quarters of them on the load of stage "
         "two's gather of each column's pixel, 10% in the AVX2 share runs, and 3% to 11% (from run to run) in "
         "the page zeroing of the fresh 43 MB stage-one buffer that every rotation makes (memory this virtual "
         "machine gives back slowly, as the README says). The gather's scattered rows cost less than its "
         "samples say: every column's pixel taken from one row instead (before the 16-bit shares) took the row "
         "50 to 56 ms against 62 to 64."},
        {"3x3 colour matrix",
         "the exact double sums, formed in 8-lane doubles on the 512-bit level: a group of eight pixels is two "
         "16-byte loads, three byte spreads, three conversions, nine multiplies and six adds in the written "
         "order, three truncations, two packs, a shuffle and one 32-byte store (the hold at 255 only when a sum "
         "can reach 2^31). Of the loop's perf samples (i386, 512-bit) 15% fall on the store and 36% on the packs "
         "and the shuffle behind the truncations, 15% on the multiplies. Sixteen pixels a group with one 64-byte "
         "store a line took 7.8 ms against 6.8 (best of 40 alternating runs), 9.0 to 10.8 ms with that store "
         "past the cache; the AVX2 path's table of products, 1.3 to 1.45 times the 512-bit time. What bounds it: "
         "this machine runs about two 512-bit multiplies and adds a cycle in all (4.5 GHz by a dependent add loop), "
         "and the nine multiplies and six adds of eight pixels alone, nothing converted or packed, took 2.2 to 2.5 "
         "ms for the picture from rows in cache (i386), the peer's time; with the conversions 3.8 ms, with the packs "
         "4.2. A faster approximation needs the exact sum wherever one may lie on a whole level, here 9.8%, 5.0% and "
         "4.9% of the three channels' sums, in 96% of the groups of sixteen pixels. At SSE2 the table path's four "
         "2-lane adds a pixel alone come to 24 million cycles at that rate, about 5.3 ms, where 1.5 times the peer "
         "is 3.4."},
        {"tint",
         "the exact levels in floats: 33 instructions a group of eight pixels, and pixels whose level may lie on a "
         "whole number leave the loop for their whole-number levels; of the row's perf samples (i386, AVX2 and "
         "FMA) 78% fall in the float loop and 9% in the doubtful pixels' words. The table of words by weighted "
         "sum that makes SSE2 fast is slower here: gathered or loaded a word at a time, its lookups stall the "
         "loop. At SSE2 the table path is held by its lookups: with the sums formed by one shuffle a group in "
         "place of nine, the SSE2 row took 5.1 ms with the words taken to be the sums, nothing read from the "
         "table, 6.4 with the table's indices kept within its first 8 KB, and 8.0 to 8.6 with the whole table "
         "(260 KB for this GreyBase), as with the nine shuffles (7.9 to 8.5, run alternately; three runs each). The "
         "words stored past the cache four bytes at a time took 10.8 ms, put together through memory 9.1 to 9.8, "
         "and the levels in 4-lane floats, no table, 10.0 even with the doubtful pixels left unsettled."},
        {"3-D LUT tetrahedral",
         "the exact double sums: a group of four pixels is 139 instructions (AVX), 104 of them touching memory: "
         "per pixel three bytes, six axis lookups, four weights and three corner steps of its tetrahedron and four "
         "32-byte node loads, then four 4-lane products, three adds, a min and a truncation.  Cache misses do not "
         "bound it: 8-byte cells with their weights kept once, every table in the first-level cache, ran 45 ms "
         "against 41 (best of five), and one colour for every pixel ran within 6% of the picture.  Of the row's "
         "perf samples (i386) the AVX and SSE2 group loops take 24% and 22%, spread over their instructions, none "
         "above 7%."},
        {"per-channel LUT",
         "three arbitrary 256-level tables: red and green through one 128 KB table of pairs, blue through its "
         "own, two lookups and about ten instructions a pixel, one word at a time on every level (a vector "
         "lookup in a 256-entry byte table needs byte permutes no level here has; tables that lie on lines, as "
         "brightness and contrast do, take the vector level lines). Of the loop's perf samples (i386) 26% fall on "
         "the blue table's loads. An AVX2 path that gathered eight pixels' pairs and blues at once took 13.0 and "
         "13.7 ms against 10.0 and 11.0 for the word-at-a-time loop (medians of three, run alternately)."},
        {"cubic grow to 8000x6000",
         "48 million result pixels of four taps across and four down per channel, in the arithmetic the result "
         "is kept to bit for bit: floats down, doubles across. Of the row's perf samples (i386, widest path, three "
         "repetitions and the set-up) 61% fall in the horizontal pass, 4-lane doubles (AVX), 11% in the vertical "
         "pass (AVX2), 8% in the rest of the loop and 17% in the set-up's first touch of its 192 MB writer. A "
         "horizontal pass in 8-lane doubles on the 512-bit level is not built."},
        {"mask blend",
         "three pictures read, 108 MB, for 48 MB written, and per pixel the mask's average, the blend of "
         "three components through it and the words: of the row's perf samples (i386, widest path) 36% fall on "
         "the mask's weights, sixteen pixels a step, 25% on the blend, 32 bytes a step, and 11% on the words."},
        {"auto level",
         "two passes over the picture, the exact luminance and its count, then the map. Profiled (i386, both "
         "widths) with its floor's copies beside it, which take 32% of the samples: the count 8%, the "
         "eight-pixel luminance from the bytes 4.4%, the AVX2 level lines 4.8%; the three weigh about the same."},
    };
    out += NotesOn(kNotes);
    out +=
        "\n| call (i386, emulated host) | call ms | kernel ms | host part ms | X read floor ms | "
        "(call - kernel - host part) / X read floor | OpenCV job ms | (call - host part) / OpenCV job |\n"
        "|---|---|---|---|---|---|---|---|\n";
    for (const std::string& op : gOrder) {
        const Timings& t = gTimings[op];
        const double call = t.ours.median(), floor = t.floor.median();
        const auto refused = t.refused.find(CallSize{kWidth, kHeight}.name());
        if (t.call && call < 0 && refused != t.refused.end())
            out += "| " + op + " | " + refused->second + " | - | - | - | - | - | - |\n";
        if (!t.call || call < 0) continue;
        const double kernel = CallKernel(t);
        const double host = t.host.median(), job = t.bestPeer();
        const double ours = call - (host > 0 ? host : 0);
        out += "| " + op + " | " + Cell(call) + " | " + Cell(kernel) + " | " + Cell(host) + " | " + Cell(floor) +
               " | " + Ratio(ours - (kernel > 0 ? kernel : 0), floor) + " | " + Cell(job) + " | " + Ratio(ours, job) +
               " |\n";
    }
    out +=
        "\nA call's kernel is its kernel row timed beside it; the host part, the host building a picture or "
        "string of the result's size from a kept buffer and releasing it; the X read floor, one shared-memory "
        "image read of each picture the call reads into a kept segment; the OpenCV job, the same work from the "
        "RGB buffer into fresh memory, a 3-channel result then turned into fresh 4-byte pixels (\"-\": no such "
        "row, or its result is no picture). A call that draws its result on the server (CloneKRV) has for its "
        "host part a new picture of that size made and released.\n";
    out += NoReadNote();
    out += kCallBounds;
    out += ScaleTable();
    return out;
}

}  // namespace
}  // namespace bench

// --rows FILE: the samples so far, read first and written back with this
// run's added (--ours, its old name, too).  --table FILE (x86-64): the table
// from them.  --table-only: time nothing.  --no-calls / --only-calls: the
// kernel rows (with the peers and the copies) or the whole calls (i386) and
// their peer jobs (x86-64) alone.  --repetitions N: of each row,
// 5 unless given.
int main(int argc, char** argv) {
    using namespace bench;
    const char* tablePath = nullptr;
    const char* rowsPath = nullptr;
    bool tableOnly = false, calls = true, kernels = true;
    std::vector<char*> args;
    for (int i = 0; i < argc; ++i) {
        if (!strcmp(argv[i], "--table") && i + 1 < argc) tablePath = argv[++i];
        else if ((!strcmp(argv[i], "--ours") || !strcmp(argv[i], "--rows")) && i + 1 < argc) rowsPath = argv[++i];
        else if (!strcmp(argv[i], "--table-only")) tableOnly = true;
        else if (!strcmp(argv[i], "--no-calls")) calls = false;
        else if (!strcmp(argv[i], "--only-calls")) kernels = false;
        else if (!strcmp(argv[i], "--repetitions") && i + 1 < argc) gRepetitions = std::max(1, atoi(argv[++i]));
        else args.push_back(argv[i]);
    }
    int n = static_cast<int>(args.size());
    std::vector<std::string> jobs;  // call rows whose peer job this process times
#if KRV_BENCH_PEERS
    // Every comparison is single-threaded: the plugins create no threads.
    cv::setNumThreads(1);
    if (VIPS_INIT(argv[0])) return 1;
    vips_concurrency_set(1);
    vips_cache_set_max(0);
    for (const Row& row : Rows()) {
        gOrder.push_back(row.op);
        if (tableOnly || !kernels) continue;
        for (const Peer& peer : row.peers) Register(row.op + "|" + peer.name, peer.setup);
        RegisterFloors(row);
    }
    // A call's peer job: its kernel row's peer doing the whole job.
    for (const auto& ck : CallKernels())
        for (const Row& row : Rows())
            if (calls && !tableOnly && row.op == ck.second)
                for (const Peer& peer : row.peers)
                    if (peer.job) {
                        Register(ck.first + "|" + peer.name + " job", peer.job);
                        jobs.push_back(ck.first);
                    }
#else
    if (calls && !tableOnly)
        for (const auto& add : LateRows()) add();
    for (const Row& row : Rows()) {
        // A call has a row at each size, in one place in the table.
        if (std::find(gOrder.begin(), gOrder.end(), row.op) == gOrder.end()) gOrder.push_back(row.op);
        gTimings[row.op].call = row.call;
        if (!row.kernel.empty()) gTimings[row.op].kernel = row.kernel;
        if (tableOnly) continue;
        if (row.call) {
            std::function<Body()> kernel;
            for (const Row& k : Rows())
                if (!row.kernel.empty() && k.op == row.kernel) kernel = k.ours;
            RegisterCall(row.op + (row.size.empty() ? "|ours" : "|at " + row.size), row, kernel);
            continue;
        }
        if (!kernels) continue;
        Register(row.op + "|ours", row.ours);
        Register(row.op + "|ours SSE2", row.ours, true);
        RegisterFloors(row);
    }
#endif
    if (rowsPath) ReadRows(rowsPath);
    for (const std::string& call : jobs)
        if (std::find(gOrder.begin(), gOrder.end(), call) == gOrder.end()) gOrder.push_back(call);
    benchmark::Initialize(&n, args.data());
    if (!tableOnly) {
        TableReporter reporter;
        benchmark::RunSpecifiedBenchmarks(&reporter);
    }
    benchmark::Shutdown();
    if (rowsPath) WriteRows(rowsPath);
#if KRV_BENCH_PEERS
    if (tablePath) {
        const std::string table = Table();
        fputs(("\n" + table).c_str(), stdout);
        if (FILE* f = fopen(tablePath, "w")) {
            fputs(table.c_str(), f);
            fclose(f);
        }
    }
#else
    (void)tablePath;
#endif
    return 0;
}
