#include "app/shell/AppServices.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/agent/memory/ChatArchiveReason.h"
#include "app/agent/memory/PersonalMemoryFiles.h"
#include "app/agent/tools/ICloudFileTool.h"
#include "app/automation/cursoragent/CursorAgentTool.h"
#include "app/automation/handoff/HandoffFileSignature.h"
#include "app/automation/handoff/HandoffRunExecutor.h"
#include "app/automation/schedule/ScheduledTask.h"
#include "app/knowledge/KnowledgeGraphStore.h"
#include "app/workspace/snapshot/TodayPlanWidgetSnapshot.h"
#include "corvane/base/DetachedTask.h"
#include "corvane/runtime/LLMMessage.h"
#include "platform/DateFormatter.h"
#include "platform/Path.h"
#include "tests/support/ScopedEnvironmentVariable.h"
#include "tests/support/TemporaryDirectory.h"
#include "tests/support/base/LogCapture.h"
#include "tests/support/clients/LoopbackSseServer.h"
#include "tests/support/platform/InMemorySecretStore.h"
#include "tests/support/qt/EventPump.h"

using namespace pimo;
using pimo::testing::pumpUntil;
using pimo::testing::readFile;
using pimo::testing::writeFile;

namespace {

// The application's services on an in-memory keyring, with every XDG folder (settings file, app
// group container, widget socket) in a temporary folder, and a workspace today's plan of which
// counts a plan found only through the workspace root.
class AppServicesTest : public ::testing::Test {
protected:
    AppServicesTest() {
        const std::string today = platform::DateFormatter("yyyy-MM-dd").format(corvane::SystemClock::shared().now());
        writeFile(workspace / "plans" / (today + " 计划.md"),
                  "---\ntype: plan\n---\n- [x] 起草\n- [ ] 细化 @plan(sub/four.md)\n");
        writeFile(workspace / "sub" / "four.md", "- [x] a\n- [x] b\n- [x] c\n- [ ] d\n");
        std::filesystem::create_directories(otherWorkspace);
        std::filesystem::create_directories(dir / "runtime");
        std::filesystem::permissions(dir / "runtime", std::filesystem::perms::owner_all);
    }

    ~AppServicesTest() override { quit(); }

    void launch() { services.emplace(secrets); }
    // Ends the launch once the background work of its services is done.
    void quit() {
        EXPECT_TRUE(corvane::waitForDetachedTasks(std::chrono::seconds(10)));
        if (services) {
            EXPECT_TRUE(services->cloudManager().waitUntilIdle(std::chrono::seconds(10)));
            EXPECT_TRUE(services->chatArchive().waitUntilIdle(std::chrono::seconds(5)));
        }
        services.reset();
    }

    void select(const std::filesystem::path& folder) {
        bool done = false;
        services->cloudManager().selectFolder(folder, [&] { done = true; });
        ASSERT_TRUE(pumpUntil([&] { return done; }));
        ASSERT_EQ(services->cloudManager().rootURL(), folder);
        settleMainThread();  // the adopted root reaches the archive in a task of its own
    }
    // Runs the main thread until the work queued there so far has run.
    void settleMainThread() {
        bool reached = false;
        services->mainThread().post([&] { reached = true; });
        ASSERT_TRUE(pumpUntil([&] { return reached; }));
    }
    void storeAPIKey(std::string baseURL = "") {
        LLMConfigurationStore::Draft draft;
        draft.provider = LLMVendor::deepseek;
        draft.apiKey = "sk-test-0123456789abcdef";
        draft.baseURL = std::move(baseURL);
        ASSERT_TRUE(services->llmSettings().saveDraft(draft));
    }
    // Runs the start-up sequence to its end.
    void startUp() {
        bool done = false;
        services->startUp([&] { done = true; });
        ASSERT_TRUE(pumpUntil([&] { return done; }));
    }

    // The chat archive's day files under `root` that hold `text`.
    std::size_t archivedIn(const std::filesystem::path& root, const std::string& text) {
        EXPECT_TRUE(services->chatArchive().waitUntilIdle(std::chrono::seconds(5)));
        std::size_t found = 0;
        std::error_code error;
        for (const auto& entry :
             std::filesystem::directory_iterator(root / ".planner" / "agent" / "archive" / "chat", error)) {
            if (readFile(entry.path()).find(text) != std::string::npos) ++found;
        }
        return found;
    }
    void archiveUserMessage(const std::string& text) {
        services->chatArchive().archive({corvane::LLMMessage::user(text, corvane::SystemClock::shared().now())},
                                        ChatArchiveReason::buffer);
    }

    // A relaunch after a launch that stored a key for the vendor at `vendorURL`, chose the workspace
    // and enabled a daily task that never ran, so that it is overdue: the start-up runs to its end.
    void relaunchWithAnOverdueTask(const std::string& vendorURL) {
        launch();
        storeAPIKey(vendorURL);
        select(workspace);
        // Consolidation ran today already, so only the task asks the vendor.
        services->defaults().set(PersonalMemoryCoordinator::kLastConsolidationKey,
                                 corvane::SystemClock::shared().now());
        overdue.isEnabled = true;
        overdue.prompt = "整理今天的计划";
        services->scheduler().setTasks({overdue});
        services->scheduler().saveTasks();
        quit();
        launch();
        startUp();
    }
    const ScheduledTask& timedTask() { return services->scheduler().tasks().front(); }
    bool taskRunEnded() { return services->scheduler().runningTaskIds().empty(); }
    static corvane::testing::ScriptedResponse answerEvents(const std::string& text) {
        const nlohmann::json delta{
            {"choices", {{{"index", 0}, {"delta", {{"content", text}}}, {"finish_reason", nullptr}}}}};
        const nlohmann::json stop{
            {"choices", {{{"index", 0}, {"delta", nlohmann::json::object()}, {"finish_reason", "stop"}}}}};
        return corvane::testing::ScriptedResponse::events({delta.dump(), stop.dump(), "[DONE]"});
    }

    std::optional<TodayPlanWidgetSnapshot> snapshot() const {
        if (!std::filesystem::exists(snapshotFile)) return std::nullopt;
        return TodayPlanWidgetSnapshot::fromJSON(readFile(snapshotFile));
    }

    // The workspace root of the planner's file tool, when it has one.
    std::optional<std::string> plannerFileToolRoot() {
        for (const auto& tool : services->plannerSetup().allTools()) {
            if (const auto* files = dynamic_cast<const ICloudFileTool*>(tool.get())) return files->workspaceRoot();
        }
        return std::nullopt;
    }

    pimo::testing::TemporaryDirectory dir;
    pimo::testing::ScopedEnvironmentVariable config{"XDG_CONFIG_HOME", (dir / "config").string()};
    pimo::testing::ScopedEnvironmentVariable data{"XDG_DATA_HOME", (dir / "data").string()};
    pimo::testing::ScopedEnvironmentVariable runtime{"XDG_RUNTIME_DIR", (dir / "runtime").string()};
    std::filesystem::path workspace = dir / "工作区";
    std::filesystem::path otherWorkspace = dir / "另一个工作区";
    std::filesystem::path snapshotFile = dir / "data" / "group.com.qel.pimomac" / "today-plan-widget.json";
    platform::InMemorySecretStore secrets;
    ScheduledTask overdue = ScheduledTask::defaultTasks().front();
    LogCapture logs;
    std::optional<AppServices> services;
};

TEST_F(AppServicesTest, TheGraphStartsWithEmptySettingsAndTheKnowledgeGraphTool) {
    launch();
    EXPECT_EQ(services->defaults().stringValue("llm_provider"), std::nullopt) << "settings start empty";
    PimoMacToolAssemblyContext context;
    context.workspaceRoot = workspace;
    EXPECT_EQ(services->toolAssembly().makeTools({"knowledge_graph"}, context, "test").size(), 1u)
        << "the knowledge graph's tool joins the assembly";
}

// The runs' tool lists are those of the tools installed; each must come out exactly as the model is
// meant to see it, in order.
TEST_F(AppServicesTest, EachRunOffersItsInstalledToolsInTheirOrder) {
    launch();
    const struct {
        ToolRun run;
        std::vector<std::string> names;
    } rows[] = {
        {ToolRun::chat, {"icloud_file", "search", "task_md", "cursor_agent", "copy_file", "task_archive"}},
        {ToolRun::handoff, {"icloud_file", "search", "task_md", "cursor_agent"}},
        {ToolRun::none, {}},
    };
    for (const auto& row : rows) EXPECT_EQ(services->toolAssembly().names(row.run), row.names);
}

TEST_F(AppServicesTest, TheChatToolsCallCursorAgentThroughTheGraph) {
    launch();
    const auto tools =
        PlannerAgentSetup::assembleChatTools(services->toolAssembly(), services->cloudManager(), workspace);
    const auto cursor =
        std::find_if(tools.begin(), tools.end(), [](const auto& tool) { return tool->name() == "cursor_agent"; });
    ASSERT_NE(cursor, tools.end());
    const auto* tool = dynamic_cast<const CursorAgentTool*>(cursor->get());
    ASSERT_NE(tool, nullptr);
    EXPECT_EQ(tool->defaultWorkspace(), workspace);
    EXPECT_EQ(tool->defaultTimeoutMinutes(), 120);
}

TEST_F(AppServicesTest, AFirstLaunchSkipsTheWorkspaceStepsAndStillStartsTheFeed) {
    launch();
    EXPECT_EQ(services->scheduler().tasks(), ScheduledTask::defaultTasks()) << "the built-in timed tasks";
    EXPECT_FALSE(services->scheduler().checkTimer().isActive()) << "timed tasks wait for the start-up";
    startUp();

    EXPECT_TRUE(services->scheduler().checkTimer().isActive());
    EXPECT_FALSE(services->cloudManager().rootURL());
    EXPECT_TRUE(services->cloudManager().setupComplete());
    EXPECT_FALSE(services->fileEngine().rootURL());
    EXPECT_FALSE(services->plannerSetup().llmClient()) << "nothing stored, nothing configured";
    ASSERT_TRUE(pumpUntil([&] { return snapshot().has_value(); })) << "the feed writes in the background";
    EXPECT_FALSE(snapshot()->hasDocument);
}

// A relaunch with a saved root and stored settings restores the root, configures the planner for
// it, feeds the widget from the loaded tree and gives the archive the root.
TEST_F(AppServicesTest, ARelaunchRestoresTheRootAndRunsTheStepsInOrder) {
    launch();
    storeAPIKey();
    select(workspace);
    // Consolidation ran today already, so the launch sends nothing to the vendor.
    services->defaults().set(PersonalMemoryCoordinator::kLastConsolidationKey, corvane::SystemClock::shared().now());
    quit();

    launch();
    startUp();

    EXPECT_EQ(services->cloudManager().rootURL(), workspace);
    EXPECT_EQ(services->fileEngine().rootURL(), workspace);
    EXPECT_TRUE(services->plannerSetup().llmClient());
    EXPECT_TRUE(services->session().isConfigured());
    EXPECT_EQ(plannerFileToolRoot(), platform::standardizedPath(workspace).string());
    ASSERT_TRUE(pumpUntil([&] { return snapshot() && snapshot()->hasDocument; })) << "the loaded tree reaches the feed";
    archiveUserMessage("重启后的第一句");
    EXPECT_EQ(archivedIn(workspace, "重启后的第一句"), 1u);
    EXPECT_TRUE(pumpUntil([&] { return std::filesystem::exists(KnowledgeGraphStore::databaseFile(workspace)); }))
        << "the rebuilt document list reaches the knowledge graph";
}

// Without a configured agent too: the graph itself hands each adopted root to the archive.
TEST_F(AppServicesTest, EveryAdoptedRootReachesTheChatArchive) {
    launch();
    select(otherWorkspace);
    archiveUserMessage("第一个工作区");
    select(workspace);
    archiveUserMessage("第二个工作区");

    EXPECT_FALSE(services->plannerSetup().llmClient());
    EXPECT_EQ(archivedIn(otherWorkspace, "第一个工作区"), 1u);
    EXPECT_EQ(archivedIn(workspace, "第二个工作区"), 1u);
    EXPECT_EQ(archivedIn(otherWorkspace, "第二个工作区"), 0u);
}

TEST_F(AppServicesTest, ARootChangeReachesTheArchiveTheFeedAndThePlanner) {
    launch();
    storeAPIKey();
    select(otherWorkspace);
    startUp();
    ASSERT_EQ(plannerFileToolRoot(), platform::standardizedPath(otherWorkspace).string());

    select(workspace);
    // What the chat panel does when it sees the new root.
    services->fileEngine().setRootURL(workspace);

    ASSERT_TRUE(pumpUntil([&] { return plannerFileToolRoot() == platform::standardizedPath(workspace).string(); }))
        << "the planner rebuilds its tools for the new root";
    archiveUserMessage("换了工作区之后");
    EXPECT_EQ(archivedIn(workspace, "换了工作区之后"), 1u);
    EXPECT_EQ(archivedIn(otherWorkspace, "换了工作区之后"), 0u);
    ASSERT_TRUE(pumpUntil([&] { return snapshot() && snapshot()->hasDocument; }));
    // The linked plan is found only below the root, so its counts show the feed has the new one.
    const std::vector<TodayPlanWidgetSnapshot::TaskRow> rows{{"起草", false, true, 0, 0}, {"细化", true, false, 3, 4}};
    EXPECT_EQ(snapshot()->tasks, rows);
}

// The running application scans the handoff folder: the start-up configures the handoff scheduler
// for the restored workspace, its first scan queues the queued file, and the handoff run has the
// planner ask the model with the coordinator's prompts and the handoff tools, then records the run.
TEST_F(AppServicesTest, TheStartUpScansTheHandoffFolderAndRunsItsQueuedFiles) {
    using corvane::testing::ScriptedResponse;
    corvane::testing::LoopbackSseServer model;
    const nlohmann::json answer{
        {"choices", {{{"index", 0}, {"delta", {{"content", "已完成。"}}}, {"finish_reason", "stop"}}}}};
    for (int i = 0; i < 3; ++i) model.enqueue(ScriptedResponse::events({answer.dump(), "[DONE]"}));
    const auto handoffFile = workspace / "handoff" / "release.md";
    writeFile(handoffFile, "---\nhandoff_status: queued\nhandoff_kind: release\n---\n## 任务\n打包。\n");
    launch();
    storeAPIKey(model.url("/v1/chat/completions"));
    select(workspace);
    services->defaults().set(PersonalMemoryCoordinator::kLastConsolidationKey, corvane::SystemClock::shared().now());
    quit();

    launch();
    auto& scheduler = services->handoffScheduler();
    EXPECT_FALSE(scheduler.checkTimer().isActive()) << "nothing scans before the start-up";
    startUp();

    EXPECT_TRUE(scheduler.checkTimer().isActive());
    const std::string fileId = handoff_file::fileId(platform::standardizedPath(handoffFile).string());
    ASSERT_TRUE(pumpUntil([&] { return scheduler.lastRuns().count(fileId) > 0 && !scheduler.isRunCycleActive(); },
                          std::chrono::seconds(30)));
    EXPECT_FALSE(scheduler.lastRuns().at(fileId).failed);
    EXPECT_EQ(scheduler.discoveredHandoffFileCount(), 1u);
    EXPECT_EQ(scheduler.lastScanSummary(), "将执行 1 个 handoff 文件");
    EXPECT_TRUE(scheduler.runningFilePaths().empty());

    const auto requests = model.requests();
    const auto handoffRequest = std::find_if(requests.begin(), requests.end(), [](const auto& request) {
        return request.body.find("Handoff 执行分工（Mac 协调器 · coordinator）") != std::string::npos;
    });
    ASSERT_NE(handoffRequest, requests.end());
    const auto body = nlohmann::json::parse(handoffRequest->body);
    EXPECT_NE(body.dump().find(platform::standardizedPath(handoffFile).string()), std::string::npos)
        << "the user prompt names the file";
    std::vector<std::string> sent;
    for (const auto& tool : body.at("tools")) sent.push_back(tool.at("function").at("name").get<std::string>());
    // The handoff tools the assembly has (the model gets them by name).
    std::vector<std::string> expected;
    PimoMacToolAssemblyContext context;
    context.workspaceRoot = workspace;
    for (const auto& name : services->toolAssembly().names(ToolRun::handoff))
        if (!services->toolAssembly().makeTools({name}, context, "test").empty()) expected.push_back(name);
    std::sort(sent.begin(), sent.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(sent, expected);
    EXPECT_NE(std::find(sent.begin(), sent.end(), "cursor_agent"), sent.end());
}

// A task that is overdue at launch runs once the start-up has restored its workspace and configured
// the agent: its request offers the chat tools of the workspace, nothing stops it (the chat's first
// activation a turn later included), and its answer is its summary.
TEST_F(AppServicesTest, ATaskOverdueAtLaunchRunsOnTheConfiguredAgent) {
    corvane::testing::LoopbackSseServer model;
    model.enqueue(answerEvents("今天先写周报。"));
    relaunchWithAnOverdueTask(model.url("/v1/chat/completions"));

    ASSERT_TRUE(pumpUntil([&] { return taskRunEnded(); }, std::chrono::seconds(30)));
    EXPECT_EQ(timedTask().lastRunSummary, "今天先写周报。");
    EXPECT_FALSE(timedTask().lastRunFailed);
    EXPECT_TRUE(timedTask().lastRunAt);
    const auto requests = model.requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_NE(requests[0].body.find("整理今天的计划"), std::string::npos);
    EXPECT_NE(requests[0].body.find("\"icloud_file\""), std::string::npos) << "the workspace's chat tools";

    const auto messages = logs.messages("agent");
    const auto started = std::find_if(messages.begin(), messages.end(), [](const std::string& line) {
        return line.rfind("[PlannerAgent] run start: session=ephemeral", 0) == 0;
    });
    ASSERT_NE(started, messages.end());
    EXPECT_NE(started->find(" rootURL=ready "), std::string::npos) << *started;
    EXPECT_EQ(std::count(messages.begin(), messages.end(), "[PlannerAgent] cancel"), 0);
}

// A switch to another workspace during that run stops it, and the task is left as it was, due
// again, so the day's run is not lost.
TEST_F(AppServicesTest, AWorkspaceSwitchDuringTheOverdueRunLeavesTheTaskDue) {
    corvane::testing::LoopbackSseServer model;
    auto held = answerEvents("不会到达");
    held.delayBetweenParts = std::chrono::seconds(60);  // cut short when the server ends
    model.enqueue(held);
    relaunchWithAnOverdueTask(model.url("/v1/chat/completions"));
    ASSERT_TRUE(pumpUntil([&] { return !model.requests().empty(); }, std::chrono::seconds(30)));
    ASSERT_TRUE(pumpUntil([&] { return services->menuBarViewModel().activeWorkspaceKey().has_value(); }));
    ASSERT_FALSE(taskRunEnded());

    select(otherWorkspace);

    ASSERT_TRUE(pumpUntil([&] { return taskRunEnded(); }, std::chrono::seconds(30)));
    EXPECT_EQ(timedTask(), overdue);
    const auto due = overdue.schedule.nextRunDate(corvane::Date::distantPast());
    ASSERT_TRUE(due);
    EXPECT_LE(*due, corvane::SystemClock::shared().now());
    EXPECT_EQ(model.requests().size(), 1u);
}

// A quit during that run ends it at once (nothing at the quit waits on work that needs the main
// thread) and takes it back: until the next start the stored task shows its run before, and the
// next start runs it again, since quitting is no decision to skip the day's run.
TEST_F(AppServicesTest, AQuitDuringTheOverdueRunLeavesItDueForTheNextStart) {
    corvane::testing::LoopbackSseServer model;
    auto held = answerEvents("不会到达");
    held.delayBetweenParts = std::chrono::seconds(60);  // cut short when the server ends
    model.enqueue(held);
    model.enqueue(answerEvents("今天先写周报。"));
    overdue.lastRunSummary = "上次失败了";
    overdue.lastRunFailed = true;
    relaunchWithAnOverdueTask(model.url("/v1/chat/completions"));
    ASSERT_TRUE(pumpUntil([&] { return !model.requests().empty(); }, std::chrono::seconds(30)));
    ASSERT_TRUE(timedTask().lastRunAt);

    services->endAllRuns();

    const auto quitLines = logs.messages("startup");
    EXPECT_EQ(std::count(quitLines.begin(), quitLines.end(), "[App] background work still going at quit"), 0);
    quit();
    launch();
    EXPECT_EQ(timedTask(), overdue) << "as it was before the stopped run";
    startUp();
    ASSERT_TRUE(pumpUntil([&] { return model.requests().size() == 2 && taskRunEnded(); }, std::chrono::seconds(30)));
    EXPECT_NE(model.requests()[1].body.find("整理今天的计划"), std::string::npos);
    EXPECT_EQ(timedTask().lastRunSummary, "今天先写周报。");
    EXPECT_FALSE(timedTask().lastRunFailed);
}

// A quit while the model holds the memory consolidation's request ends the request with it, not a
// bounded wait later, and writes nothing of it: the archive day stays pending and the run is not
// recorded, so the next start sends the day again and consolidates it then.
TEST_F(AppServicesTest, AQuitWhileTheModelHoldsTheConsolidationLeavesItsDayForTheNextStart) {
    corvane::testing::LoopbackSseServer model;
    auto held = answerEvents("## memory\n- [2025-06-01] 不会写入的要点\n");
    held.delayBetweenParts = std::chrono::seconds(60);  // cut short when the server ends
    model.enqueue(held);
    model.enqueue(answerEvents("## memory\n- [2025-06-01] 用户在准备周报\n"));
    const auto day = PersonalMemoryCoordinator::archiveFolder(workspace) / "2025-06-01.md";
    writeFile(day, "### 10:00\n**user**: 帮我写周报\n");
    launch();
    storeAPIKey(model.url("/v1/chat/completions"));
    select(workspace);
    quit();
    launch();
    startUp();
    ASSERT_TRUE(pumpUntil([&] { return !model.requests().empty(); }, std::chrono::seconds(30)));

    services->endAllRuns();

    const auto quitLines = logs.messages("startup");
    EXPECT_EQ(std::count(quitLines.begin(), quitLines.end(), "[App] background work still going at quit"), 0);
    const auto consolidation = logs.messages("memory-consolidator");
    EXPECT_NE(std::find(consolidation.begin(), consolidation.end(),
                        "consolidation request stopped by the quit; the archive days stay pending"),
              consolidation.end());
    EXPECT_TRUE(PersonalMemoryCoordinator::loadConsolidationState(workspace).consolidatedDays.empty());
    EXPECT_FALSE(services->defaults().value(PersonalMemoryCoordinator::kLastConsolidationKey));
    const auto memory = [&] {
        const auto file = PersonalMemoryFiles::memoryFile(workspace);
        return std::filesystem::exists(file) ? readFile(file) : std::string();
    };
    EXPECT_EQ(memory().find("不会写入的要点"), std::string::npos);

    quit();
    launch();
    startUp();
    ASSERT_TRUE(pumpUntil(
        [&] { return services->defaults().value(PersonalMemoryCoordinator::kLastConsolidationKey).has_value(); },
        std::chrono::seconds(30)));
    const auto requests = model.requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_NE(requests[1].body.find("帮我写周报"), std::string::npos) << "the day is sent again";
    EXPECT_EQ(PersonalMemoryCoordinator::loadConsolidationState(workspace).consolidatedDays,
              std::vector<std::string>{"2025-06-01"});
    EXPECT_NE(memory().find("用户在准备周报"), std::string::npos);
    EXPECT_EQ(memory().find("不会写入的要点"), std::string::npos);
}

// An end that reaches the main thread at the quit can set a thread off once more (a handoff run
// reads its file again before it ends), whose own end must still reach its service: the quit waits
// for the threads and runs what they hand over until neither has anything left.
TEST_F(AppServicesTest, TheQuitRunsWhatTheEndingRunsHandOnUntilNothingIsLeft) {
    launch();
    bool ended = false;
    auto& main = services->mainThread();
    corvane::spawnDetached("ending-run", [&main, &ended] {
        main.post([&main, &ended] {
            corvane::spawnDetached("reading-again", [&main, &ended] {
                std::this_thread::sleep_for(std::chrono::milliseconds(200));  // a slow file read
                main.post([&ended] { ended = true; });
            });
        });
    });

    services->endAllRuns();

    EXPECT_TRUE(ended);
}

TEST_F(AppServicesTest, TheChatToolsWorkOnTheDevelopmentTasksOfTheWorkspace) {
    launch();
    writeFile(workspace / "开发任务" / "开发任务.md", "## 登录页\n- **状态**：开发中\n");
    std::map<std::string, std::shared_ptr<corvane::Tool>> tools;
    for (auto& tool :
         PlannerAgentSetup::assembleChatTools(services->toolAssembly(), services->cloudManager(), workspace)) {
        tools[tool->name()] = tool;
    }
    ASSERT_TRUE(tools.count("task_md") && tools.count("task_archive") && tools.count("copy_file"));
    EXPECT_EQ(tools["task_md"]->displayName(), "开发任务 Markdown");
    EXPECT_EQ(tools["task_archive"]->displayName(), "任务归档");
    EXPECT_EQ(tools["copy_file"]->displayName(), "拷贝文件");

    const nlohmann::json update{
        {"op", "update"}, {"path", "开发任务/开发任务.md"}, {"title", "登录页"}, {"status", "验收中"}};
    EXPECT_EQ(tools["task_md"]->execute(update, {}).content, "已更新「登录页」状态 → 验收中");
    EXPECT_EQ(readFile(workspace / "开发任务" / "开发任务.md"), "## 登录页\n- **状态**：验收中\n");
    EXPECT_EQ(tools["copy_file"]->execute({{"src", "开发任务/开发任务.md"}, {"dest_dir", "备份"}}, {}).content,
              (platform::standardizedPath(workspace) / "备份" / "开发任务.md").string());
}

}  // namespace
