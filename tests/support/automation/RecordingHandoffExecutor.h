#pragma once

#include <filesystem>
#include <functional>
#include <stdexcept>
#include <vector>

#include "app/automation/handoff/HandoffFileExecutor.h"

namespace pimo::testing {

// Stands in for the handoff run: records each file it is handed and, unless told to hold them,
// reports the run ended at once. A held run ends when the test calls its `done`.
class RecordingHandoffExecutor final : public HandoffFileExecutor {
public:
    void executeFile(const std::filesystem::path& file, const std::filesystem::path& root,
                     std::function<void()> done) override {
        files.push_back(file);
        if (throws) throw std::runtime_error("the run could not start");
        if (hold) {
            held.push_back(std::move(done));
        } else {
            done();
        }
    }

    std::vector<std::filesystem::path> files;
    std::vector<std::function<void()>> held;
    bool hold = false;
    bool throws = false;
};

}  // namespace pimo::testing
