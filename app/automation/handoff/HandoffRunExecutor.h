#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "app/agent/TimerTaskRequest.h"
#include "app/agent/TimerTaskResult.h"
#include "app/agent/tools/PimoMacToolAssemblyContext.h"
#include "app/agent/tools/PimoToolRegistration.h"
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
class HandoffSettings;
class PlannerWorkspaceSystemPromptBuilder;

// Runs one queued handoff file: reads it, decides its profile and stage, lets the planner agent
// coordinate the work in a background run with tools that never ask for confirmation, and reads
// the file again as the agent left it. The run ends with exactly one outcome, whatever way it ends:
// the file's signature and whether the run failed, which the scheduler records so that later scans
// skip the file while it stays unchanged, and whether the run was stopped, which it does not record.
//
// Lives on the main thread: executeFile() is called there and `done` runs there. The reads, the
// signatures and the prompt building, which block, run on a worker thread. Must outlive the runs
// it starts.
class HandoffRunExecutor final : public HandoffFileExecutor {
public:
    using Tools = std::vector<std::shared_ptr<corvane::Tool>>;

    struct Services {
        CloudSyncManager& cloudManager;
        CoordinatedFileIO& io;
        const PlannerWorkspaceSystemPromptBuilder& promptBuilder;
        const HandoffSettings& settings;
        platform::MainThreadExecutor& main;
        // The planner agent's base prompt from its agent bundle.
        std::function<std::string()> basePrompt;
        // The tool assembly: the tools a run offers, for a context, `label` naming the caller in its log.
        std::function<Tools(ToolRun run, const PimoMacToolAssemblyContext& context, std::string_view label)> makeTools;
        // The planner agent's background run on a fresh runner; the completion comes on the main thread.
        std::function<void(TimerTaskRequest request, std::function<void(TimerTaskResult)> completion)> runTimerTask;
    };

    static constexpr std::int64_t kMaxSteps = 60;
    static constexpr std::int64_t kToolTimeoutMinutes = 120;

    explicit HandoffRunExecutor(Services services);

    // Runs `file` (as listed under `root`) to its end, then hands its outcome to `done`.
    void executeFile(const std::filesystem::path& file, const std::filesystem::path& root,
                     std::function<void(HandoffRunOutcome)> done) override;

private:
    struct Run;

    void readAndPrepare(const std::shared_ptr<Run>& run);
    void start(const std::shared_ptr<Run>& run);
    void finish(const std::shared_ptr<Run>& run, const TimerTaskResult& result);
    void end(const std::shared_ptr<Run>& run, const std::string& signature, bool failed);
    // The file's text through the workspace-confined reader, with its change signature.
    void read(Run& run, std::string& signature) const;

    Services services_;
};

}  // namespace pimo
