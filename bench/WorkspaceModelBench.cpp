// Loads generated workspaces of 10,000, 50,000 and 100,000 notes as the application does (tree
// listing off the main thread, documents parsed, index rebuilt on the main thread), reloads them
// unchanged and searches them with FileIndexer::search, each against a floor measured in the same
// run on as many threads as the measured work uses:
// - loading: a walk that takes folders from a queue its threads share, opens every file by name on
//   its folder's descriptor, makes one status call on it and reads it whole into its thread's arena,
//   where the text stays (the keeping floor). The first load of a process, the one a user waits for
//   at start-up, pays for growing the heap and for everything done once; it is measured apart, in
//   fresh processes that each make one load or one keeping walk, taken in turns. The loads measured
//   in the benchmark process come after a load that warmed it, on all cores and on two.
// - reloading: the walk with one status call per file and nothing read;
// - search: text lower-cased once, scanned with memmem in as many parts, on threads kept running;
//   every query is judged against its own floor, both timed in turns;
// - memory: the peak resident size of the fresh processes above, the load's against the keeping
//   walk's.
// Every figure is given as a ratio of wall time and of processor time (all threads) to its floor;
// a walk that reads every file without keeping it, and the floors on one thread, are printed as well,
// for information. Also counts the stat-like system calls per note and the longest the main thread
// was held during a load (by a heartbeat posted to it every millisecond).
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
#include <optional>
#include <string>
#include <thread>
#include <utility>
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
void BM_KeepingFloor(benchmark::State& state) {
    const auto& root = workspaceRoots.at(state.range(0));
    const CoreLimit limit(state.range(1));
    const std::size_t threads = loadThreads();
    benchmark::DoNotOptimize(bench::keepEveryFileOn(root, threads).bytes);  // warms the process, as the load does
    double processorTime = 0;
    for (auto _ : state) {
        const double start = bench::processMilliseconds();
        auto kept = std::make_unique<bench::KeptFiles>(bench::keepEveryFileOn(root, threads));
        processorTime += bench::processMilliseconds() - start;
        benchmark::DoNotOptimize(kept->bytes);
        state.PauseTiming();
        kept.reset();
        state.ResumeTiming();
    }
    state.counters["cpu_ms"] = processorTime / static_cast<double>(state.iterations());
    state.counters["threads"] = static_cast<double>(threads);
}

// Reads every file without keeping it, for information. Arguments: the number of notes, and the
// cores to use (0 for all).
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
    Model().load(root);  // warms the process: the first load is measured apart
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
class SearchFloor {
public:
    explicit SearchFloor(const DocumentList& documents)
        : lowered_(loweredTexts(documents)), threads_(searchParts(lowered_.size())), matched_(lowered_.size()) {}

    std::size_t threads() const { return threads_.count(); }

    // The number of documents found.
    std::size_t search(const char* query) {
        const std::string needle = corvane::text::lowercased(query);
        threads_.run([&](std::size_t part) {
            const std::size_t end = lowered_.size() * (part + 1) / threads_.count();
            for (std::size_t i = lowered_.size() * part / threads_.count(); i < end; ++i) {
                matched_[i] = anyContains(lowered_[i], needle);
            }
        });
        return static_cast<std::size_t>(std::count(matched_.begin(), matched_.end(), 1));
    }

private:
    std::vector<std::vector<std::string>> lowered_;
    bench::WorkerThreads threads_;
    std::vector<char> matched_;
};

// The name of a counter of query `index`, of the search or of its floor: its wall time ("ms") or its
// processor time ("cpu_ms").
std::string queryCounter(std::size_t index, bool floor, const char* unit = "ms") {
    return "q" + std::to_string(index) + (floor ? "_floor_" : "_") + unit;
}

// The times of one side of the search, query by query.
struct QueryTimes {
    std::vector<std::vector<double>> wall{kQueries.size()};
    std::vector<std::vector<double>> processor{kQueries.size()};
    std::size_t found = 0;

    // Times `search` as query `index`; it returns the documents found.
    template <class Search>
    void time(std::size_t index, const Search& search) {
        const auto started = Clock::now();
        const double start = bench::processMilliseconds();
        found += search();
        processor[index].push_back(bench::processMilliseconds() - start);
        wall[index].push_back(milliseconds(Clock::now() - started));
    }

    // Reports the median times of each query, and the median over the queries of those.
    void report(benchmark::State& state, bool floor) const {
        std::vector<double> medians;
        for (std::size_t i = 0; i < kQueries.size(); ++i) {
            medians.push_back(median(wall[i]));
            state.counters[queryCounter(i, floor)] = medians.back();
            state.counters[queryCounter(i, floor, "cpu_ms")] = median(processor[i]);
        }
        state.counters[floor ? "floor_median_ms" : "median_ms"] = median(medians);
        state.counters[floor ? "floor_found" : "found"] = static_cast<double>(found);
    }
};

// Each query searched with FileIndexer::search and with the floor, one right after the other (the
// order changes with every iteration), so that both meet the same load of the machine. Reports the
// median wall and processor time of each query and of its floor, the median over the queries of the
// wall times, and how many documents each side found.
void BM_SearchAgainstFloor(benchmark::State& state) {
    Model model;
    model.load(workspaceRoots.at(state.range(0)));
    SearchFloor floor(*model.indexer.allDocuments());
    QueryTimes searchTimes, floorTimes;
    bool floorFirst = false;
    for (auto _ : state) {
        searchTimes.found = floorTimes.found = 0;
        floorFirst = !floorFirst;
        for (std::size_t i = 0; i < kQueries.size(); ++i) {
            const auto searchOnce = [&] {
                searchTimes.time(i, [&] { return model.indexer.search(kQueries[i]).size(); });
            };
            const auto floorOnce = [&] { floorTimes.time(i, [&] { return floor.search(kQueries[i]); }); };
            if (floorFirst) floorOnce();
            searchOnce();
            if (!floorFirst) floorOnce();
        }
    }
    searchTimes.report(state, false);
    floorTimes.report(state, true);
    state.counters["threads"] = static_cast<double>(floor.threads());
}

// The floor's scan on one thread, for information.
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

int iterationsOfLoads(long notes) { return notes > 10000 ? 3 : 5; }
constexpr int kSearchIterations = 5;

void registerBenchmarks() {
    for (const long notes : kNoteCounts) {
        const int loads = iterationsOfLoads(notes);
        for (auto* benchmark : {
                 benchmark::RegisterBenchmark("BM_KeepingFloor", BM_KeepingFloor)
                     ->Args({notes, 0})
                     ->Args({notes, 2})
                     ->Iterations(loads),
                 benchmark::RegisterBenchmark("BM_TreeLoadAndIndexRebuild", BM_TreeLoadAndIndexRebuild)
                     ->Args({notes, 0})
                     ->Args({notes, 2})
                     ->Iterations(loads),
                 benchmark::RegisterBenchmark("BM_WalkAndReadFloor", BM_WalkAndReadFloor)
                     ->Args({notes, 0})
                     ->Iterations(loads),
                 benchmark::RegisterBenchmark("BM_WalkAndReadOneThread", BM_WalkAndReadOneThread)
                     ->Arg(notes)
                     ->Iterations(loads),
                 benchmark::RegisterBenchmark("BM_StatWalkFloor", BM_StatWalkFloor)->Arg(notes)->Iterations(loads),
                 benchmark::RegisterBenchmark("BM_TreeReloadUnchanged", BM_TreeReloadUnchanged)
                     ->Arg(notes)
                     ->Iterations(loads),
                 benchmark::RegisterBenchmark("BM_SearchAgainstFloor", BM_SearchAgainstFloor)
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

// What one fresh process measured of its one load or keeping walk.
struct FreshRun {
    double wallMilliseconds = 0;
    double processorMilliseconds = 0;  // all threads, from the start of the work to its end
    double peakResidentMiB = 0;        // the whole process's
};

// This program run again as a probe of `kind` on `root`; nothing when it failed.
std::optional<FreshRun> runFresh(const char* kind, const std::filesystem::path& root) {
    int report[2];
    if (::pipe(report) != 0) return std::nullopt;
    const pid_t child = ::fork();
    if (child == 0) {
        ::dup2(report[1], STDOUT_FILENO);
        ::execl("/proc/self/exe", "/proc/self/exe", "--probe", kind, root.c_str(), static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ::close(report[1]);
    FILE* reported = ::fdopen(report[0], "r");
    FreshRun run;
    const bool read =
        reported && std::fscanf(reported, "%lf %lf", &run.wallMilliseconds, &run.processorMilliseconds) == 2;
    if (reported) std::fclose(reported);
    int status = 0;
    rusage usage{};
    if (child < 0 || ::wait4(child, &status, 0, &usage) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0 ||
        !read) {
        return std::nullopt;
    }
    run.peakResidentMiB = static_cast<double>(usage.ru_maxrss) / 1024.0;
    return run;
}

// The probe itself: keeps every file as the keeping floor does ("floor") or loads the workspace
// ("load"), prints the wall and processor milliseconds that took, then ends.
int runProbe(const std::string& kind, const std::filesystem::path& root) {
    const auto started = Clock::now();
    const double start = bench::processMilliseconds();
    std::size_t held = 0;
    std::unique_ptr<bench::KeptFiles> kept;
    std::unique_ptr<Model> model;
    if (kind == "floor") {
        kept = std::make_unique<bench::KeptFiles>(bench::keepEveryFileOn(root, loadThreads()));
        held = kept->bytes;
    } else {
        model = std::make_unique<Model>();
        model->load(root);
        held = model->indexer.allDocuments()->size();
    }
    const double processor = bench::processMilliseconds() - start;
    std::printf("%f %f\n", milliseconds(Clock::now() - started), processor);
    benchmark::DoNotOptimize(held);
    std::fflush(stdout);
    std::_Exit(0);  // what it holds goes with the process, as at the end of the application
}

// The medians of the fresh runs of the load and of the keeping floor on one workspace.
struct FreshFigures {
    FreshRun floor;
    FreshRun load;
    int runs = 0;
};
std::map<long, FreshFigures> freshFigures;

FreshRun medianOf(const std::vector<FreshRun>& runs) {
    std::vector<double> wall, processor, resident;
    for (const FreshRun& run : runs) {
        wall.push_back(run.wallMilliseconds);
        processor.push_back(run.processorMilliseconds);
        resident.push_back(run.peakResidentMiB);
    }
    if (runs.empty()) return {};
    return {median(wall), median(processor), median(resident)};
}

// Fresh processes in turns, the floor first and the load second, then the other way round.
FreshFigures measureFresh(const std::filesystem::path& root, int pairs) {
    std::vector<FreshRun> floors, loads;
    for (int pair = 0; pair < pairs; ++pair) {
        for (const bool floorNow : {pair % 2 == 0, pair % 2 != 0}) {
            if (auto run = runFresh(floorNow ? "floor" : "load", root)) (floorNow ? floors : loads).push_back(*run);
        }
    }
    return {medianOf(floors), medianOf(loads), static_cast<int>(std::min(floors.size(), loads.size()))};
}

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

void printRatios(const char* what, double wall, double wallFloor, const char* wallGoal, double processor,
                 double processorFloor, const char* processorGoal) {
    if (wall <= 0 || wallFloor <= 0) return;
    std::printf("  %-40s wall %8.2f / %8.2f ms = %5.2fx (goal %s)", what, wall, wallFloor, wall / wallFloor,
                wallGoal ? wallGoal : "none");
    if (processor > 0 && processorFloor > 0) {
        std::printf("; processor %8.2f / %8.2f ms = %5.2fx (goal %s)", processor, processorFloor,
                    processor / processorFloor, processorGoal ? processorGoal : "none");
    }
    std::printf("\n");
}

void printFigure(const bench::RecordingReporter& reporter, const Figure& figure) {
    const auto wallOf = [&](const std::string& name) {
        return figure.wallCounter ? reporter.counter(name, figure.wallCounter) : reporter.at(name);
    };
    printRatios(figure.what, wallOf(figure.measured), wallOf(figure.floor), figure.wallGoal,
                reporter.counter(figure.measured, "cpu_ms"), reporter.counter(figure.floor, "cpu_ms"),
                figure.processorGoal);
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

// Every query against its floor, wall and processor time, and the query furthest from its floor.
void printQueries(const bench::RecordingReporter& reporter, const std::string& search) {
    if (reporter.at(search) <= 0) return;
    const char* worst = nullptr;
    double worstRatio = 0;
    std::printf("  %-40s wall %8.2f / %8.2f ms = %5.2fx\n", "search, median of 20 queries",
                reporter.counter(search, "median_ms"), reporter.counter(search, "floor_median_ms"),
                reporter.counter(search, "median_ms") / reporter.counter(search, "floor_median_ms"));
    for (std::size_t i = 0; i < kQueries.size(); ++i) {
        const std::string what = std::string("search \"") + kQueries[i] + "\"";
        printRatios(what.c_str(), reporter.counter(search, queryCounter(i, false)),
                    reporter.counter(search, queryCounter(i, true)), "<= 1.2x",
                    reporter.counter(search, queryCounter(i, false, "cpu_ms")),
                    reporter.counter(search, queryCounter(i, true, "cpu_ms")), "<= 1.2x");
        const double ratio =
            reporter.counter(search, queryCounter(i, false)) / reporter.counter(search, queryCounter(i, true));
        if (ratio > worstRatio) {
            worstRatio = ratio;
            worst = kQueries[i];
        }
    }
    if (worst)
        std::printf("  %-40s \"%s\" at %.2fx (goal <= 1.2x)\n", "slowest query against its floor", worst, worstRatio);
    if (reporter.counter(search, "found") != reporter.counter(search, "floor_found")) {
        std::printf("  search found %.0f documents, its floor %.0f: the results differ\n",
                    reporter.counter(search, "found"), reporter.counter(search, "floor_found"));
    }
}

void printFigures(const bench::RecordingReporter& reporter) {
    for (const long notes : kNoteCounts) {
        const std::string n = "/" + std::to_string(notes);
        const int loads = iterationsOfLoads(notes);
        const std::string allCores = named("BM_TreeLoadAndIndexRebuild" + n + "/0", loads);
        const std::string twoCores = named("BM_TreeLoadAndIndexRebuild" + n + "/2", loads);
        const std::string floorAllCores = named("BM_KeepingFloor" + n + "/0", loads);
        const std::string floorTwoCores = named("BM_KeepingFloor" + n + "/2", loads);
        const std::string readFloor = named("BM_WalkAndReadFloor" + n + "/0", loads);
        const std::string oneThread = named("BM_WalkAndReadOneThread" + n, loads);
        const std::string reload = named("BM_TreeReloadUnchanged" + n, loads);
        const std::string statWalk = named("BM_StatWalkFloor" + n, loads);
        const std::string search = named("BM_SearchAgainstFloor" + n, kSearchIterations);
        const std::string searchOneThread = named("BM_SearchOneThread" + n, kSearchIterations);
        const FreshFigures& fresh = freshFigures[notes];
        std::printf(
            "\n%ld notes (against the floors of the same run; %.0f threads on all cores, %.0f on two, %.0f "
            "for search; first loads: medians of %d fresh processes each):\n",
            notes, reporter.counter(floorAllCores, "threads"), reporter.counter(floorTwoCores, "threads"),
            reporter.counter(search, "threads"), fresh.runs);
        printRatios("first load of a process + index rebuild", fresh.load.wallMilliseconds,
                    fresh.floor.wallMilliseconds, "<= 1.5x", fresh.load.processorMilliseconds,
                    fresh.floor.processorMilliseconds, "<= 1.5x");
        printFigure(reporter, {"warm load + index rebuild, all cores", allCores, floorAllCores, "<= 1.5x", "<= 1.5x"});
        printFigure(reporter, {"warm load + index rebuild, 2 cores", twoCores, floorTwoCores, "<= 1.5x", "<= 1.5x"});
        printFigure(reporter, {"unchanged reload vs stat-only walk", reload, statWalk, "<= 1.5x"});
        printQueries(reporter, search);
        printRatio("peak RSS of a first load", fresh.load.peakResidentMiB, fresh.floor.peakResidentMiB, "MiB",
                   "<= 1.4x the keeping floor's");
        std::printf("  %-40s %8.2f (load) %8.2f (reload)  (goal <= 2)\n", "stat-like calls per note",
                    reporter.counter(allCores, "stat_per_note"), reporter.counter(reload, "stat_per_note"));
        std::printf("  %-40s %8.2f ms, its longest task %.2f ms  (goal <= 16 ms)\n", "main thread held (heartbeat)",
                    std::max(reporter.counter(allCores, "main_block_ms"), reporter.counter(twoCores, "main_block_ms")),
                    std::max(reporter.counter(allCores, "main_step_ms"), reporter.counter(twoCores, "main_step_ms")));
        std::printf("  for information, against reading every file without keeping it, and one thread:\n");
        printFigure(reporter, {"warm load + index rebuild, all cores", allCores, readFloor, nullptr});
        printFigure(reporter, {"keeping floor, all cores", floorAllCores, readFloor, nullptr});
        printFigure(reporter, {"warm load + index rebuild, all cores", allCores, oneThread, nullptr});
        printFigure(reporter, {"search, median of 20 queries", search, searchOneThread, nullptr, nullptr, "median_ms"});
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 4 && std::strcmp(argv[1], "--probe") == 0) return runProbe(argv[2], argv[3]);

    char folder[] = "/tmp/pimo-bench-XXXXXX";
    if (!::mkdtemp(folder)) return 1;
    for (const long notes : kNoteCounts) {
        const auto root = std::filesystem::path(folder) / ("Workspace-" + std::to_string(notes));
        const std::size_t bytes = bench::generateWorkspace(root, static_cast<std::size_t>(notes));
        std::printf("generated %ld notes (%.1f MB) in %s\n", notes, static_cast<double>(bytes) / 1e6, root.c_str());
        workspaceRoots[notes] = root;
        freshFigures[notes] = measureFresh(root, notes > 50000 ? 3 : 5);
    }
    registerBenchmarks();
    bench::runAndPrintFigures(argc, argv, printFigures);

    std::error_code ec;
    std::filesystem::remove_all(folder, ec);
    return 0;
}
