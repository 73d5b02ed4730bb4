#pragma once

#include <benchmark/benchmark.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

namespace pimo::bench {

// The console report, keeping each benchmark's real time per iteration (in the benchmark's unit)
// by name, so a program can print its ratios against a baseline of the same run.
class RecordingReporter final : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs) {
            if (run.run_type == Run::RT_Iteration) realTimes[run.benchmark_name()] = run.GetAdjustedRealTime();
        }
        ConsoleReporter::ReportRuns(runs);
    }

    // The time of `name`, or 0 when it did not run.
    double realTime(const std::string& name) const {
        const auto it = realTimes.find(name);
        return it == realTimes.end() ? 0.0 : it->second;
    }

    std::map<std::string, double> realTimes;
};

// Runs the benchmarks that the command line selects, then hands their times to `printFigures`.
inline void runBenchmarks(int& argc, char** argv, const std::function<void(const RecordingReporter&)>& printFigures) {
    benchmark::Initialize(&argc, argv);
    RecordingReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    printFigures(reporter);
}

}  // namespace pimo::bench
