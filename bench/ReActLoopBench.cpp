// The ReAct loop's own cost per step: a run against a model client that answers at once and a tool
// that returns at once, compared with draining the same chunks straight from a Stream. Prints both
// per step and their ratio. Info logging stays on, as in the application, written to /dev/null.

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "corvane/base/DetachedTask.h"
#include "corvane/runtime/AgentContext.h"
#include "corvane/runtime/ConversationBuffer.h"
#include "corvane/runtime/LLMClient.h"
#include "corvane/runtime/ReActLoop.h"
#include "corvane/runtime/Tool.h"
#include "corvane/runtime/ToolRegistry.h"

using namespace corvane;

namespace {

constexpr int kStepsPerRun = 10;  // nine answers that call a tool, then the final answer

std::vector<LLMStreamChunk> toolCallAnswer() {
    return {LLMStreamChunk::content("我先看一下今天的计划。"),
            LLMStreamChunk::toolCallName(0, "read_plan"),
            LLMStreamChunk::toolCallArgumentsDelta(R"({"path":)"),
            LLMStreamChunk::toolCallArgumentsDelta(R"("Daily/2025/06/2025-06-01.md"})"),
            LLMStreamChunk::usage({1200, 40}),
            LLMStreamChunk::toolCalls(
                {LLMToolCall("call_1", "function", {"read_plan", R"({"path":"Daily/2025/06/2025-06-01.md"})"})}),
            LLMStreamChunk::done()};
}

std::vector<LLMStreamChunk> finalAnswer() {
    return {LLMStreamChunk::content("今天有三件事："), LLMStreamChunk::content("写周报、"),
            LLMStreamChunk::content("开会、整理笔记。"), LLMStreamChunk::usage({1500, 30}), LLMStreamChunk::done()};
}

// Answers every request at once from prepared chunks: a tool call until the run has taken
// kStepsPerRun - 1 of them, then the final answer.
class InstantClient final : public LLMClient {
public:
    Stream<LLMStreamChunk> send(std::vector<LLMMessage> messages, std::vector<LLMToolSpec>, LLMConfig,
                                std::shared_ptr<AgentContext>) override {
        bool callTool = messages.size() < 2 * kStepsPerRun - 1;  // the task, then two messages per tool step
        auto [producer, stream] = makeStream<LLMStreamChunk>();
        for (const auto& chunk : callTool ? toolCalls_ : answer_) producer.yield(chunk);
        producer.finish();
        return stream;
    }

private:
    const std::vector<LLMStreamChunk> toolCalls_ = toolCallAnswer();
    const std::vector<LLMStreamChunk> answer_ = finalAnswer();
};

class InstantTool final : public Tool {
public:
    std::string name() const override { return "read_plan"; }
    std::string description() const override { return "Reads a plan"; }
    JSONSchemaObject parameters() const override { return {"object"}; }
    ToolResult execute(const nlohmann::json&, std::stop_token) override {
        return ToolResult::success("- [ ] 写周报\n- [ ] 开会\n- [ ] 整理笔记");
    }
};

void drain(Stream<LLMStreamChunk> stream) {
    while (auto chunk = stream.next()) benchmark::DoNotOptimize(*chunk);
}

// The baseline: the same chunks of one run, each answer through its own stream, read directly.
void BM_StreamDrain(benchmark::State& state) {
    const auto toolCalls = toolCallAnswer();
    const auto answer = finalAnswer();
    for (auto _ : state) {
        for (int step = 0; step < kStepsPerRun; ++step) {
            auto [producer, stream] = makeStream<LLMStreamChunk>();
            for (const auto& chunk : step + 1 < kStepsPerRun ? toolCalls : answer) producer.yield(chunk);
            producer.finish();
            drain(stream);
        }
    }
}
BENCHMARK(BM_StreamDrain)->Unit(benchmark::kMicrosecond)->UseRealTime();

void BM_ReActLoop(benchmark::State& state) {
    auto client = std::make_shared<InstantClient>();
    auto registry = std::make_shared<ToolRegistry>();
    registry->registerTools({std::make_shared<InstantTool>()});
    AgentConfig config("", kStepsPerRun, 120, LLMConfig{}, std::make_shared<NoOpFinalAnswerValidator>(), 0,
                       std::make_shared<NoOpMessageSanitizer>());
    ReActLoop loop{SystemClock::shared()};
    for (auto _ : state) {
        auto steps = loop.run("今天要做什么？", client, registry, std::make_shared<ConversationBuffer>(40), config,
                              std::make_shared<AgentContext>());
        while (auto step = steps.next()) benchmark::DoNotOptimize(*step);
        if (steps.error()) state.SkipWithError("the run failed");
    }
}
BENCHMARK(BM_ReActLoop)->Unit(benchmark::kMicrosecond)->UseRealTime();

// Shows the usual table and keeps each benchmark's time per step for the ratio.
class PerStepReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const auto& run : runs)
            if (run.run_type == Run::RT_Iteration)
                perStepMicros[run.run_name.function_name] = run.GetAdjustedRealTime() / kStepsPerRun;
    }
    std::map<std::string, double> perStepMicros;
};

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;

    // The runtime logs to stderr; keep the lines (and their cost) but not the noise.
    int savedStderr = dup(STDERR_FILENO);
    int devNull = open("/dev/null", O_WRONLY);
    dup2(devNull, STDERR_FILENO);
    PerStepReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    waitForDetachedTasks(std::chrono::seconds(5));
    dup2(savedStderr, STDERR_FILENO);
    close(devNull);
    close(savedStderr);
    benchmark::Shutdown();

    auto loop = reporter.perStepMicros.find("BM_ReActLoop");
    auto baseline = reporter.perStepMicros.find("BM_StreamDrain");
    if (loop == reporter.perStepMicros.end() || baseline == reporter.perStepMicros.end()) return 0;
    std::printf("\nper step: loop %.2f us, stream drain %.2f us, ratio %.1f (goal: loop <= 200 us)\n", loop->second,
                baseline->second, loop->second / baseline->second);
    return 0;
}
