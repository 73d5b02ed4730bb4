#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "app/agent/PimoMacToolAssemblyContext.h"
#include "app/agent/TimerTaskRequest.h"
#include "app/agent/TimerTaskResult.h"
#include "app/automation/handoff/HandoffFileExecutor.h"

namespace corvane {
class Tool;
}
namespace pimo::platform {
class MainThreadExecutor;
}

namespace pimo {

class CloudSyncManager;
class CoordinatedFileIO;
class HandoffRunHost;
class HandoffSettings;
class PlannerWorkspaceSystemPromptBuilder;

// Runs one queued handoff file: marks it running, reads it, decides its profile and stage, lets
// the planner agent coordinate the work in a background run with tools that never ask for
// confirmation, and records the file as the agent left it, so later scans skip it while it stays
// unchanged. Exactly one record is written per run, whatever way it ends, and the file is marked
// running until then.
//
// Lives on the main thread: executeFile() is called there and `done` runs there. The reads, the
// signatures and the prompt building, which block, run on a worker thread. Must outlive the runs
// it starts.
class HandoffRunExecutor final : public HandoffFileExecutor {
public:
    using Tools = std::vector<std::shared_ptr<corvane::Tool>>;

    struct Services {
        // The scheduler that queues the files; it may be built after this executor.
        HandoffRunHost& host;
        CloudSyncManager& cloudManager;
        CoordinatedFileIO& io;
        const PlannerWorkspaceSystemPromptBuilder& promptBuilder;
        const HandoffSettings& settings;
        platform::MainThreadExecutor& main;
        // The planner agent's base prompt from its agent bundle.
        std::function<std::string()> basePrompt;
        // The tool assembly: tools by name for a context, `label` naming the caller in its log.
        std::function<Tools(const std::vector<std::string>& names, const PimoMacToolAssemblyContext& context,
                            std::string_view label)>
            makeTools;
        // The planner agent's background run on a fresh runner; the completion comes on the main thread.
        std::function<void(TimerTaskRequest request, std::function<void(TimerTaskResult)> completion)> runTimerTask;
    };

    static constexpr std::int64_t kMaxSteps = 60;
    static constexpr std::int64_t kToolTimeoutMinutes = 120;

    explicit HandoffRunExecutor(Services services);

    // The tools of a handoff run, in this order.
    static const std::vector<std::string>& toolNames();

    // Runs `file` (as listed under `root`) to its end, then calls `done`.
    void executeFile(const std::filesystem::path& file, const std::filesystem::path& root,
                     std::function<void()> done) override;

private:
    struct Run;

    void readAndPrepare(const std::shared_ptr<Run>& run);
    void start(const std::shared_ptr<Run>& run);
    void finish(const std::shared_ptr<Run>& run, bool failed);
    void record(const std::shared_ptr<Run>& run, const std::string& signature, bool failed);
    // The file's text through the workspace-confined reader, with its change signature.
    void read(Run& run, std::string& signature) const;

    Services services_;
};

}  // namespace pimo
