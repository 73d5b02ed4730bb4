#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "corvane/base/DetachedTask.h"
#include "corvane/runtime/AgentStep.h"
#include "corvane/runtime/ErrorStream.h"

// Reading a run's stream of steps in tests. Every wait is bounded: a run that never ends fails the
// test instead of hanging it.
namespace step_drain {

inline constexpr auto kBound = std::chrono::seconds(10);

struct Outcome {
    std::vector<corvane::AgentStep> steps;
    std::optional<corvane::Error> error;  // how the stream ended
    bool ended = false;                   // false: the bound passed first
};

// Whether every run thread has ended; tests check it on teardown, so no thread of one test still
// writes logs or memories while the next test runs.
inline bool runsEnded() { return corvane::waitForDetachedTasks(kBound); }

// The next step, or nothing when the stream ended or the bound passed.
inline std::optional<corvane::AgentStep> next(corvane::Stream<corvane::AgentStep>& steps) { return steps.next(kBound); }

// Everything until the stream ends.
inline Outcome drain(corvane::Stream<corvane::AgentStep> steps) {
    Outcome outcome;
    auto deadline = std::chrono::steady_clock::now() + kBound;
    while (std::chrono::steady_clock::now() < deadline) {
        if (auto step = steps.next(std::chrono::milliseconds(100))) {
            outcome.steps.push_back(std::move(*step));
        } else if (steps.ended()) {
            outcome.ended = true;
            outcome.error = steps.error();
            break;
        }
    }
    return outcome;
}

// A step in one line: "content:text", "thinking:text", "args:text", "name:0:x", "calling:x {json}",
// "observation:x:ok:content" (or "failed"), "awaiting:x:message", "completed:answer", "failed:<case>".
inline std::string describe(const corvane::AgentStep& step) {
    using S = corvane::AgentStep;
    if (auto* s = step.as<S::Content>()) return "content:" + s->text;
    if (auto* s = step.as<S::Thinking>()) return "thinking:" + s->text;
    if (auto* s = step.as<S::ToolCallStreaming>()) return "args:" + s->text;
    if (auto* s = step.as<S::ToolCallName>()) return "name:" + std::to_string(s->index) + ":" + s->name;
    if (auto* s = step.as<S::ToolCalling>()) return "calling:" + s->toolName + " " + s->arguments.dump();
    if (auto* s = step.as<S::Observation>())
        return "observation:" + s->toolName + (s->result.isSuccess ? ":ok:" : ":failed:") + s->result.content;
    if (auto* s = step.as<S::AwaitingConfirmation>()) return "awaiting:" + s->toolName + ":" + s->message;
    if (auto* s = step.as<S::Completed>()) return "completed:" + s->result.answer;
    if (auto* s = step.as<S::Failed>()) return "failed:" + s->error.debugDescription();
    return "?";
}

inline std::vector<std::string> describe(const std::vector<corvane::AgentStep>& steps) {
    std::vector<std::string> lines;
    for (const auto& step : steps) lines.push_back(describe(step));
    return lines;
}

}  // namespace step_drain
