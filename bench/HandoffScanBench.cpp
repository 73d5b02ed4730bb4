// One handoff cycle (listing, reading, status and profile rules, change signatures, and handing the
// queue to the run) over a generated folder of 1,000 task files, against a floor that walks the
// folder and reads every file; and the longest the main thread was held by any step of a cycle.
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QThreadPool>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>

#include "app/automation/handoff/HandoffFileSignature.h"
#include "app/automation/handoff/HandoffFolderScheduler.h"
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
// The scheduler on the generated workspace, with an agent that has a model and a run that ends at once.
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
    HandoffFolderScheduler scheduler{defaults, agent, io, executor, main, corvane::SystemClock::shared(), wake};

    Automation() {
        bool selected = false;
        manager.selectFolder(workspaceRoot, [&] { selected = true; });
        if (!main.runUntil([&] { return selected; }, kCycleBound)) std::abort();
        scheduler.configure(manager);  // which starts a first cycle
        if (!main.runUntil([&] { return !scheduler.isRunCycleActive(); }, kCycleBound)) std::abort();
    }

    // The workspace scaffold is written on the thread pool, which reports back to this main thread.
    ~Automation() { QThreadPool::globalInstance()->waitForDone(); }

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

void BM_HandoffCycle(benchmark::State& state) {
    Automation automation;
    std::size_t queued = 0;
    const double start = bench::processMilliseconds();
    for (auto _ : state) queued = automation.cycle();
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

    const double floor = reporter.at("BM_ReadEveryFileFloor/real_time");
    const double cycle = reporter.at("BM_HandoffCycle/real_time");
    if (floor > 0 && cycle > 0) {
        std::printf("\nhandoff cycle %.1f ms / read-every-file floor %.1f ms = %.2fx (goal <= 1.5x)\n", cycle, floor,
                    cycle / floor);
    }
    const double settled = reporter.at("BM_HandoffCycleSettled/real_time");
    if (floor > 0 && settled > 0) {
        std::printf("settled cycle %.1f ms / read-every-file floor %.1f ms = %.2fx (goal <= 1.5x)\n", settled, floor,
                    settled / floor);
    }
    const double floorCpu = reporter.counter("BM_ReadEveryFileFloor/real_time", "process_ms");
    const double cycleCpu = reporter.counter("BM_HandoffCycle/real_time", "process_ms");
    const double settledCpu = reporter.counter("BM_HandoffCycleSettled/real_time", "process_ms");
    if (floorCpu > 0 && cycleCpu > 0) {
        std::printf("processor time, all threads: cycle %.1f ms / floor %.1f ms = %.2fx\n", cycleCpu, floorCpu,
                    cycleCpu / floorCpu);
    }
    if (floorCpu > 0 && settledCpu > 0) {
        std::printf("processor time, all threads: settled cycle %.1f ms / floor %.1f ms = %.2fx\n", settledCpu,
                    floorCpu, settledCpu / floorCpu);
    }
    std::printf("longest main-thread step of a cycle %.2f ms, settled %.2f ms (goal <= 16 ms)\n",
                reporter.counter("BM_HandoffCycle/real_time", "main_step_ms"),
                reporter.counter("BM_HandoffCycleSettled/real_time", "main_step_ms"));

    std::error_code ec;
    std::filesystem::remove_all(folder, ec);
    return 0;
}
