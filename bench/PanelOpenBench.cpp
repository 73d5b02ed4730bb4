// Opens the chat panel over a conversation of 200 stored messages (it shows the last four) against
// the same panel over four messages, the floor: the shown rows are the same, so what the ratio shows
// is what the stored conversation costs. Both the first opening (the panel built, then shown) and a
// later one (shown again) are timed. Goal: under 50 ms for 200 messages.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <string>

#include "app/ui/chat/MenuBarView.h"
#include "app/ui/chat/MenuBarViewModel.h"
#include "corvane/base/DetachedTask.h"
#include "tests/support/session/SessionWorld.h"
#include "tests/support/ui/FakeChatAgent.h"

namespace {

using namespace pimo;

constexpr double kGoalMilliseconds = 50;

// The panel's services over a chosen workspace with a stored key, a fake chat agent and a
// conversation of `count` messages.
struct Panel : pimo::testing::SessionWorld {
    explicit Panel(int count) {
        setUpChat(workspace);
        session.settingsShown();
        // The session hands the chat its workspace a turn later; a message sent before would be
        // dropped from the shown conversation when it comes.
        pumpWhile([&] { return !viewModel.activeWorkspaceKey(); }, std::chrono::seconds(10));
        for (int i = 0; i < count; i += 2) {
            viewModel.send("第 " + std::to_string(i) + " 个问题：今天的计划里先做哪一件？");
            pumpWhile([&] { return !viewModel.isProcessing(); }, std::chrono::seconds(10));
            agent.yield(corvane::AgentStep::completed({"先把周报写完，再整理明天的会议材料。"}));
            agent.finish();
            pumpWhile([&] { return viewModel.isProcessing() || viewModel.messages().size() < std::size_t(i + 2); },
                      std::chrono::seconds(10));
        }
    }
    ~Panel() {
        agent.finishAll();
        corvane::waitForDetachedTasks(std::chrono::seconds(5));
        cloudManager.waitUntilIdle(std::chrono::seconds(5));
        QCoreApplication::processEvents();
    }

    std::unique_ptr<MenuBarView> open() {
        auto view = std::make_unique<MenuBarView>(viewModel, session);
        show(*view);
        return view;
    }
    static void show(MenuBarView& view) {
        view.show();
        QCoreApplication::processEvents();
    }

    std::filesystem::path workspace = dir / "工作区";
    pimo::testing::FakeChatAgent agent;
    MenuBarViewModel viewModel{{agent, session, archive, main, clock}};
};

std::map<std::string, double> milliseconds;

void BM_FirstOpen(benchmark::State& state) {
    Panel panel(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        auto view = panel.open();
        state.PauseTiming();
        view.reset();
        QCoreApplication::processEvents();
        state.ResumeTiming();
    }
}

void BM_OpenAgain(benchmark::State& state) {
    Panel panel(static_cast<int>(state.range(0)));
    auto view = panel.open();
    for (auto _ : state) {
        state.PauseTiming();
        view->hide();
        QCoreApplication::processEvents();
        state.ResumeTiming();
        Panel::show(*view);
    }
}

BENCHMARK(BM_FirstOpen)->Arg(4)->Arg(200)->Unit(benchmark::kMillisecond)->Iterations(30);
BENCHMARK(BM_OpenAgain)->Arg(4)->Arg(200)->Unit(benchmark::kMillisecond)->Iterations(30);

class Collector : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs) {
            milliseconds[run.run_name.function_name + "/" + run.run_name.args] = run.GetAdjustedRealTime();
        }
        ConsoleReporter::ReportRuns(runs);
    }
};

void printRatio(const char* name) {
    const double floor = milliseconds[std::string(name) + "/4"];
    const double measured = milliseconds[std::string(name) + "/200"];
    std::printf("%s: 200 messages %.2f ms, 4 messages (floor) %.2f ms, ratio %.2f; goal under %.0f ms: %s\n", name,
                measured, floor, floor > 0 ? measured / floor : 0.0, kGoalMilliseconds,
                measured < kGoalMilliseconds ? "met" : "MISSED");
}

}  // namespace

int main(int argc, char** argv) {
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);
    Collector reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    printRatio("BM_FirstOpen");
    printRatio("BM_OpenAgain");
    return 0;
}
