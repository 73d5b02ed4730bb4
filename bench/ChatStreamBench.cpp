// One chat answer of 1k, 10k and 100k content fragments, through the real planner agent (on a
// scripted model client), the chat panel's view model and the shown panel, on the Qt main thread.
// What is measured is the main thread's own processor time, from the message sent until the answer
// is shown. Each answer has a fixed cost besides its fragments, so the cost of a fragment is taken
// at the margin: (T(100k) - T(10k)) / 90k must stay within 1.5x of (T(10k) - T(1k)) / 9k, the floor
// measured in the same run, or the cost per fragment grows with the answer. Also reported: the most
// threads of the run alive at once.
#include <benchmark/benchmark.h>
#include <time.h>

#include <QApplication>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "app/agent/vendor/LLMConfigurationStore.h"
#include "app/ui/chat/MenuBarView.h"
#include "app/ui/chat/MenuBarViewModel.h"
#include "app/ui/chat/PlannerChatAgent.h"
#include "corvane/base/DetachedTask.h"
#include "tests/support/session/SessionWorld.h"

namespace {

using namespace pimo;

constexpr double kGoalRatio = 1.5;

double threadMilliseconds() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) * 1e3 + static_cast<double>(now.tv_nsec) / 1e6;
}

// Runs the main thread's events while `waiting` holds, at most for `bound`. Between events the thread
// sleeps, so that its processor time is the work it does, not the wait.
void serveWhile(const std::function<bool()>& waiting, std::chrono::milliseconds bound) {
    QTimer tick;  // wakes the sleep to check `waiting` and the bound
    tick.start(20);
    const auto deadline = std::chrono::steady_clock::now() + bound;
    while (waiting() && std::chrono::steady_clock::now() < deadline) {
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
}

// The application's chat: a configured planner on a scripted client, its chat view for the panel,
// the view model and the shown panel, over a chosen workspace.
struct Chat : pimo::testing::SessionWorld {
    Chat() {
        setUpChat(workspace);
        panel.show();
        // The session hands the chat its workspace a turn after configuring the agent.
        pumpWhile([&] { return !session.isReady() || !viewModel.activeWorkspaceKey(); }, std::chrono::seconds(10));
    }
    ~Chat() {
        corvane::waitForDetachedTasks(std::chrono::seconds(10));
        cloudManager.waitUntilIdle(std::chrono::seconds(10));
        archive.waitUntilIdle(std::chrono::seconds(10));
        QCoreApplication::processEvents();
    }

    // Sends one message whose answer comes in `fragments` pieces and waits until it is shown and the
    // run has ended; the main thread's processor time it took, and the most run threads alive at once.
    std::pair<double, std::size_t> answer(std::size_t fragments) {
        FakeLLMClient::Answer scripted;
        for (std::size_t i = 0; i < fragments; ++i) scripted.chunks.push_back(corvane::LLMStreamChunk::content("字"));
        scripted.chunks.push_back(corvane::LLMStreamChunk::done());
        services.client->enqueue(std::move(scripted));
        const std::size_t shown = viewModel.messages().size();
        // The previous run's thread may still be on its way out: this run's threads are counted alone.
        corvane::waitForDetachedTasks(std::chrono::seconds(10));
        std::size_t threads = 0;
        const double start = threadMilliseconds();
        viewModel.send("写一篇长文。");
        serveWhile(
            [&] {
                threads = std::max(threads, corvane::liveDetachedTaskCount());
                return viewModel.messages().size() < shown + 2 || viewModel.isProcessing();
            },
            std::chrono::minutes(5));
        const double spent = threadMilliseconds() - start;
        if (viewModel.messages().size() < shown + 2)
            std::fprintf(stderr, "the answer of %zu fragments never came\n", fragments);
        viewModel.clearConversation();
        return {spent, threads};
    }

    std::filesystem::path workspace = dir / "工作区";
    PlannerChatAgent chatAgent{services.planner};
    MenuBarViewModel viewModel{{chatAgent, session, archive, main, clock}};
    MenuBarView panel{viewModel, session};
};

std::map<std::int64_t, double> perAnswer;  // main-thread milliseconds per answer, by fragments
std::size_t mostThreads = 0;

void BM_ChatAnswer(benchmark::State& state) {
    const auto fragments = static_cast<std::size_t>(state.range(0));
    Chat chat;
    double spent = 0;
    int runs = 0;
    for (auto _ : state) {
        const auto [milliseconds, threads] = chat.answer(fragments);
        spent += milliseconds;
        ++runs;
        mostThreads = std::max(mostThreads, threads);
    }
    perAnswer[state.range(0)] = spent / runs;
    state.counters["main_us_per_fragment"] = perAnswer[state.range(0)] * 1e3 / static_cast<double>(fragments);
}

BENCHMARK(BM_ChatAnswer)->Arg(1'000)->Arg(10'000)->Arg(100'000)->Unit(benchmark::kMillisecond)->Iterations(3);

// The main thread's time per fragment between two answer sizes, in microseconds.
double marginalMicroseconds(std::int64_t from, std::int64_t to) {
    return (perAnswer[to] - perAnswer[from]) * 1e3 / static_cast<double>(to - from);
}

}  // namespace

int main(int argc, char** argv) {
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    if (perAnswer.size() < 3) return 0;
    const double floor = marginalMicroseconds(1'000, 10'000);
    const double margin = marginalMicroseconds(10'000, 100'000);
    const double ratio = floor > 0 ? margin / floor : 0;
    double load[3] = {0, 0, 0};
    ::getloadavg(load, 3);
    std::printf(
        "main thread per answer: 1k %.1f ms, 10k %.1f ms, 100k %.1f ms\n"
        "marginal cost per fragment: 10k to 100k %.2f us, 1k to 10k (floor) %.2f us, ratio %.2f; goal 1.5x %s\n"
        "run threads alive at once: %zu\nload average %.2f %.2f %.2f\n",
        perAnswer[1'000], perAnswer[10'000], perAnswer[100'000], margin, floor, ratio,
        floor > 0 && ratio <= kGoalRatio ? "met" : "MISSED", mostThreads, load[0], load[1], load[2]);
    return 0;
}
