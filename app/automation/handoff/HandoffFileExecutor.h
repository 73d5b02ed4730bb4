#pragma once

#include <filesystem>
#include <functional>

namespace pimo {

// Runs one queued handoff file to its end: the handoff run with its prompts and tools, which marks
// the file running and writes its run record. Called on the main thread; `done` must be called
// once, on the main thread, when the run has ended, however it ended.
class HandoffFileExecutor {
public:
    virtual ~HandoffFileExecutor() = default;
    virtual void executeFile(const std::filesystem::path& file, const std::filesystem::path& root,
                             std::function<void()> done) = 0;
};

}  // namespace pimo
