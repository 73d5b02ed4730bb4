/*
 * Runs one handoff file through the planner agent in hops. A worker thread reads the file and
 * builds the prompts, the main thread starts the agent run, a worker re-reads the file once the
 * run ends, and the main thread reports. A shared Run carries the state from hop to hop. Each path
 * shown ends in end, which passes the signature, the failed flag and the started and stopped flags
 * to done.
 */
#include "app/automation/handoff/HandoffRunExecutor.h"

#include <exception>

#include "app/agent/PlannerWorkspaceSystemPromptBuilder.h"
#include "app/automation/handoff/HandoffFileRead.h"
#include "app/automation/handoff/HandoffFileRules.h"
#include "app/automation/handoff/HandoffFileSignature.h"
#include "app/automation/handoff/HandoffLog.h"
#include "app/automation/handoff/HandoffPrompts.h"
#include "app/automation/handoff/HandoffRunStage.h"
#include "app/workspace/CoordinatedFileIO.h"
#include "app/workspace/FrontMatter.h"
#include "corvane/base/DetachedTask.h"
#include "corvane/base/ExceptionText.h"
#include "platform/MainThreadExecutor.h"
#include "platform/Path.h"

namespace pimo {

// Shared by the lambdas of every hop, so it lives until the last of them has run.
struct HandoffRunExecutor::Run {
    std::filesystem::path file;
    std::filesystem::path root;
    std::string path;  // standardised
    std::string fileName;
    std::function<void(HandoffRunOutcome)> done;
    std::string basePrompt;
    // Read on the worker thread: the text (or why it could not be read) and what it leads to.
    TextRead text;
    // Empty when the file could not be read before the run.
    std::string preRunSignature;
    std::string workspacePrompt;
    std::string taskPathAgents;
    // Set once the agent run starts.
    bool started = false;
    // Set when the agent run was stopped instead of ending by itself.
    bool stopped = false;
};

HandoffRunExecutor::HandoffRunExecutor(Services services) : services_(std::move(services)) {}

void HandoffRunExecutor::executeFile(const std::filesystem::path& file, const std::filesystem::path& root,
                                     std::function<void(HandoffRunOutcome)> done) {
    auto run = std::make_shared<Run>();
    run->file = file;
    run->root = root;
    run->path = platform::standardizedPath(file).string();
    run->fileName = file.filename().string();
    run->done = std::move(done);
    // Taken on the calling thread, so the worker thread only uses this copy.
    run->basePrompt = services_.basePrompt();
    try {
        corvane::spawnDetached("handoff-run", [this, run] { readAndPrepare(run); });
    } catch (...) {
        // Without a worker thread the read is skipped, and start reports a failure with an empty
        // signature at once. done can then be called before executeFile returns.
        run->text = {"读取失败: " + corvane::exceptionText(std::current_exception()), true};
        start(run);
    }
}

// The signature is set only when the read succeeds; otherwise the caller's string keeps what it
// held.
void HandoffRunExecutor::read(Run& run, std::string& signature) const {
    run.text = handoff_file::Reader(services_.io, run.root).read(run.file);
    if (!run.text.isError)
        signature = handoff_file::changeSignature(run.path, run.text.text, handoff_file::attributes(run.file));
}

void HandoffRunExecutor::readAndPrepare(const std::shared_ptr<Run>& run) {
    try {
        read(*run, run->preRunSignature);
        if (!run->text.isError) {
            run->workspacePrompt = services_.promptBuilder.build(run->basePrompt, run->root);
            run->taskPathAgents = services_.promptBuilder.taskPathAgentsSection(run->root, run->file);
        }
    } catch (...) {
        run->text = {"读取失败: " + corvane::exceptionText(std::current_exception()), true};
    }
    // Posted after a failure as well, so the report always comes from start on the main thread.
    services_.main.post([this, run] { start(run); });
}

void HandoffRunExecutor::start(const std::shared_ptr<Run>& run) {
    if (run->text.isError) {
        handoffLog().error("[Handoff] execute read fail: " + privateInHandoffLog(run->text.text));
        // An empty signature marks a file that could not be read for the run.
        end(run, "", true);
        return;
    }
    try {
        const FrontMatter frontMatter = parseFrontMatter(run->text.text);
        const bool isDev = handoff_file::isDevProfile(frontMatter.fields, run->fileName);
        const HandoffRunStage stage = handoffRunStage(isDev, handoff_file::parseStatus(frontMatter.fields));
        std::string systemPrompt =
            handoff_prompts::systemPrompt(run->workspacePrompt, isDev, services_.settings, run->taskPathAgents);
        std::string userPrompt = handoff_prompts::userPrompt(run->path, stage);
        // Only a dev-profile stage that logName names is logged.
        if (const auto name = logName(stage); isDev && name)
            handoffLog().info("[Handoff] dev stage=" + std::string(*name) + " file=" + run->fileName);

        const PimoMacToolAssemblyContext context{&services_.cloudManager, run->root,
                                                 static_cast<int>(kToolTimeoutMinutes), true};
        auto tools = services_.makeTools(
            ToolRun::handoff, context,
            "handoff=" + run->fileName + " profile=" + std::string(handoff_prompts::profileName(isDev)));
        handoffLog().info("[Handoff] run start " + privateInHandoffLog(run->fileName));
        run->started = true;
        services_.runTimerTask(
            {std::move(userPrompt), std::move(systemPrompt), std::move(tools), kMaxSteps, kToolTimeoutMinutes, true},
            [this, run](TimerTaskResult result) { finish(run, result); });
    } catch (...) {
        handoffLog().error("[Handoff] run fail " + privateInHandoffLog(run->fileName) + ": " +
                           privateInHandoffLog(corvane::exceptionText(std::current_exception())));
        // runTimerTask threw, so no agent run began. The outcome says so and keeps the signature
        // read before the run.
        run->started = false;
        end(run, run->preRunSignature, true);
    }
}

void HandoffRunExecutor::finish(const std::shared_ptr<Run>& run, const TimerTaskResult& result) {
    // A cancelled run is reported as stopped, not as one that ended by itself.
    run->stopped = result.cancelled;
    const auto endAfterReading = [this, run, failed = result.failed] {
        std::string postRunSignature;
        try {
            // The file is read again after the run, so the record holds the signature of the file
            // as the agent left it, with its status rewritten.
            read(*run, postRunSignature);
        } catch (...) {
            // If the re-read throws, the text is marked as an error, so end falls back to the
            // signature read before the run.
            run->text.isError = true;
        }
        services_.main.post([this, run, failed, postRunSignature] {
            end(run, run->text.isError ? run->preRunSignature : postRunSignature, failed);
        });
    };
    try {
        corvane::spawnDetached("handoff-run", endAfterReading);
    } catch (...) {
        // Without a worker thread there is no re-read, and the signature from before the run is
        // reported.
        end(run, run->preRunSignature, result.failed);
    }
}

void HandoffRunExecutor::end(const std::shared_ptr<Run>& run, const std::string& signature, bool failed) {
    run->done({signature, failed, run->started, run->stopped});
}

}  // namespace pimo
