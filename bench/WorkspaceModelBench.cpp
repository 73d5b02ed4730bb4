// Loads a generated 10,000-note workspace as the application does (tree listing off the main thread,
// documents parsed, index rebuilt on the main thread) against a baseline that only walks the folders
// and reads every file, and times FileIndexer::search over the loaded list.
#include <benchmark/benchmark.h>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>

#include "app/workspace/CoordinatedFileIO.h"
#include "app/workspace/DocumentCache.h"
#include "app/workspace/FileIndexer.h"
#include "app/workspace/FileSystemEngine.h"
#include "app/workspace/KnowledgeGraphEntryPoints.h"
#include "bench/support/FolderRead.h"
#include "bench/support/RecordingReporter.h"
#include "bench/support/WorkspaceGenerator.h"
#include "corvane/base/Clock.h"
#include "platform/LocalCloudStatusProvider.h"
#include "tests/support/platform/ManualMainThreadExecutor.h"

namespace {

using namespace pimo;

constexpr std::size_t kNoteCount = 10000;
std::filesystem::path workspaceRoot;

// The application's model around one workspace, with the test-free parts it uses in production.
struct Model {
    platform::LocalCloudStatusProvider cloud;
    platform::FileCoordinator coordinator;
    CoordinatedFileIO io{cloud, coordinator};
    DocumentCache cache;
    KnowledgeGraphEntryPoints knowledgeGraph;  // nothing installed: no graph work in the measurements
    FileIndexer indexer{knowledgeGraph, corvane::SystemClock::shared()};
    platform::ManualMainThreadExecutor main;
    FileSystemEngine engine{indexer, io, cache, main};

    void load() {
        const auto epoch = engine.folderListingEpoch();
        engine.setRootURL(workspaceRoot);
        if (!main.runUntil([&] { return engine.folderListingEpoch() != epoch; }, std::chrono::minutes(5))) std::abort();
    }
};

void BM_WalkAndReadBaseline(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(bench::readEveryFile(workspaceRoot));
}
BENCHMARK(BM_WalkAndReadBaseline)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_TreeLoadAndIndexRebuild(benchmark::State& state) {
    for (auto _ : state) {
        state.PauseTiming();
        auto model = std::make_unique<Model>();  // an empty document cache: every note is read and parsed
        state.ResumeTiming();
        model->load();
        benchmark::DoNotOptimize(model->indexer.allDocuments()->size());
        state.PauseTiming();
        model.reset();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_TreeLoadAndIndexRebuild)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_TreeReloadWithWarmCache(benchmark::State& state) {
    Model model;
    model.load();
    for (auto _ : state) model.load();
}
BENCHMARK(BM_TreeReloadWithWarmCache)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_FileIndexerSearch(benchmark::State& state, const char* query) {
    Model model;
    model.load();
    std::size_t found = 0;
    for (auto _ : state) found = model.indexer.search(query).size();
    state.counters["found"] = static_cast<double>(found);
}
BENCHMARK_CAPTURE(BM_FileIndexerSearch, absent, "qzx-nowhere")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_FileIndexerSearch, english, "sprint demo")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_FileIndexerSearch, chinese, "复盘")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_FileIndexerSearch, mixedCase, "NOTE-42")->Unit(benchmark::kMillisecond)->UseRealTime();

void printFigures(const bench::RecordingReporter& reporter) {
    const double baseline = reporter.at("BM_WalkAndReadBaseline/real_time");
    const double load = reporter.at("BM_TreeLoadAndIndexRebuild/real_time");
    if (baseline > 0 && load > 0) {
        std::printf("\ntree load + index rebuild %.1f ms / walk-and-read baseline %.1f ms = %.2fx (goal <= 1.5x)\n",
                    load, baseline, load / baseline);
    }
    for (const auto& [name, value] : reporter.times) {
        if (name.rfind("BM_FileIndexerSearch", 0) == 0) {
            std::printf("%s: %.2f ms (goal <= 20 ms)\n", name.c_str(), value);
        }
    }
}

}  // namespace

int main(int argc, char** argv) {
    char folder[] = "/tmp/pimo-bench-XXXXXX";
    if (!::mkdtemp(folder)) return 1;
    workspaceRoot = std::filesystem::path(folder) / "Workspace";
    const std::size_t bytes = pimo::bench::generateWorkspace(workspaceRoot, kNoteCount);
    std::printf("generated %zu notes (%.1f MB) in %s\n", kNoteCount, static_cast<double>(bytes) / 1e6, folder);

    bench::runAndPrintFigures(argc, argv, printFigures);

    std::error_code ec;
    std::filesystem::remove_all(folder, ec);
    return 0;
}
