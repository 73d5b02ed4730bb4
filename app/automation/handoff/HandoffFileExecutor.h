#pragma once

#include <filesystem>
#include <functional>

#include "app/automation/handoff/HandoffRunOutcome.h"

namespace pimo {

// Runs one queued handoff file to its end: the handoff run with its prompts and tools. Called on
// the main thread, with the file marked running; `done` must be called once, on the main thread,
// with the run's outcome when the run has ended, however it ended.
class HandoffFileExecutor {
public:
    virtual ~HandoffFileExecutor() = default;
    virtual void executeFile(const std::filesystem::path& file, const std::filesystem::path& root,
                             std::function<void(HandoffRunOutcome)> done) = 0;
};

}  // namespace pimo
