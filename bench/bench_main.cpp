// ./krv_bench [--table FILE] [google benchmark flags]
// Times every row's kernel, its peers and a memcpy of the same bytes, then
// prints one table of medians and ratios.
#include <benchmark/benchmark.h>
#include <opencv2/core.hpp>
#include <stdio.h>
#include <string.h>
#include <vips/vips.h>

#include <map>
#include <string>
#include <vector>

#include "bench/bench_table.h"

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
    double ours = -1, peer = -1, floor = -1;
    std::string peerName;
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
            if (who == "ours") t.ours = ms;
            else if (who == "floor") t.floor = ms;
            else if (t.peer < 0 || ms < t.peer) { t.peer = ms; t.peerName = who; }
        }
    }
};

void Register(const std::string& name, std::function<Body()> setup) {
    benchmark::RegisterBenchmark(name.c_str(), [setup](benchmark::State& state) {
        Body body = setup();
        for (auto _ : state) body();
    })->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true)->UseRealTime();
}

// A memcpy of as many bytes as the kernel must move: half read, half written.
std::function<Body()> FloorOf(double bytes) {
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

std::string Table() {
    std::string out = "| op | ours ms | best peer ms (which) | ours/peer | floor ms | ours/floor |\n"
                      "|---|---|---|---|---|---|\n";
    for (const std::string& op : gOrder) {
        const Timings& t = gTimings[op];
        if (t.ours < 0 && t.peer < 0) continue;   // filtered out of this run
        out += "| " + op + " | " + Cell(t.ours) + " | " +
               (t.peer < 0 ? "-" : Cell(t.peer) + " (" + t.peerName + ")") + " | " +
               (t.peer > 0 && t.ours >= 0 ? Cell(t.ours / t.peer) : "-") + " | " + Cell(t.floor) +
               " | " + (t.floor > 0 && t.ours >= 0 ? Cell(t.ours / t.floor) : "-") + " |\n";
    }
    return out;
}

}  // namespace
}  // namespace bench

int main(int argc, char** argv) {
    using namespace bench;
    const char* tablePath = nullptr;
    std::vector<char*> args;
    for (int i = 0; i < argc; ++i) {
        if (!strcmp(argv[i], "--table") && i + 1 < argc) tablePath = argv[++i];
        else args.push_back(argv[i]);
    }
    int n = static_cast<int>(args.size());
    // Every comparison is single-threaded: the plugins create no threads.
    cv::setNumThreads(1);
    if (VIPS_INIT(argv[0])) return 1;
    vips_concurrency_set(1);
    vips_cache_set_max(0);

    for (const auto& add : LateRows()) add();
    for (const Row& row : Rows()) {
        gOrder.push_back(row.op);
        Register(row.op + "|ours", row.ours);
        for (const Peer& peer : row.peers) Register(row.op + "|" + peer.name, peer.setup);
        if (row.floorBytes > 0) Register(row.op + "|floor", FloorOf(row.floorBytes));
    }
    benchmark::Initialize(&n, args.data());
    TableReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();

    std::string table = Table();
    fputs(("\n" + table).c_str(), stdout);
    if (tablePath) {
        if (FILE* f = fopen(tablePath, "w")) {
            fputs(table.c_str(), f);
            fclose(f);
        }
    }
    return 0;
}
