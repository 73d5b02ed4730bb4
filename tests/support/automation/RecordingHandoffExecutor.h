#pragma once

#include <filesystem>
#include <functional>
#include <stdexcept>
#include <vector>

#include "app/automation/handoff/HandoffFileExecutor.h"

namespace pimo::testing {

// Stands in for the handoff run: records each file it is handed and, unless told to hold them,
// reports the run ended at once with `outcome`. A held run ends when the test calls its `done`.
class RecordingHandoffExecutor final : public HandoffFileExecutor {
public:
    void executeFile(const std::filesystem::path& file, const std::filesystem::path& root,
                     std::function<void(HandoffRunOutcome)> done) override {
        files.push_back(file);
        if (throws) throw std::runtime_error("the run could not start");
        auto end = [done = std::move(done), outcome = outcome] { done(outcome); };
        if (hold) {
            held.push_back(std::move(end));
        } else {
            end();
        }
    }

    std::vector<std::filesystem::path> files;
    std::vector<std::function<void()>> held;
    HandoffRunOutcome outcome;
    bool hold = false;
    bool throws = false;
};

}  // namespace pimo::testing
