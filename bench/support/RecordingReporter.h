#pragma once

#include <benchmark/benchmark.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

namespace pimo::bench {

// Prints like the console reporter and keeps each benchmark's real and processor time per iteration,
// in the benchmark's own unit, and its counters, by name, for the ratios a program prints after the run.
class RecordingReporter final : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs) {
            if (run.run_type != Run::RT_Iteration) continue;
            times[run.benchmark_name()] = run.GetAdjustedRealTime();
            processorTimes[run.benchmark_name()] = run.GetAdjustedCPUTime();
            for (const auto& [counter, value] : run.counters) counters[run.benchmark_name() + ":" + counter] = value;
        }
        ConsoleReporter::ReportRuns(runs);
    }

    // The time of `name`, 0 when it did not run.
    double at(const std::string& name) const { return valueOf(times, name); }
    // The benchmark thread's processor time per iteration, in the benchmark's unit, 0 when it did not run.
    double processorAt(const std::string& name) const { return valueOf(processorTimes, name); }
    double counter(const std::string& name, const std::string& counter) const {
        return valueOf(counters, name + ":" + counter);
    }

    std::map<std::string, double> times;
    std::map<std::string, double> processorTimes;
    std::map<std::string, double> counters;

private:
    static double valueOf(const std::map<std::string, double>& values, const std::string& key) {
        const auto it = values.find(key);
        return it == values.end() ? 0.0 : it->second;
    }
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
