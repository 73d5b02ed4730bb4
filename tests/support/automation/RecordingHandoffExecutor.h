#pragma once

#include <filesystem>
#include <functional>
#include <stdexcept>
#include <vector>

#include "app/automation/handoff/HandoffFileExecutor.h"

namespace pimo::testing {

// Stands in for the handoff run: records each file it is handed and, unless told to hold them,
// reports the run ended at once with `outcome`. A held run ends when the test calls it: with the
// outcome it was started with, or with another one.
class RecordingHandoffExecutor final : public HandoffFileExecutor {
public:
    struct HeldRun {
        std::function<void(HandoffRunOutcome)> done;
        HandoffRunOutcome outcome;
        void operator()() const { done(outcome); }
        void operator()(const HandoffRunOutcome& other) const { done(other); }
    };

    void executeFile(const std::filesystem::path& file, const std::filesystem::path& root,
                     std::function<void(HandoffRunOutcome)> done) override {
        files.push_back(file);
        if (throws) throw std::runtime_error("the run could not start");
        HeldRun run{std::move(done), outcome};
        if (hold) {
            held.push_back(std::move(run));
        } else {
            run();
        }
    }

    std::vector<std::filesystem::path> files;
    std::vector<HeldRun> held;
    HandoffRunOutcome outcome;
    bool hold = false;
    bool throws = false;
};

}  // namespace pimo::testing
