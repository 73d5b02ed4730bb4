/*
 * Drives handoff runs through the real scheduler and run executor, with the agent and tool
 * assembly replaced by callbacks that record each request and hold the agent's completion. The
 * scheduler is given an OutcomeTap around the executor, so every outcome passes the tap before the
 * scheduler sees it. A test calls start() to let the main thread run until the agent has the call,
 * then complete() to end it; forgetRuns() clears the state between cases. The checks cover
 * prompts, tools, limits, log lines, outcomes and stored records, and the last test covers how
 * HandoffSettings derives its paths.
 */
#include "app/automation/handoff/HandoffRunExecutor.h"

#include <gtest/gtest.h>

#include <set>

#include "app/agent/PlannerWorkspaceSystemPromptBuilder.h"
#include "app/automation/handoff/HandoffFileSignature.h"
#include "app/automation/handoff/HandoffFolderScheduler.h"
#include "app/automation/handoff/HandoffRunJournal.h"
#include "app/automation/handoff/HandoffSettings.h"
#include "app/workspace/CloudSyncManager.h"
#include "app/workspace/CoordinatedFileIO.h"
#include "app/workspace/CurrentDocumentTracker.h"
#include "corvane/base/Text.h"
#include "platform/DefaultsStore.h"
#include "platform/FileCoordinator.h"
#include "platform/LocalCloudStatusProvider.h"
#include "platform/NotificationCenter.h"
#include "platform/WakeMonitor.h"
#include "tests/app/automation/FixtureText.h"
#include "tests/support/ScopedTimeZone.h"
#include "tests/support/TemporaryDirectory.h"
#include "tests/support/automation/FakeAutomationAgent.h"
#include "tests/support/base/LogCapture.h"
#include "tests/support/base/ManualClock.h"
#include "tests/support/platform/ManualMainThreadExecutor.h"

using namespace pimo;
using pimo::testing::readFile;

namespace {

// Each main-thread wait gives up after this long and the ASSERT_TRUE around it fails, so a run
// that never reaches the agent fails the test instead of hanging it.
constexpr auto kBound = std::chrono::seconds(10);

// Reads expected text from the fixtures under "handoff/".
std::string golden(const std::string& name) { return automationFixture("handoff/" + name); }

}  // namespace

// The handoff run as the scheduler sees it, noting every outcome the run hands back.
class OutcomeTap final : public HandoffFileExecutor {
public:
    // Only a reference is kept: the wrapped executor must outlive the tap, which the fixture
    // ensures by declaring executor before tap.
    explicit OutcomeTap(HandoffFileExecutor& run) : run_(run) {}

    void executeFile(const std::filesystem::path& file, const std::filesystem::path& root,
                     std::function<void(HandoffRunOutcome)> done) override {
        // The outcome is noted before it is passed on, so by the time the scheduler's done
        // callback runs, `outcomes` already holds it; the lambda captures `this`, so the tap must
        // outlive any run in flight.
        run_.executeFile(file, root, [this, done = std::move(done)](HandoffRunOutcome outcome) {
            outcomes.push_back(outcome);
            done(std::move(outcome));
        });
    }

    // In the order the runs handed them back; cleared by forgetRuns().
    std::vector<HandoffRunOutcome> outcomes;

private:
    HandoffFileExecutor& run_;
};

// The change signature of the file as it is now.
std::string signatureOf(const std::filesystem::path& file) {
    // Built from the path, the current contents and the file's attributes, so it must be taken
    // after the agent has changed the file to match what the run records.
    return handoff_file::changeSignature(file.string(), readFile(file), handoff_file::attributes(file));
}

// One call of the agent's background run, held until the test completes it.
struct AgentCall {
    std::string task;
    std::string systemPrompt;
    // The tools of the most recent tool request at the moment the agent was called, or none if no
    // request came first.
    ToolRun tools = ToolRun::none;
    std::int64_t maxSteps = 0;
    std::int64_t timeoutMinutes = 0;
    bool autoApprove = false;
    // The scheduler's running set read at the moment of the call, which shows the file counts as
    // running during its run.
    std::set<std::string> runningAtStart;
    // Calling it ends the run; until then the run stays open.
    std::function<void(TimerTaskResult)> complete;
};

// One call of the executor's tool-assembly callback.
struct ToolRequest {
    ToolRun run = ToolRun::none;
    PimoMacToolAssemblyContext context;
    std::string label;
};

class HandoffRunTest : public ::testing::Test {
protected:
    HandoffRunTest() {
        // Each test gets its own fixture object and so its own fresh copy of the workspace, which
        // tests may freely change.
        std::filesystem::copy(std::filesystem::path(PIMO_FIXTURES_DIR) / "automation/handoff/workspace", root,
                              std::filesystem::copy_options::recursive);
    }

    // Starts the run of `relative` through the scheduler and runs the main thread until the agent
    // has it or the run ended.
    void start(const std::string& relative) {
        // Set before the run starts, because onlyRecord() and expectedSystemPrompt() read it.
        file = root / relative;
        scheduler.runFile(file, root, [this] { ++finished; });
        // The second condition covers runs that end without reaching the agent, such as a file
        // that cannot be read.
        ASSERT_TRUE(main.runUntil([&] { return !calls.empty() || finished > 0; }, kBound));
    }
    // Lets the agent's run end with `failed` (and `cancelled`, as the quit stops it) and runs the
    // main thread until the run has ended.
    void complete(bool failed, bool cancelled = false) {
        ASSERT_EQ(calls.size(), 1u);
        // The summary text is fixed; only the failed and cancelled flags vary between cases.
        calls.back().complete({"已完成", failed, cancelled});
        ASSERT_TRUE(main.runUntil([&] { return finished > 0; }, kBound));
    }
    // Forgets the runs so far: the agent's calls, the outcomes and the stored records.
    void forgetRuns() {
        calls.clear();
        toolRequests.clear();
        tap.outcomes.clear();
        // Dropping the stored records lets loadLastRuns() start empty, and resetting `finished`
        // makes the next start() wait for its own run.
        store.remove(HandoffFolderScheduler::kRecordsKey);
        finished = 0;
    }
    // The scheduler's records after one run of `file` since forgetRuns().
    HandoffLastRuns onlyRecord(const std::string& signature, bool failed) const {
        // The clock is never advanced, so clock.now() equals the date the scheduler stamped on the
        // record.
        return {{handoff_file::fileId(file.string()), {signature, failed, clock.now()}}};
    }
    std::string expectedSystemPrompt(bool isDev) const {
        // The rule placeholders are filled with the default paths that HandoffSettings derives
        // from the home folder "/Users/dev".
        std::string prompt =
            builder.build(kBasePrompt, root) +
            withPlaceholder(withPlaceholder(withPlaceholder(golden(isDev ? "rules-dev.txt" : "rules-coordinator.txt"),
                                                            "{WORKSPACE}", "/Users/dev/Developer/Pimo"),
                                            "{GIT_ROOT}", "/Users/dev/Developer"),
                            "{RUNBOOK}", "/Users/dev/Developer/Pimo/PimoMac/Docs/HandoffPackaging-Cursor.md");
        const std::string agents = corvane::text::trimWhitespaceAndNewlines(builder.taskPathAgentsSection(root, file));
        // The heading is added only when some folder on the way to the file has an agents section,
        // which is what the runbook test relies on.
        return agents.empty() ? prompt : prompt + golden("task-path-heading.txt") + agents;
    }

    static constexpr const char* kBasePrompt = "你是 Pimo 的规划助手。";

    // Pins the time zone, so whatever the prompt builder derives from the clock reads the same on
    // every machine.
    pimo::testing::ScopedTimeZone zone{"Asia/Shanghai"};
    pimo::testing::TemporaryDirectory folder;
    std::filesystem::path root = folder / "Workspace";
    std::filesystem::path file;
    LogCapture logs;
    corvane::ManualClock clock{corvane::Date::fromUnixSeconds(1772356502)};
    platform::LocalCloudStatusProvider cloud;
    platform::FileCoordinator coordinator;
    CoordinatedFileIO io{cloud, coordinator};
    platform::NotificationCenter notifications;
    CurrentDocumentTracker documents{notifications};
    PlannerWorkspaceSystemPromptBuilder builder{documents, clock};
    platform::DefaultsStore store;
    HandoffSettings settings{store, "/Users/dev"};
    // Nothing posted to the main thread runs until a test calls runUntil.
    platform::ManualMainThreadExecutor main;
    std::vector<AgentCall> calls;
    std::vector<ToolRequest> toolRequests;
    int finished = 0;
    // Members are built in declaration order, and each of these takes references to members
    // declared above it.
    CloudSyncManager manager{store, io, main, clock};
    // The lambdas below use toolRequests, calls and the scheduler, which is declared later; this
    // is sound because they are called only during runs, after construction has finished.
    HandoffRunExecutor executor{{
        manager,
        io,
        builder,
        settings,
        main,
        [] { return std::string(kBasePrompt); },
        [this](ToolRun run, const PimoMacToolAssemblyContext& context, std::string_view label) {
            toolRequests.push_back({run, context, std::string(label)});
            return HandoffRunExecutor::Tools{};
        },
        [this](TimerTaskRequest request, std::function<void(TimerTaskResult)> done) {
            // Tags the call with the tools the executor asked for just before calling the agent.
            const ToolRun tools = toolRequests.empty() ? ToolRun::none : toolRequests.back().run;
            calls.push_back({std::move(request.task), std::move(request.systemPrompt), tools, request.maxSteps,
                             request.timeoutMinutes, request.autoApprove, scheduler.runningFilePaths(),
                             std::move(done)});
        },
    }};
    OutcomeTap tap{executor};
    pimo::testing::FakeAutomationAgent agent;
    platform::WakeMonitor wake;
    HandoffRunJournal journal;
    HandoffFolderScheduler scheduler{store, journal, agent, io, tap, main, clock, wake};
};

TEST_F(HandoffRunTest, EachStageGetsItsPromptsToolsAndLimits) {
    struct Case {
        const char* file;
        const char* golden;
        bool isDev;
        const char* stageLog;  // nothing for the coordinator
    };
    const Case cases[] = {
        {"handoff/login-dev.md", "development.user.txt", true, "[Handoff] dev stage=dev file=login-dev.md"},
        {"handoff/search-dev.md", "merge.user.txt", true, "[Handoff] dev stage=merge file=search-dev.md"},
        {"handoff/widget-dev.md", "revert.user.txt", true, "[Handoff] dev stage=revert file=widget-dev.md"},
        {"handoff/ops/release-1.2.md", "coordinator.user.txt", false, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        forgetRuns();
        // Lines logged before this case are dropped below, so earlier cases do not leak into the
        // comparison.
        const std::size_t logCount = logs.messages("handoff-scheduler").size();

        start(c.file);
        ASSERT_EQ(calls.size(), 1u);
        const AgentCall& call = calls.back();
        // The task is the golden text with {PATH} replaced by the file's absolute path.
        EXPECT_EQ(call.task, withPlaceholder(golden(c.golden), "{PATH}", file.string()));
        EXPECT_EQ(call.systemPrompt, expectedSystemPrompt(c.isDev));
        EXPECT_EQ(call.maxSteps, 60);
        EXPECT_EQ(call.timeoutMinutes, 120);
        EXPECT_TRUE(call.autoApprove);
        EXPECT_EQ(call.runningAtStart, std::set<std::string>{file.string()});
        ASSERT_EQ(toolRequests.size(), 1u);
        EXPECT_EQ(toolRequests[0].run, ToolRun::handoff) << "the handoff run's tools, pinned in AppServicesTest";
        EXPECT_EQ(toolRequests[0].label,
                  "handoff=" + file.filename().string() + " profile=" + (c.isDev ? "dev" : "coordinator"));
        EXPECT_EQ(toolRequests[0].context.workspaceRoot, root);
        EXPECT_EQ(toolRequests[0].context.cursorTimeoutMinutes, 120);
        EXPECT_EQ(toolRequests[0].context.cloudManager, &manager);

        complete(false);
        // The third field is true here, where the agent ran, and false in the unreadable-file
        // test, where it did not.
        EXPECT_EQ(tap.outcomes, (std::vector<HandoffRunOutcome>{{signatureOf(file), false, true}}));
        EXPECT_EQ(scheduler.lastRuns(), onlyRecord(signatureOf(file), false));
        EXPECT_TRUE(scheduler.runningFilePaths().empty());
        auto messages = logs.messages("handoff-scheduler");
        messages.erase(messages.begin(), messages.begin() + static_cast<std::ptrdiff_t>(logCount));
        std::vector<std::string> expected;
        if (c.stageLog) expected.push_back(c.stageLog);
        expected.push_back("[Handoff] run start " + file.filename().string());
        expected.push_back("[Handoff] run done " + file.filename().string() + " failed=false");
        EXPECT_EQ(messages, expected);
    }
}

// Without debug logging the file name of a run is private, while the stage line, which shows it,
// stays readable.
TEST_F(HandoffRunTest, RunLinesHideTheFileNameUnlessDebugLoggingIsOn) {
    for (const bool debug : {false, true}) {
        SCOPED_TRACE(debug ? "debug on" : "debug off");
        // The level is global to the logger, so it is set before each pass.
        corvane::Logger::setMinimumLevel(debug ? corvane::LogLevel::Debug : corvane::LogLevel::Info);
        forgetRuns();
        const std::size_t logCount = logs.messages("handoff-scheduler").size();
        start("handoff/login-dev.md");
        ASSERT_EQ(calls.size(), 1u);
        complete(true);
        auto messages = logs.messages("handoff-scheduler");
        messages.erase(messages.begin(), messages.begin() + static_cast<std::ptrdiff_t>(logCount));
        // With debug logging off, both run lines carry "<private>" in place of the file name.
        const std::string name = debug ? "login-dev.md" : "<private>";
        EXPECT_EQ(messages,
                  (std::vector<std::string>{"[Handoff] dev stage=dev file=login-dev.md", "[Handoff] run start " + name,
                                            "[Handoff] run done " + name + " failed=true"}));
    }
}

TEST_F(HandoffRunTest, TheSystemPromptEndsWithTheRunbookUnlessAFolderOnTheWayHasAgentsFile) {
    start("handoff/login-dev.md");
    EXPECT_TRUE(
        corvane::text::endsWith(calls.back().systemPrompt,
                                "- 打包 runbook：`/Users/dev/Developer/Pimo/PimoMac/Docs/HandoffPackaging-Cursor.md`"));
    complete(false);

    forgetRuns();
    start("handoff/ops/release-1.2.md");
    // The ops folder of the fixture workspace has an agents file, so its section ends the prompt
    // in place of the runbook line.
    EXPECT_TRUE(corvane::text::endsWith(calls.back().systemPrompt, "# 运维任务\n打包前先确认证书有效。"));
    complete(false);
}

// Whatever way a run ends, it hands back one outcome and leaves the running set; the outcome is
// recorded once, unless the quit stopped the run, which leaves the file to run again.
TEST_F(HandoffRunTest, EveryWayOutHandsBackOneOutcome) {
    // Read once and written back before each case, because cases change or remove the file.
    const std::string original = readFile(root / "handoff/login-dev.md");
    struct Case {
        const char* name;
        std::function<void(const std::filesystem::path&)> agentDoes;  // before the run ends
        bool failed;
        bool stopped = false;
    };
    const Case cases[] = {
        // The record describes the file as the agent left it.
        {"agent sets done",
         [&](const auto& f) {
             pimo::testing::writeFile(f, withPlaceholder(original, "handoff_status: queued", "handoff_status: done"));
         },
         false},
        {"agent fails, file unchanged", [](const auto&) {}, true},
        // The file cannot be read again: the signature read before the run stands.
        {"agent removes the file", [](const auto& f) { std::filesystem::remove(f); }, false},
        {"stopped by the quit", [](const auto&) {}, true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Restoring the file resets the previous case's changes, including re-creating it after
        // the removal case.
        pimo::testing::writeFile(root / "handoff/login-dev.md", original);
        forgetRuns();

        start("handoff/login-dev.md");
        const std::string before = signatureOf(file);
        c.agentDoes(file);
        // Example: when the agent removes the file, no new signature can be taken, so the one read
        // just after start() is expected.
        const std::string expected = std::filesystem::exists(file) ? signatureOf(file) : before;
        complete(c.failed, c.stopped);

        EXPECT_EQ(tap.outcomes, (std::vector<HandoffRunOutcome>{{expected, c.failed, true, c.stopped}}));
        // A run stopped by the quit stores nothing, leaving the file free to run again.
        const HandoffLastRuns recorded = c.stopped ? HandoffLastRuns{} : onlyRecord(expected, c.failed);
        EXPECT_EQ(scheduler.loadLastRuns(), recorded);
        if (!c.stopped) {
            EXPECT_EQ(scheduler.lastRuns(), recorded);
        }
        EXPECT_EQ(finished, 1);
        EXPECT_TRUE(scheduler.runningFilePaths().empty());
        const auto lines = logs.messages("handoff-scheduler");
        // The "run done" line is the last line exactly when the run was not stopped.
        EXPECT_EQ(lines.back() == "[Handoff] run done login-dev.md failed=" + std::string(c.failed ? "true" : "false"),
                  !c.stopped);
    }
}

TEST_F(HandoffRunTest, AFileThatCannotBeReadIsRecordedAsFailedWithoutARun) {
    // No such file exists in the fixture workspace, so start() returns because the run finished,
    // not because the agent was called.
    start("handoff/gone-dev.md");

    EXPECT_TRUE(calls.empty());
    EXPECT_EQ(finished, 1);
    // The record carries an empty signature, marked failed.
    EXPECT_EQ(tap.outcomes, (std::vector<HandoffRunOutcome>{{"", true, false}}));
    EXPECT_EQ(scheduler.lastRuns(), onlyRecord("", true));
    EXPECT_TRUE(scheduler.runningFilePaths().empty());
    const auto messages = logs.messages("handoff-scheduler");
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_TRUE(corvane::text::startsWith(messages[0], "[Handoff] execute read fail: ")) << messages[0];
}

// Without stored values, every path is derived from the home folder; each stored value replaces
// its own default.
TEST(HandoffSettingsTest, PathsFollowTheRepositoryUnlessStored) {
    struct Case {
        std::map<std::string, std::string> stored;
        std::string workspace, gitRoot, runbook;
    };
    // Case two shows the git root is the workspace's parent, with the trailing slash ignored, and
    // the runbook sits under the workspace without a doubled slash. Case four shows blank or
    // whitespace-only values fall back to the defaults.
    const Case cases[] = {
        {{},
         "/home/u/Developer/Pimo",
         "/home/u/Developer",
         "/home/u/Developer/Pimo/PimoMac/Docs/HandoffPackaging-Cursor.md"},
        {{{"handoffCursorWorkspacePath", "/src/pimo/app/"}},
         "/src/pimo/app/",
         "/src/pimo",
         "/src/pimo/app/PimoMac/Docs/HandoffPackaging-Cursor.md"},
        {{{"handoffCursorWorkspacePath", "/src/app"},
          {"handoffGitRootPath", "/git"},
          {"handoffRunbookPath", "/docs/r.md"}},
         "/src/app",
         "/git",
         "/docs/r.md"},
        {{{"handoffCursorWorkspacePath", "  "}, {"handoffGitRootPath", ""}},
         "/home/u/Developer/Pimo",
         "/home/u/Developer",
         "/home/u/Developer/Pimo/PimoMac/Docs/HandoffPackaging-Cursor.md"},
    };
    for (const auto& c : cases) {
        // A fresh store for each case, so values stored in one case do not carry over to the next.
        platform::DefaultsStore store;
        for (const auto& [key, value] : c.stored) store.set(key, value);
        const HandoffSettings settings(store, "/home/u");
        EXPECT_EQ(settings.cursorWorkspacePath(), c.workspace);
        EXPECT_EQ(settings.gitRootPath(), c.gitRoot);
        EXPECT_EQ(settings.runbookPath(), c.runbook);
    }
}
