#include "app/automation/HandoffRunExecutor.h"

#include <exception>

#include "app/agent/PlannerWorkspaceSystemPromptBuilder.h"
#include "app/automation/HandoffPrompts.h"
#include "app/automation/HandoffRunHost.h"
#include "app/automation/HandoffRunStage.h"
#include "app/workspace/CoordinatedFileIO.h"
#include "corvane/base/DetachedTask.h"
#include "platform/MainThreadExecutor.h"
#include "platform/Path.h"

namespace pimo {

struct HandoffRunExecutor::Run {
    std::filesystem::path file;
    std::filesystem::path root;
    std::string path;  // standardised, as the running set holds it
    std::string fileName;
    std::string fileId;
    std::function<void()> done;
    std::string basePrompt;
    // Read on the worker thread.
    TextRead text;
    std::string workspacePrompt;
    std::string taskPathAgents;
    // Set once the agent run starts.
    bool started = false;
    std::string preRunSignature;
};

HandoffRunExecutor::HandoffRunExecutor(Services services) : services_(std::move(services)) {}

const std::vector<std::string>& HandoffRunExecutor::toolNames() {
    // "task_md" joins this list once the development-task-list tool exists; until then the
    // assembly would only report it as unknown.
    static const std::vector<std::string> names{"icloud_file", "search", "cursor_agent"};
    return names;
}

void HandoffRunExecutor::executeFile(const std::filesystem::path& file, const std::filesystem::path& root,
                                     std::function<void()> done) {
    auto run = std::make_shared<Run>();
    run->file = file;
    run->root = root;
    run->path = platform::standardizedPath(file).string();
    run->fileName = file.filename().string();
    run->fileId = services_.host.fileId(file);
    run->done = std::move(done);
    services_.host.insertRunningFilePath(run->path);
    run->basePrompt = services_.basePrompt();
    corvane::spawnDetached("handoff-run", [this, run] { readAndPrepare(run); });
}

void HandoffRunExecutor::readAndPrepare(std::shared_ptr<Run> run) {
    try {
        run->text = services_.io.readTextWaitingForDownload(run->file, true, kReadTimeoutSeconds);
        if (!run->text.isError) {
            run->workspacePrompt = services_.promptBuilder.build(run->basePrompt, run->root);
            run->taskPathAgents = services_.promptBuilder.taskPathAgentsSection(run->root, run->file);
        }
    } catch (const std::exception& failure) {
        run->text = {std::string("读取失败: ") + failure.what(), true};
    }
    services_.main.post([this, run] { start(run); });
}

void HandoffRunExecutor::start(std::shared_ptr<Run> run) {
    if (run->text.isError) {
        logger().error("[Handoff] execute read fail: " + run->text.text);
        record(run, "", true);
        return;
    }
    try {
        auto& host = services_.host;
        const std::string& text = run->text.text;
        run->preRunSignature = host.changeSignature(run->file, text);
        const bool isDev = host.isDevProfile(text, run->fileName);
        const HandoffRunStage stage = handoffRunStage(isDev, host.parseStatus(text));
        std::string systemPrompt =
            handoff_prompts::systemPrompt(run->workspacePrompt, isDev, services_.settings, run->taskPathAgents);
        std::string userPrompt = handoff_prompts::userPrompt(run->path, stage);
        if (const auto name = logName(stage); isDev && name)
            logger().info("[Handoff] dev stage=" + std::string(*name) + " file=" + run->fileName);

        const PimoMacToolAssemblyContext context{host.cloudManager(), run->root, static_cast<int>(kToolTimeoutMinutes)};
        auto tools = services_.makeTools(
            toolNames(), context,
            "handoff=" + run->fileName + " profile=" + std::string(handoff_prompts::profileName(isDev)));
        logger().info("[Handoff] run start " + run->fileName);
        run->started = true;
        services_.runTimerTask(
            {std::move(userPrompt), std::move(systemPrompt), std::move(tools), kMaxSteps, kToolTimeoutMinutes, true},
            [this, run](TimerTaskResult result) { finish(run, result.failed); });
    } catch (const std::exception& failure) {
        logger().error("[Handoff] run fail " + run->fileName + ": " + failure.what());
        run->started = false;
        record(run, run->preRunSignature, true);
    }
}

void HandoffRunExecutor::finish(std::shared_ptr<Run> run, bool failed) {
    corvane::spawnDetached("handoff-run", [this, run, failed] {
        auto again = services_.io.readTextWaitingForDownload(run->file, true, kReadTimeoutSeconds);
        services_.main.post([this, run, failed, again = std::move(again)] {
            const std::string signature =
                again.isError ? run->preRunSignature : services_.host.changeSignature(run->file, again.text);
            record(run, signature, failed);
        });
    });
}

void HandoffRunExecutor::record(const std::shared_ptr<Run>& run, const std::string& signature, bool failed) {
    services_.host.recordLastRun(run->fileId, signature, failed);
    if (run->started) logger().info("[Handoff] run done " + run->fileName + " failed=" + (failed ? "true" : "false"));
    services_.host.removeRunningFilePath(run->path);
    run->done();
}

const corvane::Logger& HandoffRunExecutor::logger() {
    static const auto* log = new corvane::Logger("com.kestrow.pimo", "handoff-scheduler");
    return *log;
}

}  // namespace pimo
