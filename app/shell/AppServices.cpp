#include "app/shell/AppServices.h"

#include <QCoreApplication>
#include <QEvent>
#include <QObject>
#include <algorithm>
#include <chrono>
#include <memory>

#include "app/agent/AgentBundle.h"
#include "app/automation/cursoragent/CursorAgentTool.h"
#include "app/automation/devtasks/CopyFileTool.h"
#include "app/automation/devtasks/TaskArchiveTool.h"
#include "app/automation/devtasks/TaskMdTool.h"
#include "app/workspace/snapshot/TodayPlanWidgetSnapshot.h"
#include "corvane/base/DetachedTask.h"
#include "corvane/base/Logger.h"
#include "corvane/clients/LLMClientFactory.h"
#include "platform/AppGroupContainer.h"
#include "platform/QtSingleShotTimer.h"

namespace pimo {

namespace {

constexpr auto kRunsEndingLimit = std::chrono::seconds(20);  // two grace periods, the drain, and some to spare
constexpr auto kThreadsEndingLimit = std::chrono::seconds(10);
constexpr int kMostHandOverRounds = 100;

const corvane::Logger& log() {
    static const auto* logger = new corvane::Logger("com.kestrow.pimo", "startup");
    return *logger;
}

// Counts the queued calls the main thread runs.
class QueuedCallCount final : public QObject {
public:
    int count = 0;

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        count += event->type() == QEvent::MetaCall;
        return false;
    }
};

// Runs what was handed to the main thread, and what that hands on in turn, until a round finds
// nothing left to run; how many calls it ran.
int runHandedOverCalls() {
    QueuedCallCount calls;
    QCoreApplication::instance()->installEventFilter(&calls);
    for (int round = 0; round < kMostHandOverRounds; ++round) {
        const int before = calls.count;
        QCoreApplication::sendPostedEvents();
        if (calls.count == before) break;
    }
    QCoreApplication::instance()->removeEventFilter(&calls);
    return calls.count;
}

// Waits for the background threads and runs what they hand to the main thread, until neither has
// anything left: a call run there can set a thread off again (a handoff run reads its file once
// more before it ends), whose end must still reach its service. False when the threads did not end
// within the limit.
bool windDownBackgroundWork() {
    using std::chrono::milliseconds;
    const auto deadline = std::chrono::steady_clock::now() + kThreadsEndingLimit;
    for (;;) {
        const auto left = std::chrono::duration_cast<milliseconds>(deadline - std::chrono::steady_clock::now());
        const bool ended = corvane::waitForDetachedTasks(std::max(left, milliseconds(0)));
        const int ran = runHandedOverCalls();
        if (ran == 0 && ended) return true;
        if (!ended || left <= milliseconds(0)) return false;
    }
}

}  // namespace

AppServices::AppServices(platform::SecretStore& secrets)
    : clock_(corvane::SystemClock::shared()),
      defaults_(platform::DefaultsStore::standardFilePath()),
      widgets_(platform::LocalSocketWidgetCenter::serverName(TodayPlanWidgetSnapshot::kAppGroupIdentifier)),
      fileIO_(cloudStatus_, fileCoordinator_),
      documents_(notifications_),
      cloudManager_(defaults_, fileIO_, mainThread_, clock_),
      fileIndexer_(knowledgeGraph_, clock_),
      fileEngine_(fileIndexer_, fileIO_, documentCache_, mainThread_),
      snapshotFeed_(
          fileIndexer_, [this] { return cloudManager_.rootURL(); }, widgets_,
          std::make_unique<platform::QtSingleShotTimer>(),
          [] { return platform::appGroupContainerURL(TodayPlanWidgetSnapshot::kAppGroupIdentifier); }, mainThread_,
          clock_),
      llmSettings_(secrets, defaults_, notifications_),
      chatArchive_(fileIO_, clock_),
      promptBuilder_(documents_, clock_),
      toolAssembly_(cloudManager_, fileIO_, documents_, fileIndexer_, mainThread_, clock_),
      plannerSetup_(PlannerAgentSetup::Services{
          llmSettings_,
          chatArchive_,
          &corvane::LLMClientFactory::makeClient,
          [this](const std::filesystem::path& root) {
              return PlannerAgentSetup::assembleChatTools(toolAssembly_, cloudManager_, root);
          },
          [] { return AgentBundle::loadBasePrompt(AgentBundle::locate()); },
      }),
      plannerAgent_(
          PlannerAgent::Services{plannerSetup_, cloudManager_, chatArchive_, mainThread_, promptBuilder_, clock_}),
      memoryCoordinator_(
          fileIO_, defaults_, llmSettings_, [this] { return plannerSetup_.llmClient(); }, clock_),
      scheduler_(defaults_, plannerAutomation_, mainThread_, clock_, wakeMonitor_),
      cursorAgentTranscripts_(CursorAgentTranscripts::defaultFolder(), clock_),
      cursorAgent_(std::make_shared<CursorAgent>(cursorAgentRunner_, cursorAgentTranscripts_, clock_)),
      handoffSettings_(defaults_, cursor_agent_environment::userHomeFolder()),
      handoffRunExecutor_(HandoffRunExecutor::Services{
          cloudManager_,
          fileIO_,
          promptBuilder_,
          handoffSettings_,
          mainThread_,
          [this] { return plannerSetup_.bundleBasePrompt(); },
          [this](ToolRun run, const PimoMacToolAssemblyContext& context, std::string_view label) {
              return toolAssembly_.makeTools(run, context, label);
          },
          [this](TimerTaskRequest request, std::function<void(TimerTaskResult)> completion) {
              plannerAgent_.runTimerTask(std::move(request), std::move(completion));
          },
      }),
      handoffJournal_(HandoffRunJournal::standardFilePath()),
      handoffScheduler_(defaults_, handoffJournal_, plannerAutomation_, fileIO_, handoffRunExecutor_, mainThread_,
                        clock_, wakeMonitor_),
      knowledgeGraphServices_({knowledgeGraph_, toolAssembly_, clock_, defaults_, mainThread_, notifications_,
                               std::make_unique<platform::QtSingleShotTimer>(),
                               [this] { return plannerSetup_.llmClient() != nullptr; }}),
      session_(WorkspaceSession::Services{cloudManager_, fileEngine_, fileIndexer_, knowledgeGraph_, snapshotFeed_,
                                          llmSettings_, chatArchive_, plannerSetup_, memoryCoordinator_, scheduler_,
                                          handoffScheduler_, wakeMonitor_, mainThread_, notifications_}),
      chatAgent_(plannerAgent_),
      menuBarViewModel_(MenuBarViewModel::Services{chatAgent_, session_, chatArchive_, mainThread_, clock_}) {
    // The automation's tools, after the assembly's own ("icloud_file", "search"): a run lists its
    // tools to the model in this order.
    toolAssembly_.install(TaskMdTool::registration(fileIO_));
    toolAssembly_.install(CursorAgentTool::registration(cursorAgent_, [this] {
        return std::vector<std::string>{handoffSettings_.cursorWorkspacePath(), handoffSettings_.gitRootPath()};
    }));
    toolAssembly_.install(CopyFileTool::registration(clock_));
    toolAssembly_.install(TaskArchiveTool::registration(clock_));
}

void AppServices::startUp(std::function<void()> done) { session_.startUp(std::move(done)); }

void AppServices::endAllRuns() {
    // The runs the quit stops are taken back or left unrecorded, and nothing starts after them; nor
    // does the quit wait on a model that is slow to answer the memory consolidation.
    scheduler_.prepareForQuit();
    handoffScheduler_.prepareForQuit();
    plannerAgent_.cancelAllRuns();
    memoryCoordinator_.prepareForQuit();
    if (!cursorAgentRunner_.endAllRuns(kRunsEndingLimit)) log().error("[App] cursor-agent runs still ending at quit");
    // The stopped runs wind down on threads of their own and hand their ends to the main thread,
    // whose loop has ended: those ends must reach the services while they are still there.
    if (!windDownBackgroundWork()) log().error("[App] background work still going at quit");
}

}  // namespace pimo
