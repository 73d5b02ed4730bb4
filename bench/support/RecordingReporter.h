#pragma once

#include <benchmark/benchmark.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

namespace pimo::bench {

// Prints like the console reporter and keeps each benchmark's real time per iteration (in the
// benchmark's own unit), so a program can print ratios against its baseline at the end.
class RecordingReporter final : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs) {
            if (run.run_type == Run::RT_Iteration) realTimes[run.benchmark_name()] = run.GetAdjustedRealTime();
        }
        ConsoleReporter::ReportRuns(runs);
    }

    // The recorded time of `name`, or 0 when it did not run.
    double realTime(const std::string& name) const {
        const auto found = realTimes.find(name);
        return found == realTimes.end() ? 0.0 : found->second;
    }

    std::map<std::string, double> realTimes;
};

// Runs the benchmarks the command line selects, printing each as usual, then hands their timings
// to `printFigures` (for the ratios against the program's baseline).
inline void runAndPrintFigures(int& argc, char** argv,
                               const std::function<void(const RecordingReporter&)>& printFigures) {
    benchmark::Initialize(&argc, argv);
    RecordingReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    printFigures(reporter);
}

}  // namespace pimo::bench
