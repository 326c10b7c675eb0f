// The benchmark program's main: Google Benchmark's usual console output,
// followed by one table per page that sets every case beside the baselines
// measured on the same bytes in the same run:
//
//   work       ms/page  MB/s  ratio  memcpy   lz4    zstd1  zlib1  jpeg  jpeg420  cyc/px
//   Method10     2.10   4140   3.93  1/4.2   1.65x  ...
//
// MB/s counts source bytes (output bytes for expanders); "ratio" is source
// bytes per compressed byte; the peer columns are this case's speed over the
// peer's ("1/4.2": 4.2 times slower, "1.65x": 1.65 times faster); jpeg is
// JpegGrey on grey pages and Jpeg444 on colour pages; cyc/px is processor
// cycles (at the nominal clock) per pixel of the page. Cases whose page
// cannot be made here are left out (one line at the start names the tool).
// With --benchmark_format=json or csv only Google Benchmark's output is
// written.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <ostream>
#include <string>
#include <vector>

#include "bench_page.h"

namespace {

using zv::bench::PageSpec;

class RatioReporter : public benchmark::ConsoleReporter {
public:
    explicit RatioReporter(OutputOptions options) : ConsoleReporter(options) {}

    bool ReportContext(const Context& context) override {
        cyclesPerSecond_ = context.cpu_info.cycles_per_second;
        return ConsoleReporter::ReportContext(context);
    }

    void ReportRuns(const std::vector<Run>& runs) override {
        std::vector<Run> shown;
        for (const Run& run : runs) {
            if (run.error_occurred && run.error_message == zv::bench::kPageMissing) continue;
            shown.push_back(run);
            record(run);
        }
        if (!shown.empty()) ConsoleReporter::ReportRuns(shown);
    }

    void Finalize() override {
        ConsoleReporter::Finalize();
        printTables();
    }

private:
    struct Result {
        std::string work;
        double secondsPerPage = 0;
        double bytesPerSecond = 0;
        double ratio = 0;
    };

    void record(const Run& run) {
        if (run.error_occurred) return;
        // Repetitions (--benchmark_repetitions): keep the median, which a
        // busy machine disturbs least; otherwise the single run.
        if (run.run_type == Run::RT_Aggregate && run.aggregate_name != "median") return;
        const std::string name = run.run_name.str();
        const PageSpec* page = zv::bench::pageNamedAtEnd(name.c_str());
        const auto rate = run.counters.find("bytes_per_second");
        if (!page || rate == run.counters.end() || run.iterations == 0) return;
        std::string work = name.substr(0, name.size() - std::strlen(page->name) - 1);
        if (work.rfind("BM_", 0) == 0) work.erase(0, 3);
        Result r;
        r.work = work;
        r.secondsPerPage = run.real_accumulated_time / static_cast<double>(run.iterations);
        r.bytesPerSecond = rate->second.value;
        const auto ratio = run.counters.find("ratio");
        if (ratio != run.counters.end()) r.ratio = ratio->second.value;
        auto& list = results_[page];
        for (Result& existing : list)
            if (existing.work == r.work) {
                existing = r;  // the median replaces the repetitions
                return;
            }
        list.push_back(r);
    }

    static std::string speedRatio(double ours, const Result* peer) {
        if (!peer || peer->bytesPerSecond <= 0 || ours <= 0) return "-";
        char text[32];
        const double x = ours / peer->bytesPerSecond;
        if (x < 1) {
            std::snprintf(text, sizeof text, "1/%.1f", 1 / x);
        } else {
            std::snprintf(text, sizeof text, "%.2fx", x);
        }
        return text;
    }

    void printTables() {
        std::ostream& out = GetOutputStream();
        out << "\nRatios against the peers on the same bytes, same run (speed ours / theirs):\n";
        for (unsigned i = 0; i < zv::bench::kPageCount; ++i) {
            const PageSpec* page = &zv::bench::pageSpec(static_cast<zv::bench::PageId>(i));
            const auto found = results_.find(page);
            if (found == results_.end()) continue;
            const std::vector<Result>& list = found->second;
            auto peer = [&list](const char* work) -> const Result* {
                for (const Result& r : list)
                    if (r.work == work) return &r;
                return nullptr;
            };
            const Result* jpeg = peer(page->bitsPerPixel == 8 ? "JpegGrey" : "Jpeg444");
            char line[256];
            std::snprintf(line, sizeof line, "\n%s (%u bpp)\n%-26s %9s %8s %7s %8s %7s %7s %7s %7s %7s %7s\n",
                          page->name, page->bitsPerPixel, "work", "ms/page", "MB/s", "ratio", "memcpy", "lz4",
                          "zstd1", "zlib1", "jpeg", "jpeg420", "cyc/px");
            out << line;
            for (const Result& r : list) {
                const double cyclesPerPixel =
                    r.bytesPerSecond > 0 ? cyclesPerSecond_ * page->bitsPerPixel / (8 * r.bytesPerSecond) : 0;
                char ratio[16] = "-";
                if (r.ratio > 0) std::snprintf(ratio, sizeof ratio, "%.2f", r.ratio);
                std::snprintf(line, sizeof line, "%-26s %9.3f %8.0f %7s %8s %7s %7s %7s %7s %7s %7.2f\n",
                              r.work.c_str(), r.secondsPerPage * 1e3, r.bytesPerSecond / 1e6, ratio,
                              speedRatio(r.bytesPerSecond, peer("Memcpy")).c_str(),
                              speedRatio(r.bytesPerSecond, peer("Lz4")).c_str(),
                              speedRatio(r.bytesPerSecond, peer("Zstd1")).c_str(),
                              speedRatio(r.bytesPerSecond, peer("Zlib1")).c_str(),
                              speedRatio(r.bytesPerSecond, jpeg).c_str(),
                              speedRatio(r.bytesPerSecond, page->bitsPerPixel == 24 ? peer("Jpeg420") : nullptr).c_str(),
                              cyclesPerPixel);
                out << line;
            }
        }
        out.flush();
    }

    double cyclesPerSecond_ = 0;
    std::map<const PageSpec*, std::vector<Result>> results_;
};

}  // namespace

int main(int argc, char** argv) {
    bool console = true;
    for (int i = 1; i < argc; ++i)
        if (std::strncmp(argv[i], "--benchmark_format=", 19) == 0 && std::strcmp(argv[i] + 19, "console") != 0)
            console = false;
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    if (console) {
        RatioReporter reporter(isatty(fileno(stdout)) ? benchmark::ConsoleReporter::OO_ColorTabular
                                                      : benchmark::ConsoleReporter::OO_Tabular);
        benchmark::RunSpecifiedBenchmarks(&reporter);
    } else {
        benchmark::RunSpecifiedBenchmarks();
    }
    benchmark::Shutdown();
    return 0;
}
