// Loads generated workspaces of 10,000, 50,000 and 100,000 notes as the application does (tree
// listing off the main thread, documents parsed, index rebuilt on the main thread), on all cores and
// on two, reloads them unchanged and searches them with FileIndexer::search, each against a floor
// measured in the same run on as many threads as the measured work uses:
// - loading: a walk that takes folders from a queue its threads share and reads every file whole,
//   opened by name on its folder's descriptor;
// - reloading: the same walk with one status call per file and nothing read;
// - search: text lower-cased once, scanned with memmem in as many parts, on threads kept running;
// - memory: a process that keeps the text of every file (the peak resident size of each is taken
//   from a process of its own, so that one measurement does not inherit the other's heap).
// Every figure is given as a ratio of wall time and of processor time (all threads) to its floor;
// the floors on one thread are printed as well, for information. Also counts the stat-like system
// calls per note and the longest the main thread was held during a load (by a heartbeat posted to it
// every millisecond).
#include <benchmark/benchmark.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "app/workspace/CoordinatedFileIO.h"
#include "app/workspace/DocumentCache.h"
#include "app/workspace/FileIndexer.h"
#include "app/workspace/FileSystemEngine.h"
#include "app/workspace/KnowledgeGraphEntryPoints.h"
#include "bench/support/FolderRead.h"
#include "bench/support/MainThreadTiming.h"
#include "bench/support/RecordingReporter.h"
#include "bench/support/StatCallCounter.h"
#include "bench/support/WorkerThreads.h"
#include "bench/support/WorkspaceGenerator.h"
#include "corvane/base/Clock.h"
#include "corvane/base/Text.h"
#include "platform/LocalCloudStatusProvider.h"
#include "platform/ProcessorCount.h"

namespace {

using namespace pimo;
using Clock = std::chrono::steady_clock;

constexpr std::array<long, 3> kNoteCounts{10000, 50000, 100000};
std::map<long, std::filesystem::path> workspaceRoots;

// What users type into search: words of the notes in both languages and in other letter cases,
// names, tags, dates, and words that are nowhere.
constexpr std::array<const char*, 20> kQueries{"sprint demo",   "复盘",   "NOTE-42",   "qzx-nowhere", "发布",
                                               "Release Notes", "budget", "会议纪要",  "note-1234",   "roadmap",
                                               "@priority(3)",  "周报",   "health",    "Q3",          "2025-03",
                                               "plan the",      "体检",   "MIGRATION", "rollback",    "不存在的词"};

// The application's model around one workspace, with the test-free parts it uses in production.
struct Model {
    platform::LocalCloudStatusProvider cloud;
    platform::FileCoordinator coordinator;
    CoordinatedFileIO io{cloud, coordinator};
    DocumentCache cache;
    KnowledgeGraphEntryPoints knowledgeGraph;  // nothing installed: no graph work in the measurements
    FileIndexer indexer{knowledgeGraph, corvane::SystemClock::shared()};
    bench::TimedMainThread main;
    FileSystemEngine engine{indexer, io, cache, main};

    void load(const std::filesystem::path& root) {
        const auto epoch = engine.folderListingEpoch();
        engine.setRootURL(root);
        if (!main.runUntil([&] { return engine.folderListingEpoch() != epoch; }, std::chrono::minutes(5))) std::abort();
    }
};

// Posts a beat to the main thread every millisecond while it lives. How late a beat runs there is
// how long the main thread could not answer; the heartbeat keeps the longest delay.
class Heartbeat {
public:
    explicit Heartbeat(platform::MainThreadExecutor& main)
        : state_(std::make_shared<State>()), beats_([&main, state = state_](std::stop_token stop) {
              while (!stop.stop_requested()) {
                  std::this_thread::sleep_for(std::chrono::milliseconds(1));
                  main.post([state, posted = Clock::now()] {
                      state->longestDelay = std::max(state->longestDelay, Clock::now() - posted);
                  });
              }
          }) {}

    Clock::duration longestDelay() const { return state_->longestDelay; }

private:
    struct State {
        Clock::duration longestDelay{};
    };
    std::shared_ptr<State> state_;
    std::jthread beats_;
};

// Keeps the calling thread, and the threads started from it from now on, to the first `cores`
// processors it may run on; 0 changes nothing. The old set is restored at the end.
class CoreLimit {
public:
    explicit CoreLimit(long cores) {
        CPU_ZERO(&saved_);
        if (cores == 0 || ::sched_getaffinity(0, sizeof saved_, &saved_) != 0) return;
        cpu_set_t limited;
        CPU_ZERO(&limited);
        for (int cpu = 0, kept = 0; cpu < CPU_SETSIZE && kept < cores; ++cpu) {
            if (CPU_ISSET(cpu, &saved_)) {
                CPU_SET(cpu, &limited);
                ++kept;
            }
        }
        limited_ = ::sched_setaffinity(0, sizeof limited, &limited) == 0;
    }
    ~CoreLimit() {
        if (limited_) ::sched_setaffinity(0, sizeof saved_, &saved_);
    }
    CoreLimit(const CoreLimit&) = delete;
    CoreLimit& operator=(const CoreLimit&) = delete;

private:
    cpu_set_t saved_;
    bool limited_ = false;
};

double milliseconds(Clock::duration duration) { return std::chrono::duration<double, std::milli>(duration).count(); }

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const std::size_t middle = values.size() / 2;
    return values.size() % 2 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

// The threads a load uses on the processors this thread may run on: the listing's own and its helpers.
std::size_t loadThreads() { return std::clamp<std::size_t>(platform::usableProcessorCount(), 1, 8); }

// The parts a search of `documents` is scanned in, each on a thread of its own.
std::size_t searchParts(std::size_t documents) {
    return std::min<std::size_t>({platform::usableProcessorCount(), 8, documents / 4096 + 1});
}

// Arguments: the number of notes, and the cores to use (0 for all).
void BM_WalkAndReadFloor(benchmark::State& state) {
    const auto& root = workspaceRoots.at(state.range(0));
    const CoreLimit limit(state.range(1));
    const std::size_t threads = loadThreads();
    const double start = bench::processMilliseconds();
    for (auto _ : state) benchmark::DoNotOptimize(bench::readEveryFileOn(root, threads));
    state.counters["cpu_ms"] = (bench::processMilliseconds() - start) / static_cast<double>(state.iterations());
    state.counters["threads"] = static_cast<double>(threads);
}

void BM_WalkAndReadOneThread(benchmark::State& state) {
    const auto& root = workspaceRoots.at(state.range(0));
    const double start = bench::processMilliseconds();
    for (auto _ : state) benchmark::DoNotOptimize(bench::readEveryFile(root));
    state.counters["cpu_ms"] = (bench::processMilliseconds() - start) / static_cast<double>(state.iterations());
}

void BM_StatWalkFloor(benchmark::State& state) {
    const auto& root = workspaceRoots.at(state.range(0));
    const std::size_t threads = loadThreads();
    const double start = bench::processMilliseconds();
    for (auto _ : state) benchmark::DoNotOptimize(bench::statEveryFileOn(root, threads));
    state.counters["cpu_ms"] = (bench::processMilliseconds() - start) / static_cast<double>(state.iterations());
    state.counters["threads"] = static_cast<double>(threads);
}

// Arguments: the number of notes, and the cores to use (0 for all).
void BM_TreeLoadAndIndexRebuild(benchmark::State& state) {
    const auto& root = workspaceRoots.at(state.range(0));
    const CoreLimit limit(state.range(1));
    Clock::duration longestMainThreadBlock{};
    Clock::duration longestMainThreadStep{};
    std::uint64_t statCalls = 0;
    double processorTime = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto model = std::make_unique<Model>();  // an empty document cache: every note is read and parsed
        state.ResumeTiming();
        {
            const Heartbeat heartbeat(model->main);  // stops before the model goes
            const std::uint64_t before = bench::statCallCount();
            const double start = bench::processMilliseconds();
            model->load(root);
            processorTime += bench::processMilliseconds() - start;
            statCalls = bench::statCallCount() - before;
            longestMainThreadBlock = std::max(longestMainThreadBlock, heartbeat.longestDelay());
            longestMainThreadStep = std::max(longestMainThreadStep, model->main.longestStep());
        }
        benchmark::DoNotOptimize(model->indexer.allDocuments()->size());
        state.PauseTiming();
        model.reset();
        state.ResumeTiming();
    }
    state.counters["stat_per_note"] = static_cast<double>(statCalls) / static_cast<double>(state.range(0));
    state.counters["main_block_ms"] = milliseconds(longestMainThreadBlock);
    state.counters["main_step_ms"] = milliseconds(longestMainThreadStep);
    state.counters["cpu_ms"] = processorTime / static_cast<double>(state.iterations());
}

void BM_TreeReloadUnchanged(benchmark::State& state) {
    const auto& root = workspaceRoots.at(state.range(0));
    Model model;
    model.load(root);
    std::uint64_t statCalls = 0;
    const double start = bench::processMilliseconds();
    for (auto _ : state) {
        const std::uint64_t before = bench::statCallCount();
        model.load(root);
        statCalls = bench::statCallCount() - before;
    }
    state.counters["stat_per_note"] = static_cast<double>(statCalls) / static_cast<double>(state.range(0));
    state.counters["cpu_ms"] = (bench::processMilliseconds() - start) / static_cast<double>(state.iterations());
}

// Runs every query once per iteration, timing each; reports the median over the queries of their
// mean times, the processor time of all the queries of an iteration, and how many documents all of
// them found.
template <class Search>
void timeQueries(benchmark::State& state, const Search& search) {
    std::vector<double> totals(kQueries.size());
    std::size_t found = 0;
    const double start = bench::processMilliseconds();
    for (auto _ : state) {
        found = 0;
        for (std::size_t i = 0; i < kQueries.size(); ++i) {
            const auto started = Clock::now();
            found += search(kQueries[i]);
            totals[i] += milliseconds(Clock::now() - started);
        }
    }
    const double iterations = static_cast<double>(state.iterations());
    state.counters["cpu_ms"] = (bench::processMilliseconds() - start) / iterations;
    for (double& total : totals) total /= iterations;
    state.counters["median_ms"] = median(totals);
    state.counters["found"] = static_cast<double>(found);
}

// Every document's title, body and tags, lower-cased once.
std::vector<std::vector<std::string>> loweredTexts(const DocumentList& documents) {
    std::vector<std::vector<std::string>> lowered;
    lowered.reserve(documents.size());
    for (const SharedDocument& document : documents) {
        std::vector<std::string> texts{corvane::text::lowercased(document->title),
                                       corvane::text::lowercased(document->body)};
        for (const std::string& tag : document->tags) texts.push_back(corvane::text::lowercased(tag));
        lowered.push_back(std::move(texts));
    }
    return lowered;
}

bool anyContains(const std::vector<std::string>& texts, const std::string& needle) {
    return std::any_of(texts.begin(), texts.end(), [&](const std::string& text) {
        return ::memmem(text.data(), text.size(), needle.data(), needle.size()) != nullptr;
    });
}

// The floor of search: every title, body and tag lower-cased once, scanned with memmem in as many
// parts as the search uses, each on a thread kept running, taking each document at most once.
void BM_SearchFloor(benchmark::State& state) {
    Model model;
    model.load(workspaceRoots.at(state.range(0)));
    const auto lowered = loweredTexts(*model.indexer.allDocuments());
    bench::WorkerThreads threads(searchParts(lowered.size()));
    std::vector<char> matched(lowered.size());
    timeQueries(state, [&](const char* query) {
        const std::string needle = corvane::text::lowercased(query);
        threads.run([&](std::size_t part) {
            const std::size_t end = lowered.size() * (part + 1) / threads.count();
            for (std::size_t i = lowered.size() * part / threads.count(); i < end; ++i) {
                matched[i] = anyContains(lowered[i], needle);
            }
        });
        return static_cast<std::size_t>(std::count(matched.begin(), matched.end(), 1));
    });
    state.counters["threads"] = static_cast<double>(threads.count());
}

// The same scan on one thread, for information.
void BM_SearchOneThread(benchmark::State& state) {
    Model model;
    model.load(workspaceRoots.at(state.range(0)));
    const auto lowered = loweredTexts(*model.indexer.allDocuments());
    timeQueries(state, [&](const char* query) {
        const std::string needle = corvane::text::lowercased(query);
        return static_cast<std::size_t>(
            std::count_if(lowered.begin(), lowered.end(),
                          [&](const std::vector<std::string>& texts) { return anyContains(texts, needle); }));
    });
}

void BM_FileIndexerSearch(benchmark::State& state) {
    Model model;
    model.load(workspaceRoots.at(state.range(0)));
    timeQueries(state, [&](const char* query) { return model.indexer.search(query).size(); });
}

int iterationsOfLoads(long notes) { return notes > 10000 ? 3 : 5; }
constexpr int kSearchIterations = 3;

void registerBenchmarks() {
    for (const long notes : kNoteCounts) {
        const int loads = iterationsOfLoads(notes);
        for (auto* benchmark : {
                 benchmark::RegisterBenchmark("BM_WalkAndReadFloor", BM_WalkAndReadFloor)
                     ->Args({notes, 0})
                     ->Args({notes, 2})
                     ->Iterations(loads),
                 benchmark::RegisterBenchmark("BM_TreeLoadAndIndexRebuild", BM_TreeLoadAndIndexRebuild)
                     ->Args({notes, 0})
                     ->Args({notes, 2})
                     ->Iterations(loads),
                 benchmark::RegisterBenchmark("BM_WalkAndReadOneThread", BM_WalkAndReadOneThread)
                     ->Arg(notes)
                     ->Iterations(loads),
                 benchmark::RegisterBenchmark("BM_StatWalkFloor", BM_StatWalkFloor)->Arg(notes)->Iterations(loads),
                 benchmark::RegisterBenchmark("BM_TreeReloadUnchanged", BM_TreeReloadUnchanged)
                     ->Arg(notes)
                     ->Iterations(loads),
                 benchmark::RegisterBenchmark("BM_SearchFloor", BM_SearchFloor)
                     ->Arg(notes)
                     ->Iterations(kSearchIterations),
                 benchmark::RegisterBenchmark("BM_FileIndexerSearch", BM_FileIndexerSearch)
                     ->Arg(notes)
                     ->Iterations(kSearchIterations),
                 benchmark::RegisterBenchmark("BM_SearchOneThread", BM_SearchOneThread)
                     ->Arg(notes)
                     ->Iterations(kSearchIterations),
             }) {
            benchmark->Unit(benchmark::kMillisecond)->UseRealTime();
        }
    }
}

// The peak resident size, in KiB, of this program run again as a probe of `kind` on `root`.
long peakResidentKiB(const char* kind, const std::filesystem::path& root) {
    const pid_t child = ::fork();
    if (child == 0) {
        ::execl("/proc/self/exe", "/proc/self/exe", "--rss-probe", kind, root.c_str(), static_cast<char*>(nullptr));
        ::_exit(127);
    }
    int status = 0;
    rusage usage{};
    if (child < 0 || ::wait4(child, &status, 0, &usage) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        return 0;
    }
    return usage.ru_maxrss;
}

// The probe itself: keeps every file ("floor") or loads the workspace ("load"), then ends.
int runProbe(const std::string& kind, const std::filesystem::path& root) {
    if (kind == "floor") {
        benchmark::DoNotOptimize(bench::keepEveryFile(root).size());
        return 0;
    }
    Model model;
    model.load(root);
    benchmark::DoNotOptimize(model.indexer.allDocuments()->size());
    return 0;
}

std::map<long, std::pair<long, long>> peakResident;  // notes: floor and load, KiB

// One measure against its floor: the ratio of wall times, and the ratio of processor times (all
// threads); a goal of nullptr has none. Nothing when either did not run.
struct Figure {
    const char* what;
    std::string measured;  // the reported names of the benchmarks
    std::string floor;
    const char* wallGoal;
    const char* processorGoal = nullptr;
    const char* wallCounter = nullptr;  // the counter holding the wall time, when it is not the run's time
};

void printFigure(const bench::RecordingReporter& reporter, const Figure& figure) {
    const auto wallOf = [&](const std::string& name) {
        return figure.wallCounter ? reporter.counter(name, figure.wallCounter) : reporter.at(name);
    };
    const double wall = wallOf(figure.measured);
    const double wallFloor = wallOf(figure.floor);
    if (wall <= 0 || wallFloor <= 0) return;
    std::printf("  %-40s wall %8.2f / %8.2f ms = %5.2fx (goal %s)", figure.what, wall, wallFloor, wall / wallFloor,
                figure.wallGoal ? figure.wallGoal : "none");
    const double processor = reporter.counter(figure.measured, "cpu_ms");
    const double processorFloor = reporter.counter(figure.floor, "cpu_ms");
    if (processor > 0 && processorFloor > 0) {
        std::printf("; processor %8.2f / %8.2f ms = %5.2fx (goal %s)", processor, processorFloor,
                    processor / processorFloor, figure.processorGoal ? figure.processorGoal : "none");
    }
    std::printf("\n");
}

void printRatio(const char* what, double value, double floor, const char* unit, const char* goal) {
    if (value <= 0 || floor <= 0) return;
    std::printf("  %-40s %8.2f %s / %8.2f %s = %5.2fx  (goal %s)\n", what, value, unit, floor, unit, value / floor,
                goal);
}

// The reported name of a benchmark with its arguments.
std::string named(const std::string& benchmark, int iterations) {
    return benchmark + "/iterations:" + std::to_string(iterations) + "/real_time";
}

void printFigures(const bench::RecordingReporter& reporter) {
    for (const long notes : kNoteCounts) {
        const std::string n = "/" + std::to_string(notes);
        const int loads = iterationsOfLoads(notes);
        const std::string allCores = named("BM_TreeLoadAndIndexRebuild" + n + "/0", loads);
        const std::string twoCores = named("BM_TreeLoadAndIndexRebuild" + n + "/2", loads);
        const std::string floorAllCores = named("BM_WalkAndReadFloor" + n + "/0", loads);
        const std::string floorTwoCores = named("BM_WalkAndReadFloor" + n + "/2", loads);
        const std::string oneThread = named("BM_WalkAndReadOneThread" + n, loads);
        const std::string reload = named("BM_TreeReloadUnchanged" + n, loads);
        const std::string statWalk = named("BM_StatWalkFloor" + n, loads);
        const std::string searchFloor = named("BM_SearchFloor" + n, kSearchIterations);
        const std::string search = named("BM_FileIndexerSearch" + n, kSearchIterations);
        const std::string searchOneThread = named("BM_SearchOneThread" + n, kSearchIterations);
        std::printf(
            "\n%ld notes (against the floors of the same run; %.0f threads on all cores, %.0f on two, %.0f "
            "for search):\n",
            notes, reporter.counter(floorAllCores, "threads"), reporter.counter(floorTwoCores, "threads"),
            reporter.counter(searchFloor, "threads"));
        printFigure(reporter, {"load + index rebuild, all cores", allCores, floorAllCores, "<= 1.5x", "<= 2.0x"});
        printFigure(reporter, {"load + index rebuild, 2 cores", twoCores, floorTwoCores, "<= 1.5x", "<= 2.0x"});
        printFigure(reporter, {"unchanged reload vs stat-only walk", reload, statWalk, "<= 1.5x"});
        printFigure(reporter, {"search, median of 20 queries", search, searchFloor, "<= 1.2x", nullptr, "median_ms"});
        const auto [floorKiB, loadKiB] = peakResident[notes];
        printRatio("peak RSS of one load", loadKiB / 1024.0, floorKiB / 1024.0, "MiB", "<= 1.4x keeping every file");
        std::printf("  %-40s %8.2f (load) %8.2f (reload)  (goal <= 2)\n", "stat-like calls per note",
                    reporter.counter(allCores, "stat_per_note"), reporter.counter(reload, "stat_per_note"));
        std::printf("  %-40s %8.2f ms, its longest task %.2f ms  (goal <= 16 ms)\n", "main thread held (heartbeat)",
                    std::max(reporter.counter(allCores, "main_block_ms"), reporter.counter(twoCores, "main_block_ms")),
                    std::max(reporter.counter(allCores, "main_step_ms"), reporter.counter(twoCores, "main_step_ms")));
        std::printf("  for information, against one thread:\n");
        printFigure(reporter, {"load + index rebuild, all cores", allCores, oneThread, nullptr});
        printFigure(reporter, {"search, median of 20 queries", search, searchOneThread, nullptr, nullptr, "median_ms"});
        if (reporter.counter(search, "found") != reporter.counter(searchFloor, "found")) {
            std::printf("  search found %.0f documents, its floor %.0f: the results differ\n",
                        reporter.counter(search, "found"), reporter.counter(searchFloor, "found"));
        }
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 4 && std::strcmp(argv[1], "--rss-probe") == 0) return runProbe(argv[2], argv[3]);

    char folder[] = "/tmp/pimo-bench-XXXXXX";
    if (!::mkdtemp(folder)) return 1;
    for (const long notes : kNoteCounts) {
        const auto root = std::filesystem::path(folder) / ("Workspace-" + std::to_string(notes));
        const std::size_t bytes = bench::generateWorkspace(root, static_cast<std::size_t>(notes));
        std::printf("generated %ld notes (%.1f MB) in %s\n", notes, static_cast<double>(bytes) / 1e6, root.c_str());
        workspaceRoots[notes] = root;
        peakResident[notes] = {peakResidentKiB("floor", root), peakResidentKiB("load", root)};
    }
    registerBenchmarks();
    bench::runAndPrintFigures(argc, argv, printFigures);

    std::error_code ec;
    std::filesystem::remove_all(folder, ec);
    return 0;
}
