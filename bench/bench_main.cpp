// Two processes feed one table.  The i386 bench (no peers) times each row's
// kernel as the i386 library runs it, on the widest path this processor has
// and pinned to SSE2, with its floor, and whole calls through the emulated
// host:
//     krv_bench --rows FILE [google benchmark flags]
// The x86-64 bench times the peers and writes the table from both:
//     krv_bench --ours FILE --table OUT [google benchmark flags]
#include <benchmark/benchmark.h>
#if KRV_BENCH_PEERS
#include <opencv2/core.hpp>
#endif
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#if KRV_BENCH_PEERS
#include <vips/vips.h>
#endif

#include <chrono>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "bench/bench_table.h"
#include "picture/access/processor.h"
#include "picture/interchange/byte_shuffles.h"

namespace bench {

std::vector<Row>& Rows() {
    static std::vector<Row> rows;
    return rows;
}

std::vector<std::function<void()>>& LateRows() {
    static std::vector<std::function<void()>> late;
    return late;
}

namespace {

struct Timings {
    double ours = -1, sse2 = -1, peer = -1, floor = -1;
    double pairedKernel = -1;   // a call's kernel, timed beside it
    std::string peerName, kernel;
    bool call = false;
};
std::map<std::string, Timings> gTimings;
std::vector<std::string> gOrder;

class TableReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            if (run.run_type != Run::RT_Aggregate || run.aggregate_name != "median") continue;
            std::string name = run.run_name.function_name;   // "op|who"
            size_t bar = name.find('|');
            std::string op = name.substr(0, bar), who = name.substr(bar + 1);
            double ms = run.GetAdjustedRealTime();
            Timings& t = gTimings[op];
            if (who == "ours") {
                t.ours = ms;
                const auto floor = run.counters.find("floor"), kernel = run.counters.find("kernel");
                if (floor != run.counters.end()) t.floor = floor->second.value;
                if (kernel != run.counters.end()) t.pairedKernel = kernel->second.value;
            }
            else if (who == "ours SSE2") t.sse2 = ms;
            else if (who == "floor") t.floor = ms;
            else {
                if (freshPeers_.insert(op).second) t.peer = -1;   // not a peer read from an earlier run
                if (t.peer < 0 || ms < t.peer) { t.peer = ms; t.peerName = who; }
            }
        }
    }

private:
    std::set<std::string> freshPeers_;
};

// Every wider path off for the body's runs when `sse2`, back on after.
void Register(const std::string& name, std::function<Body()> setup, bool sse2 = false) {
    benchmark::RegisterBenchmark(name.c_str(), [setup, sse2](benchmark::State& state) {
        PinLanes pin(sse2 ? Lanes::Sse2 : ProcessorLanes());
        Body body = setup();
        // Once untimed: memory the system took back since the last row must
        // come fresh again (on this machine's hypervisor, far slower than
        // anywhere a user runs).
        body();
        for (auto _ : state) body();
    })->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true)->UseRealTime();
}

// A whole call, its floor and its kernel row's body (when it has one) in
// turn, iteration by iteration, so that the three see the same machine: the
// call's time is the row's, the others' go in counters, each in ms.
constexpr int kCallIterations = 4;
void RegisterCall(const std::string& name, std::function<Body()> call, std::function<Body()> floor,
                  std::function<Body()> kernel) {
    benchmark::RegisterBenchmark(name.c_str(), [call, floor, kernel](benchmark::State& state) {
        PinLanes pin(ProcessorLanes());
        Body bodies[3] = {call(), floor(), kernel ? kernel() : Body()};
        double spent[3] = {0, 0, 0};
        for (const Body& b : bodies)
            if (b) b();   // once untimed, as every row
        using Clock = std::chrono::steady_clock;
        for (auto _ : state) {
            for (int i = 0; i < 3; ++i) {
                if (!bodies[i]) continue;
                const Clock::time_point start = Clock::now();
                bodies[i]();
                spent[i] += std::chrono::duration<double>(Clock::now() - start).count();
            }
            state.SetIterationTime(spent[0]);
            spent[0] = 0;
        }
        state.counters["floor"] = benchmark::Counter(1e3 * spent[1], benchmark::Counter::kAvgIterations);
        if (kernel) state.counters["kernel"] = benchmark::Counter(1e3 * spent[2], benchmark::Counter::kAvgIterations);
        // A fixed count: sized by the call's time alone, a call far cheaper
        // than its floor (CloneKRV) made a repetition run for minutes.
    })->Unit(benchmark::kMillisecond)->Repetitions(5)->Iterations(kCallIterations)->ReportAggregatesOnly(true)
      ->UseManualTime();
}

// A memcpy of as many bytes as the kernel must move: half read, half written.
[[maybe_unused]] std::function<Body()> FloorOf(double bytes) {
    return [bytes]() -> Body {
        size_t n = static_cast<size_t>(bytes / 2);
        auto from = std::make_shared<std::vector<uint8_t>>(n, 1);
        auto to = std::make_shared<std::vector<uint8_t>>(n, 2);
        return [from, to]() {
            memcpy(to->data(), from->data(), from->size());
            benchmark::ClobberMemory();
        };
    };
}

std::string Cell(double v) {
    if (v < 0) return "-";
    char buf[32];
    snprintf(buf, sizeof buf, v < 10 ? "%.2f" : "%.1f", v);
    return buf;
}

std::string Ratio(double a, double b) { return a >= 0 && b > 0 ? Cell(a / b) : "-"; }

// The medians so far, one row a line: op, ours, ours SSE2, floor, whether a
// call, the call's kernel row, that kernel timed beside the call, the best
// peer and its name.  Each process reads the file, adds what it timed and
// writes it back, so the two can take turns op by op.
void WriteRows(const char* path) {
    FILE* f = fopen(path, "w");
    if (!f) return;
    for (const std::string& op : gOrder) {
        const Timings& t = gTimings[op];
        fprintf(f, "%s\t%.6f\t%.6f\t%.6f\t%d\t%s\t%.6f\t%.6f\t%s\n", op.c_str(), t.ours, t.sse2, t.floor,
                t.call ? 1 : 0, t.kernel.c_str(), t.pairedKernel, t.peer, t.peerName.c_str());
    }
    fclose(f);
}

void ReadRows(const char* path) {
    FILE* f = fopen(path, "r");
    if (!f) return;   // the first process of a run
    char line[1024];
    while (fgets(line, sizeof line, f)) {
        line[strcspn(line, "\n")] = 0;
        std::vector<std::string> cells;
        for (char *at = line, *tab; ; at = tab + 1) {
            tab = strchr(at, '\t');
            cells.emplace_back(at, tab ? size_t(tab - at) : strlen(at));
            if (!tab) break;
        }
        if (cells.size() < 9) continue;
        Timings& t = gTimings[cells[0]];
        t.ours = atof(cells[1].c_str());
        t.sse2 = atof(cells[2].c_str());
        t.floor = atof(cells[3].c_str());
        t.call = t.call || cells[4] == "1";
        if (!cells[5].empty()) t.kernel = cells[5];
        t.pairedKernel = atof(cells[6].c_str());
        t.peer = atof(cells[7].c_str());
        t.peerName = cells[8];
        bool known = false;
        for (const std::string& op : gOrder) known = known || op == cells[0];
        if (!known) gOrder.push_back(cells[0]);
    }
    fclose(f);
}

// "Notes:" and a line for each op of the list that this run timed.
template <size_t N>
std::string NotesOn(const std::pair<const char*, const char*> (&notes)[N]) {
    std::string out;
    for (const auto& n : notes) {
        const auto t = gTimings.find(n.first);
        if (t == gTimings.end() || t->second.ours < 0) continue;
        out += std::string(out.empty() ? "\nNotes:\n" : "") + "- " + n.first + ": " + n.second + "\n";
    }
    return out;
}

[[maybe_unused]] std::string Table() {
    std::string out =
        "| op | ours i386 ms | ours i386 SSE2 ms | best peer ms (which) | ours/peer | floor ms | ours/floor |\n"
        "|---|---|---|---|---|---|---|\n";
    for (const std::string& op : gOrder) {
        const Timings& t = gTimings[op];
        if (t.call || (t.ours < 0 && t.peer < 0)) continue;   // calls below; filtered out of this run
        out += "| " + op + " | " + Cell(t.ours) + " | " + Cell(t.sse2) + " | " +
               (t.peer < 0 ? "-" : Cell(t.peer) + " (" + t.peerName + ")") + " | " + Ratio(t.ours, t.peer) +
               " | " + Cell(t.floor) + " | " + Ratio(t.ours, t.floor) + " |\n";
    }
    // What bounds a row that trails its peer or its floor, from its profile.
    static const std::pair<const char*, const char*> kNotes[] = {
        {"3x3 colour matrix",
         "the exact double sums, formed in 8-lane doubles on the 512-bit level: a group of eight pixels is two "
         "16-byte loads, three byte spreads, three conversions, nine multiplies and six adds in the written "
         "order, three truncations, two packs, a shuffle and one 32-byte store (the hold at 255 only when a sum "
         "can reach 2^31). Of the loop's perf samples (i386, 512-bit) 15% fall on the store and 36% on the packs "
         "and the shuffle behind the truncations, 15% on the multiplies. Sixteen pixels a group with one 64-byte "
         "store a line took 7.8 ms against 6.8 (best of 40 alternating runs), 9.0 to 10.8 ms with that store "
         "past the cache; the AVX2 path's table of products, 1.3 to 1.45 times the 512-bit time."},
        {"tint",
         "the exact levels in floats: 33 instructions a group of eight pixels, and pixels whose level may lie on a "
         "whole number leave the loop for their whole-number levels; of the row's perf samples (i386, AVX2 and "
         "FMA) 78% fall in the float loop and 9% in the doubtful pixels' words. The table of words by weighted "
         "sum that makes SSE2 fast is slower here: gathered or loaded a word at a time, its lookups stall the "
         "loop."},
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
         "the blue table's loads."},
        {"auto level",
         "two passes over the picture, the exact luminance and its count, then the map. Profiled (i386, both "
         "widths) with its floor's copies beside it, which take 32% of the samples: the count 8%, the "
         "eight-pixel luminance from the bytes 4.4%, the AVX2 level lines 4.8%; the three weigh about the same."},
    };
    out += NotesOn(kNotes);
    out += "\n| call (i386, emulated host) | call ms | floor ms | kernel ms | (call - kernel) / floor |\n"
           "|---|---|---|---|---|\n";
    for (const std::string& op : gOrder) {
        const Timings& t = gTimings[op];
        if (!t.call || t.ours < 0) continue;
        const auto k = gTimings.find(t.kernel);
        const double kernel = t.pairedKernel >= 0                          ? t.pairedKernel
                              : t.kernel.empty() || k == gTimings.end() ? -1
                                                                        : k->second.ours;
        out += "| " + op + " | " + Cell(t.ours) + " | " + Cell(t.floor) + " | " + Cell(kernel) + " | " +
               Ratio(t.ours - (kernel > 0 ? kernel : 0), t.floor) + " |\n";
    }
    static const std::pair<const char*, const char*> kCallNotes[] = {
        {"call ScaleKRV(8000, 6000, cubic)",
         "with the rotation, the call with the largest result (192 MB, the rotation's 92 MB): beyond the floor "
         "and the kernel it makes a fresh result writer, which neither the floor nor the kernel row makes. In a "
         "profile of this row (i386) the huge-page zeroing under the call's first stores to its writer took 19361 "
         "samples; in a trial floor, a block of the same size made the same way and touched page by page took "
         "415: the same work, slower in the call because this virtual machine hands freed memory back to its "
         "host and memory taken back comes slowly when touched again."},
    };
    out += NotesOn(kCallNotes);
    return out;
}

}  // namespace
}  // namespace bench

// --rows FILE: the medians so far, read first and written back with this
// run's (--ours, its old name, too).  --table FILE (x86-64): the table from
// them.  --table-only: time nothing.  --no-calls / --only-calls (i386): the
// kernel rows or the whole calls alone.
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
        else args.push_back(argv[i]);
    }
    int n = static_cast<int>(args.size());
#if KRV_BENCH_PEERS
    (void)calls;
    (void)kernels;
    // Every comparison is single-threaded: the plugins create no threads.
    cv::setNumThreads(1);
    if (VIPS_INIT(argv[0])) return 1;
    vips_concurrency_set(1);
    vips_cache_set_max(0);
    for (const Row& row : Rows()) {
        gOrder.push_back(row.op);
        if (!tableOnly)
            for (const Peer& peer : row.peers) Register(row.op + "|" + peer.name, peer.setup);
    }
#else
    if (calls && !tableOnly)
        for (const auto& add : LateRows()) add();
    for (const Row& row : Rows()) {
        gOrder.push_back(row.op);
        gTimings[row.op].call = bool(row.floor);
        gTimings[row.op].kernel = row.kernel;
        if (tableOnly) continue;
        if (row.floor) {
            std::function<Body()> kernel;
            for (const Row& k : Rows())
                if (!row.kernel.empty() && k.op == row.kernel) kernel = k.ours;
            RegisterCall(row.op + "|ours", row.ours, row.floor, kernel);
            continue;
        }
        if (!kernels) continue;
        Register(row.op + "|ours", row.ours);
        Register(row.op + "|ours SSE2", row.ours, true);
        if (row.floorBytes > 0) Register(row.op + "|floor", FloorOf(row.floorBytes));
    }
#endif
    if (rowsPath) ReadRows(rowsPath);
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
