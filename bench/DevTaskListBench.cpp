// The task_md tool's list of a development task list of 10,000 tasks (read, parsed and written out
// as JSON), against a floor that reads the file and finds every task heading; and the update of
// the last task, which reads, rewrites and writes the whole list.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include <nlohmann/json.hpp>

#include "app/automation/devtasks/TaskMdTool.h"
#include "app/workspace/CoordinatedFileIO.h"
#include "bench/support/RecordingReporter.h"
#include "corvane/base/RegularFile.h"
#include "platform/LocalCloudStatusProvider.h"

namespace {

using namespace pimo;

// Printed by main, and used by the update benchmark to name the last task, whose heading number is
// kTaskCount - 1.
constexpr int kTaskCount = 10000;
std::filesystem::path workspaceRoot;
std::filesystem::path listFile;

// The list opens with a title and a template inside an HTML comment; the template has its own "##
// " heading, so the floor finds 10,001 headings. Task i is "开发中" when i % 3 is nonzero, so task 4
// is "开发中" and tasks 0, 3 and 6 are "待开发".
std::string generatedList() {
    std::string text = "# 开发任务\n\n<!--\n## 模板\n- **状态**：待开发\n-->\n";
    for (int i = 0; i < kTaskCount; ++i) {
        text += "\n## 任务 " + std::to_string(i) + " / 登录页\n- **状态**：" + (i % 3 ? "开发中" : "待开发") +
                "\n- **验收意见**：第 " + std::to_string(i) + " 轮意见\n- **创建日期**：2026-05-01\n\n" +
                "说明：把登录页的按钮改成圆角，补上 \"忘记密码\" 的入口。\n";
    }
    return text;
}

// Members are built in declaration order: cloud and coordinator exist before io, and io before the
// tool. The tool reads workspaceRoot, which main sets before any benchmark builds a Tool.
struct Tool {
    platform::LocalCloudStatusProvider cloud;
    platform::FileCoordinator coordinator;
    CoordinatedFileIO io{cloud, coordinator};
    TaskMdTool tool{"task_md", "开发任务 Markdown", workspaceRoot.string(), io};
};

void BM_ReadAndFindHeadingsFloor(benchmark::State& state) {
    for (auto _ : state) {
        const std::string text = corvane::regular_file::read(listFile);
        std::size_t headings = 0;
        // Each search resumes one byte past the last match, so every heading is counted once. The
        // count goes to DoNotOptimize so that the scan is kept.
        for (std::size_t at = text.find("\n## "); at != std::string::npos; at = text.find("\n## ", at + 1)) ++headings;
        benchmark::DoNotOptimize(headings);
    }
}
BENCHMARK(BM_ReadAndFindHeadingsFloor)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_TaskMdList(benchmark::State& state) {
    // Built once, outside the loop, so each timed iteration is a single execute call.
    Tool tool;
    const nlohmann::json arguments{{"op", "list"}, {"path", listFile.string()}};
    for (auto _ : state) {
        const auto result = tool.tool.execute(arguments, {});
        // Aborting keeps a failed list from being timed as a fast one.
        if (!result.isSuccess) std::abort();
        benchmark::DoNotOptimize(result.content.size());
    }
}
BENCHMARK(BM_TaskMdList)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_TaskMdUpdateLast(benchmark::State& state) {
    Tool tool;
    int round = 0;
    for (auto _ : state) {
        // Round 1 sets "验收中" and round 2 sets "开发中", so every update changes the last task and the
        // whole file is written again on each iteration.
        const nlohmann::json arguments{{"op", "update"},
                                       {"path", listFile.string()},
                                       {"title", "任务 " + std::to_string(kTaskCount - 1) + " / 登录页"},
                                       {"status", ++round % 2 ? "验收中" : "开发中"}};
        if (!tool.tool.execute(arguments, {}).isSuccess) std::abort();
    }
}
BENCHMARK(BM_TaskMdUpdateLast)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    // mkdtemp fills in the Xs in place, so the template must be a writable array rather than a
    // string literal.
    char folder[] = "/tmp/pimo-bench-XXXXXX";
    if (!::mkdtemp(folder)) return 1;
    workspaceRoot = std::filesystem::path(folder) / "Workspace";
    listFile = workspaceRoot / "开发任务" / "开发任务.md";
    std::filesystem::create_directories(listFile.parent_path());
    const std::string list = generatedList();
    // Binary mode writes the UTF-8 bytes unchanged.
    std::ofstream(listFile, std::ios::binary) << list;
    std::printf("generated a list of %d tasks (%.1f MB) in %s\n", kTaskCount, static_cast<double>(list.size()) / 1e6,
                folder);

    benchmark::Initialize(&argc, argv);
    pimo::bench::RecordingReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();

    // The keys carry the /real_time suffix that Google Benchmark adds to benchmarks registered
    // with UseRealTime.
    const double floor = reporter.at("BM_ReadAndFindHeadingsFloor/real_time");
    const double listed = reporter.at("BM_TaskMdList/real_time");
    const double updated = reporter.at("BM_TaskMdUpdateLast/real_time");
    if (floor > 0 && listed > 0) {
        std::printf("\nlist %.1f ms / read-and-find floor %.2f ms = %.1fx (goal: list under 1000 ms)\n", listed, floor,
                    listed / floor);
    }
    if (floor > 0 && updated > 0) {
        std::printf("update of the last task %.1f ms / floor = %.1fx\n", updated, updated / floor);
    }
    std::error_code ec;
    // The error_code overload keeps a failed cleanup from throwing once the figures are printed.
    std::filesystem::remove_all(folder, ec);
    return 0;
}
