#pragma once

#include <QObject>
#include <QTimer>
#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "app/automation/schedule/ScheduledRunOutcome.h"
#include "app/automation/schedule/ScheduledTask.h"
#include "platform/DefaultsStore.h"

namespace corvane {
class Clock;
}
namespace pimo::platform {
class MainThreadExecutor;
class WakeMonitor;
}  // namespace pimo::platform

namespace pimo {

class AutomationAgent;

// Owns the user's timed tasks: keeps the list in the defaults store, checks once a minute and after
// every wake which enabled tasks are due, and runs each as an ephemeral planner-agent run whose
// outcome it writes back into the task.
//
// Lives on the main thread. Timer ticks and wakes only queue a check. The tasks found due in one
// check run one after another, never side by side: the agent holds one current run, and a second
// one started beside it would lose its state and confirmations when the first ends. Each next task
// starts only when the agent is idle; while a chat runs, the rest stay due for a later check. A
// run's steps are handed to the main thread as they come; no thread waits for a run.
//
// A switch of workspace stops the agent's run. A timed run stopped after the workspace changed
// under it leaves its task as it was before the run, due again, so that the period's run is not
// lost to the switch; every other failure is written as the run's outcome. Quitting is no decision
// to skip the period's run either: the quit takes the runs going back at once, on disk before the
// process ends, so that the next start runs them as overdue; a run that ends by itself before its
// stop reaches it is recorded after all. A run that ends the process (a crash, a kill) keeps what
// its start wrote, so that it does not run again at every start.
class SchedulerService final : public QObject {
    Q_OBJECT

public:
    static constexpr std::string_view kStorageKey = "pimo_scheduled_tasks_v1";
    static constexpr int kCheckIntervalMilliseconds = 60'000;

    // Loads the tasks. The checks begin with startTimer, which the application calls at start-up once
    // the workspace is restored and the agent configured, so that an overdue task does not run
    // before its workspace is there.
    SchedulerService(platform::DefaultsStore& defaults, AutomationAgent& agent, platform::MainThreadExecutor& main,
                     const corvane::Clock& clock, platform::WakeMonitor& wake, QObject* parent = nullptr);
    ~SchedulerService() override;

    // Published state.
    const std::vector<ScheduledTask>& tasks() const { return tasks_; }
    // Tasks whose run has started and whose outcome is not written yet.
    const std::set<std::string>& runningTaskIds() const { return runningTaskIds_; }
    const QTimer& checkTimer() const { return checkTimer_; }

    // The settings window adds and deletes tasks through this, then calls saveTasks.
    void setTasks(std::vector<ScheduledTask> tasks);

    // The stored list, or the built-in tasks (stored at once) when none is stored or the stored data
    // does not decode; undecodable data is first kept under a backup key of its own, so the user's
    // tasks are not lost to the defaults.
    void loadTasks();
    // Stores the list; nothing is written when it cannot be encoded. Whether the list is on disk.
    bool saveTasks();
    // Replaces the task with the same id and stores the list; nothing for an unknown id.
    void updateTask(const ScheduledTask& task);

    // Restarts the 60-second check timer and checks at once; from the first call on, every wake
    // checks too.
    void startTimer();
    // Queues the enabled tasks that are due now and starts the first, unless a run is going.
    void checkDueTasks();
    // Starts a run of the task now, outside its schedule; nothing while the agent runs.
    void runTask(const ScheduledTask& task);
    // The workspace root changed: the runs going now are taken back if they are stopped (see above).
    void workspaceChanged();
    // The application quits: the runs going now are taken back (see above), and no task starts again.
    void prepareForQuit();

Q_SIGNALS:
    void tasksChanged();
    void runningTaskIdsChanged();

private:
    // A run going: when it started, and the task's record of its previous run, to put back when the
    // run is taken back.
    struct StartedRun {
        corvane::Date startedAt;
        std::optional<corvane::Date> lastRunAt;
        std::optional<std::string> lastRunSummary;
        bool lastRunFailed = false;
        bool workspaceChanged = false;
    };

    std::vector<ScheduledTask>::iterator findTask(std::string_view id);
    void keepUndecodable(const platform::DefaultsValue& stored, const std::string& reason);
    void startNextDueTask();
    void finishRun(const std::string& id, const ScheduledRunOutcome& outcome);
    // Records the run's outcome in `task`, or takes the run back when a workspace switch stopped it:
    // true when it took it back.
    static bool record(ScheduledTask& task, const StartedRun& started, const ScheduledRunOutcome& outcome);
    static void takeBack(ScheduledTask& task, const StartedRun& started);
    // Logs a run that `cause` stopped and that was taken back, as what reached the disk.
    static void logTakeBack(std::string_view cause, bool stored);
    void setRunning(const std::string& id, bool running);
    // Runs `task` on the main thread later, unless this service is gone by then.
    void postToMain(std::function<void()> task);

    platform::DefaultsStore& defaults_;
    AutomationAgent& agent_;
    platform::MainThreadExecutor& main_;
    const corvane::Clock& clock_;
    platform::WakeMonitor& wake_;
    bool followsWakes_ = false;
    bool quitting_ = false;
    std::vector<ScheduledTask> tasks_;
    std::set<std::string> runningTaskIds_;
    std::map<std::string, StartedRun> startedRuns_;  // by task id, while running
    std::deque<std::string> dueTaskIds_;             // found due, waiting for their turn
    QTimer checkTimer_;
    std::shared_ptr<int> lifetime_ = std::make_shared<int>(0);
};

}  // namespace pimo
