// One handoff cycle (listing, reading, status and profile rules, change signatures, and handing the
// queue to the run) over a generated folder of 1,000 task files, against a floor that walks the
// folder and reads every file; a settled cycle (every file hashed and found unchanged) against a
// floor that also hashes every file's path and text as a settled cycle does, on as many threads as
// a cycle scans with; and the longest the main thread was held by any step of a cycle.
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <string>
#include <string_view>
#include <thread>
#include <unordered_set>
#include <vector>

#include "app/automation/handoff/Fnv1a64.h"
#include "app/automation/handoff/HandoffFileSignature.h"
#include "app/automation/handoff/HandoffFolderScheduler.h"
#include "app/automation/handoff/HandoffRunJournal.h"
#include "app/workspace/CloudSyncManager.h"
#include "app/workspace/CoordinatedFileIO.h"
#include "bench/support/FolderRead.h"
#include "bench/support/HandoffFolderGenerator.h"
#include "bench/support/MainThreadTiming.h"
#include "bench/support/RecordingReporter.h"
#include "corvane/base/Clock.h"
#include "corvane/base/RegularFile.h"
#include "corvane/base/StandardizedPath.h"
#include "platform/DefaultsStore.h"
#include "platform/LocalCloudStatusProvider.h"
#include "platform/ProcessorCount.h"
#include "platform/WakeMonitor.h"
#include "tests/support/automation/FakeAutomationAgent.h"
#include "tests/support/automation/RecordingHandoffExecutor.h"
#include "tests/support/platform/ManualMainThreadExecutor.h"

namespace {

using namespace pimo;
using Clock = std::chrono::steady_clock;

constexpr std::size_t kFileCount = 1000;
constexpr auto kCycleBound = std::chrono::minutes(2);
std::filesystem::path workspaceRoot;
// The scheduler on the generated workspace, with an agent that has a model and a run that ends at
// once, its outcome recorded without a signature the file could match.
struct Automation {
    platform::LocalCloudStatusProvider cloud;
    platform::FileCoordinator coordinator;
    CoordinatedFileIO io{cloud, coordinator};
    platform::DefaultsStore defaults;
    bench::TimedMainThread main;
    CloudSyncManager manager{defaults, io, main, corvane::SystemClock::shared()};
    testing::FakeAutomationAgent agent;
    testing::RecordingHandoffExecutor executor;
    platform::WakeMonitor wake;
    HandoffRunJournal journal{workspaceRoot.parent_path() / "handoff-runs.journal"};  // a file, as the app keeps it
    HandoffFolderScheduler scheduler{defaults, journal, agent, io, executor, main, corvane::SystemClock::shared(),
                                     wake};

    Automation() {
        bool selected = false;
        manager.selectFolder(workspaceRoot, [&] { selected = true; });
        if (!main.runUntil([&] { return selected; }, kCycleBound)) std::abort();
        scheduler.configure(manager);  // which starts a first cycle
        if (!main.runUntil([&] { return !scheduler.isRunCycleActive(); }, kCycleBound)) std::abort();
    }

    // The workspace scaffold is written in the background, which reports back to this main thread.
    ~Automation() { manager.waitUntilIdle(std::chrono::minutes(1)); }

    // Records a successful run of every file the last cycle queued, as the runs do: the steady state,
    // in which a cycle hashes every eligible file to find it unchanged.
    void recordQueuedRuns() {
        for (const auto& file : executor.files) {
            const std::string path = corvane::standardizedPath(file.string());
            const std::string text = corvane::regular_file::read(file);
            scheduler.recordLastRun(handoff_file::fileId(path),
                                    handoff_file::changeSignature(path, text, handoff_file::attributes(file)), false);
        }
    }

    // Forgets every run's record, so that the next cycle queues every eligible file again without
    // hashing any.
    void forgetRuns() { defaults.remove(HandoffFolderScheduler::kRecordsKey); }

    std::size_t cycle() {
        executor.files.clear();
        main.timed([&] { scheduler.runCycle(); });
        if (!main.runUntil([&] { return !scheduler.isRunCycleActive(); }, kCycleBound)) std::abort();
        return executor.files.size();
    }
};

void countProcessTime(benchmark::State& state, double start) {
    state.counters["process_ms"] = (bench::processMilliseconds() - start) / static_cast<double>(state.iterations());
}

void BM_ReadEveryFileFloor(benchmark::State& state) {
    const double start = bench::processMilliseconds();
    for (auto _ : state) benchmark::DoNotOptimize(bench::readEveryFile(workspaceRoot / "handoff"));
    countProcessTime(state, start);
}
BENCHMARK(BM_ReadEveryFileFloor)->Unit(benchmark::kMillisecond)->UseRealTime();

// Reads every file below `folder` whole and, for the files of `hashed` (paths as listed), hashes the
// path and the text side by side, 32 files at a time, on `threads` threads taking the listed files
// in turn; returns a sum of the hashes.
std::uint64_t readAndHashEveryFile(const std::filesystem::path& folder, std::size_t threads,
                                   const std::unordered_set<std::string>& hashed) {
    constexpr std::size_t kBatch = 32;
    std::vector<std::string> paths;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
        if (!entry.is_directory()) paths.push_back(entry.path().native());
    }
    std::atomic<std::size_t> next{0};
    std::atomic<std::uint64_t> sum{0};
    const auto work = [&] {
        std::vector<std::string> texts;
        std::vector<std::string_view> views;
        std::vector<Fnv1a64> hashes;
        for (std::size_t first; (first = next.fetch_add(kBatch)) < paths.size();) {
            texts.clear();
            views.clear();
            hashes.clear();
            for (std::size_t i = first; i < std::min(first + kBatch, paths.size()); ++i) {
                std::string text = corvane::regular_file::read(paths[i]);
                if (!hashed.contains(paths[i])) continue;
                texts.push_back(std::move(text));
                hashes.emplace_back().add(paths[i]);
            }
            views.assign(texts.begin(), texts.end());
            Fnv1a64::addSideBySide(hashes, views);
            for (const Fnv1a64& hash : hashes) sum.fetch_add(hash.value(), std::memory_order_relaxed);
        }
    };
    std::vector<std::jthread> helpers;
    for (std::size_t k = 1; k < threads; ++k) helpers.emplace_back(work);
    work();
    helpers.clear();
    return sum;
}

// A settled cycle reads every file and hashes those with a record of their last run: the files the
// first cycle queued. It scans on as many threads as the process may use, four at most.
void BM_ReadAndHashEveryFileFloor(benchmark::State& state) {
    std::unordered_set<std::string> hashed;
    {
        Automation automation;
        automation.cycle();
        for (const auto& file : automation.executor.files) hashed.insert(file.native());
    }
    const std::size_t threads = std::clamp<std::size_t>(platform::usableProcessorCount(), 1, 4);
    const double start = bench::processMilliseconds();
    for (auto _ : state) benchmark::DoNotOptimize(readAndHashEveryFile(workspaceRoot / "handoff", threads, hashed));
    countProcessTime(state, start);
    state.counters["threads"] = static_cast<double>(threads);
    state.counters["hashed"] = static_cast<double>(hashed.size());
}
BENCHMARK(BM_ReadAndHashEveryFileFloor)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_HandoffCycle(benchmark::State& state) {
    Automation automation;
    std::size_t queued = 0;
    const double start = bench::processMilliseconds();
    for (auto _ : state) {
        automation.forgetRuns();
        queued = automation.cycle();
    }
    countProcessTime(state, start);
    state.counters["queued"] = static_cast<double>(queued);
    state.counters["listed"] = static_cast<double>(automation.scheduler.discoveredHandoffFileCount());
    state.counters["main_step_ms"] = std::chrono::duration<double, std::milli>(automation.main.longestStep()).count();
}
BENCHMARK(BM_HandoffCycle)->Unit(benchmark::kMillisecond)->UseRealTime();

// The same folder once every eligible file has a record of its last run: nothing is queued, and
// every eligible file is read, hashed and compared.
void BM_HandoffCycleSettled(benchmark::State& state) {
    Automation automation;
    automation.cycle();
    automation.recordQueuedRuns();
    std::size_t queued = 0;
    const double start = bench::processMilliseconds();
    for (auto _ : state) queued = automation.cycle();
    countProcessTime(state, start);
    state.counters["queued"] = static_cast<double>(queued);
    state.counters["records"] = static_cast<double>(automation.scheduler.lastRuns().size());
    state.counters["main_step_ms"] = std::chrono::duration<double, std::milli>(automation.main.longestStep()).count();
}
BENCHMARK(BM_HandoffCycleSettled)->Unit(benchmark::kMillisecond)->UseRealTime();

// Records `state.range(0)` runs while one cycle goes, as the runs of a long queue end: the cycle's
// first queued run is held, the records are made (each appended to the journal file), and the cycle
// then runs to its end (which stores them), all on the benchmark's thread. Arg 0 is that cycle alone, so the cost of a
// record is (T(n) - T(0)) / n, in the thread's processor time, which a loaded machine does not stretch; it must not
// grow with n (goal: at 5,000 records within 1.5x of that at 500).
void BM_RecordRunsInACycle(benchmark::State& state) {
    const auto records = static_cast<std::size_t>(state.range(0));
    Automation automation;
    for (auto _ : state) {
        state.PauseTiming();
        automation.forgetRuns();
        automation.executor.files.clear();
        automation.executor.held.clear();
        automation.executor.hold = true;
        automation.scheduler.runCycle();
        if (!automation.main.runUntil([&] { return !automation.executor.held.empty(); }, kCycleBound)) std::abort();
        state.ResumeTiming();
        for (std::size_t run = 0; run < records; ++run)
            automation.scheduler.recordLastRun("handoff_file_" + std::to_string(run), "signature", false);
        automation.executor.hold = false;
        automation.executor.held.front()();
        if (!automation.main.runUntil([&] { return !automation.scheduler.isRunCycleActive(); }, kCycleBound))
            std::abort();
    }
    state.counters["queued"] = static_cast<double>(automation.executor.files.size());
}
BENCHMARK(BM_RecordRunsInACycle)->Arg(0)->Arg(500)->Arg(5000)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication application(argc, argv);
    char folder[] = "/tmp/pimo-bench-XXXXXX";
    if (!::mkdtemp(folder)) return 1;
    workspaceRoot = std::filesystem::path(folder) / "Workspace";
    const std::size_t bytes = pimo::bench::generateHandoffFolder(workspaceRoot, kFileCount);
    std::printf("generated %zu handoff files (%.1f MB) in %s\n", kFileCount, static_cast<double>(bytes) / 1e6, folder);

    benchmark::Initialize(&argc, argv);
    pimo::bench::RecordingReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();

    const auto printRatio = [&](const char* what, const std::string& measured, const std::string& floor) {
        const double time = reporter.at(measured);
        const double floorTime = reporter.at(floor);
        if (time <= 0 || floorTime <= 0) return;
        std::printf("%s: wall %.1f / %.1f ms = %.2fx (goal <= 1.5x)", what, time, floorTime, time / floorTime);
        const double processor = reporter.counter(measured, "process_ms");
        const double processorFloor = reporter.counter(floor, "process_ms");
        if (processor > 0 && processorFloor > 0) {
            std::printf("; processor, all threads, %.1f / %.1f ms = %.2fx", processor, processorFloor,
                        processor / processorFloor);
        }
        std::printf("\n");
    };
    std::printf("\n");
    printRatio("handoff cycle vs reading every file, one thread", "BM_HandoffCycle/real_time",
               "BM_ReadEveryFileFloor/real_time");
    printRatio("settled cycle vs reading and hashing every file", "BM_HandoffCycleSettled/real_time",
               "BM_ReadAndHashEveryFileFloor/real_time");
    std::printf("(the settled floor used %.0f threads and hashed %.0f files; the settled cycle has %.0f records)\n",
                reporter.counter("BM_ReadAndHashEveryFileFloor/real_time", "threads"),
                reporter.counter("BM_ReadAndHashEveryFileFloor/real_time", "hashed"),
                reporter.counter("BM_HandoffCycleSettled/real_time", "records"));
    const auto recording = [&](int records) {
        return reporter.processorAt("BM_RecordRunsInACycle/" + std::to_string(records) + "/iterations:3");
    };
    const auto perRecord = [&](int records) { return (recording(records) - recording(0)) * 1e3 / records; };
    if (recording(0) > 0 && recording(500) > 0)
        std::printf("recording runs in a cycle, processor time: %.1f us a record at 500", perRecord(500));
    if (recording(0) > 0 && recording(500) > 0 && recording(5000) > 0) {
        std::printf(", %.1f us at 5000, ratio %.2f (goal <= 1.5x)", perRecord(5000), perRecord(5000) / perRecord(500));
    }
    std::printf("\n");
    double load[3] = {0, 0, 0};
    ::getloadavg(load, 3);
    std::printf("load average %.2f %.2f %.2f\n", load[0], load[1], load[2]);
    std::printf("longest main-thread step of a cycle %.2f ms, settled %.2f ms (goal <= 16 ms)\n",
                reporter.counter("BM_HandoffCycle/real_time", "main_step_ms"),
                reporter.counter("BM_HandoffCycleSettled/real_time", "main_step_ms"));

    std::error_code ec;
    std::filesystem::remove_all(folder, ec);
    return 0;
}
