#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "app/automation/AutomationAgent.h"

namespace pimo::testing {

// A planner agent whose ephemeral runs the test ends by hand. Like the real one it is running from
// the start of a run until the test ends it, and an unconfigured one yields one failed step and ends
// at once, without running. For the test's main thread only (the streams may be read anywhere).
class FakeAutomationAgent final : public AutomationAgent {
public:
    bool isRunning() const override { return chatRunning || !open_.empty(); }
    bool hasLLMClient() const override { return configured; }
    corvane::Stream<corvane::AgentStep> runEphemeral(std::string task) override;

    // Ends the oldest open run: its steps, then a normal end or one with `error`. False when none is open.
    bool finishRun(std::vector<corvane::AgentStep> steps, std::optional<corvane::Error> error = std::nullopt);
    // Ends it with one completed step carrying `answer`.
    bool answer(std::string answer) { return finishRun({completed(std::move(answer))}); }
    static corvane::AgentStep completed(std::string answer);
    std::size_t openRuns() const { return open_.size(); }

    bool configured = true;
    bool chatRunning = false;        // a chat run of the panel
    std::vector<std::string> tasks;  // of every run asked for, in order

private:
    std::vector<corvane::StreamProducer<corvane::AgentStep>> open_;
};

}  // namespace pimo::testing
