#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace corvane {
class Tool;
}

namespace pimo {

// A timer task: the handoff run's background run (timed tasks use runEphemeral). One run on a
// fresh runner, apart from the chat: its task, its own system prompt and tools, at most `maxSteps` steps and
// `timeoutMinutes` per tool call. With `autoApprove` no tool call asks for confirmation; without it, a call that would
// ask is declined at once, as nobody watches the run.
struct TimerTaskRequest {
    std::string task;
    std::string systemPrompt;
    std::vector<std::shared_ptr<corvane::Tool>> tools;
    std::int64_t maxSteps = 0;
    std::int64_t timeoutMinutes = 0;
    bool autoApprove = false;
};

}  // namespace pimo
