/*
 * Runs the timed tasks on the main thread. loadTasks fills tasks_ from the defaults store. Timer
 * ticks and wakes post checkDueTasks, which queues due ids in dueTaskIds_, and startNextDueTask
 * runs them one at a time through runTask. runTask stores the start and keeps the task's previous
 * record in startedRuns_. finishRun, called at the stream's end, then records the outcome or
 * restores that record, and starts the next due task. workspaceChanged and prepareForQuit work on
 * startedRuns_ to decide which runs are taken back.
 */
#include "app/automation/schedule/SchedulerService.h"

#include <algorithm>

#include "app/automation/AutomationAgent.h"
#include "corvane/base/Clock.h"
#include "corvane/base/Logger.h"
#include "corvane/base/StreamDelivery.h"
#include "platform/MainThreadExecutor.h"
#include "platform/WakeMonitor.h"

namespace pimo {
namespace {

const corvane::Logger& schedulerLog() {
    static const auto* logger = new corvane::Logger("com.kestrow.pimo", "scheduler");
    return *logger;
}

}  // namespace

SchedulerService::SchedulerService(platform::DefaultsStore& defaults, AutomationAgent& agent,
                                   platform::MainThreadExecutor& main, const corvane::Clock& clock,
                                   platform::WakeMonitor& wake, QObject* parent)
    : QObject(parent), defaults_(defaults), agent_(agent), main_(main), clock_(clock), wake_(wake) {
    // A very coarse timer may fire up to about a second late; each check compares due dates with
    // the clock, so a late tick only delays a run.
    checkTimer_.setTimerType(Qt::VeryCoarseTimer);
    checkTimer_.setInterval(kCheckIntervalMilliseconds);
    // The tick only posts the check, so the check runs as its own main-thread task, not inside the
    // timer's signal.
    connect(&checkTimer_, &QTimer::timeout, this, [this] { postToMain([this] { checkDueTasks(); }); });
    loadTasks();
}

SchedulerService::~SchedulerService() = default;

void SchedulerService::setTasks(std::vector<ScheduledTask> tasks) {
    tasks_ = std::move(tasks);
    Q_EMIT tasksChanged();
}

void SchedulerService::loadTasks() {
    // A missing key falls to the built-ins. A value of another type, or data that does not decode,
    // is backed up first.
    if (const auto stored = defaults_.value(kStorageKey)) {
        const auto* data = std::get_if<platform::Data>(&*stored);
        if (!data) {
            keepUndecodable(*stored, "the stored value is not data");
        } else if (auto decoded = decodeScheduledTasks(platform::bytesOf(*data))) {
            setTasks(std::move(decoded.value()));
            return;
        } else {
            keepUndecodable(*stored, decoded.error().localizedDescription);
        }
    }
    // The built-ins overwrite the main key at once, so their generated ids are the ones on disk
    // from then on.
    setTasks(ScheduledTask::defaultTasks());
    saveTasks();
}

void SchedulerService::keepUndecodable(const platform::DefaultsValue& stored, const std::string& reason) {
    const auto stamp = static_cast<long long>(clock_.now().unixSeconds());
    // The suffix is whole Unix seconds: a clock at 1234.9 seconds gives the key
    // pimo_scheduled_tasks_v1.undecodable-1234.
    const std::string backupKey = std::string(kStorageKey) + ".undecodable-" + std::to_string(stamp);
    defaults_.set(backupKey, stored);
    schedulerLog().error("[Scheduler] stored tasks do not decode (" + schedulerLog().privateValue(reason) +
                         "); kept under " + backupKey + ", starting from the built-in tasks");
}

bool SchedulerService::saveTasks() {
    const auto encoded = encodeScheduledTasks(tasks_);
    // False when encoding fails or when the store's set reports failure.
    return encoded && defaults_.set(kStorageKey, platform::dataOf(*encoded));
}

void SchedulerService::updateTask(const ScheduledTask& task) {
    const auto found = findTask(task.id);
    if (found == tasks_.end()) return;
    *found = task;
    saveTasks();
    Q_EMIT tasksChanged();
}

void SchedulerService::startTimer() {
    // The wake connection is made only once, so calling startTimer again does not double the
    // checks after a wake.
    if (!followsWakes_) {
        followsWakes_ = true;
        connect(&wake_, &platform::WakeMonitor::didWake, this, [this] { postToMain([this] { checkDueTasks(); }); });
    }
    checkTimer_.start();
    checkDueTasks();
}

void SchedulerService::checkDueTasks() {
    const corvane::Date now = clock_.now();
    for (const ScheduledTask& task : std::vector<ScheduledTask>(tasks_)) {
        const bool waiting = std::find(dueTaskIds_.begin(), dueTaskIds_.end(), task.id) != dueTaskIds_.end();
        // Skipping running and already queued tasks keeps each id at most once in the queue.
        if (!task.isEnabled || runningTaskIds_.contains(task.id) || waiting) continue;
        // A task that never ran is measured from the distant past; a schedule that gives no next
        // date leaves the task unqueued.
        const auto due = task.schedule.nextRunDate(task.lastRunAt.value_or(corvane::Date::distantPast()));
        if (due && now >= *due) dueTaskIds_.push_back(task.id);
    }
    startNextDueTask();
}

void SchedulerService::startNextDueTask() {
    // runTask marks its task running before it returns, so one pass starts at most one run. An id
    // whose task was deleted or disabled since it was queued is dropped, and the loop goes on.
    while (!quitting_ && runningTaskIds_.empty() && !dueTaskIds_.empty()) {
        // The agent is busy with a chat: the rest stay due and start at a later check.
        if (agent_.isRunning()) {
            // The cleared ids come back at the next check, since their lastRunAt did not move.
            dueTaskIds_.clear();
            return;
        }
        const std::string id = dueTaskIds_.front();
        dueTaskIds_.pop_front();
        const auto found = findTask(id);
        if (found != tasks_.end() && found->isEnabled) runTask(*found);
    }
}

void SchedulerService::runTask(const ScheduledTask& task) {
    if (quitting_ || agent_.isRunning()) return;
    const auto found = findTask(task.id);
    if (found == tasks_.end()) return;
    const std::string id = found->id;
    const std::string prompt = found->prompt;
    const corvane::Date now = clock_.now();
    // The previous record is saved before it is overwritten, so takeBack can restore it.
    startedRuns_[id] = {now, found->lastRunAt, found->lastRunSummary, found->lastRunFailed};
    found->lastRunAt = now;
    found->lastRunSummary.reset();
    setRunning(id, true);
    // lastRunAt moves to now before the run, so checks during the run find the task not due.
    saveTasks();
    Q_EMIT tasksChanged();

    // The steps come to the main thread, where the agent makes them: the quit, which ends the runs
    // there, never waits on a thread that waits for it.
    auto outcome = std::make_shared<ScheduledRunOutcome>();
    // The step handler and the end handler share the outcome through a shared pointer, so it stays
    // alive until the end handler has used it.
    corvane::deliverStream(agent_.runEphemeral(prompt), lifetime_,
                           corvane::StreamConsumer<corvane::AgentStep, corvane::Error>{
                               std::bind_front(&platform::MainThreadExecutor::post, &main_),
                               [outcome](const corvane::AgentStep& step) { outcome->take(step); },
                               [this, id, outcome](const std::optional<corvane::Error>& error) {
                                   outcome->end(error);
                                   finishRun(id, *outcome);
                               }});
}

void SchedulerService::workspaceChanged() {
    // Only runs already going are marked; a run started after the switch is not.
    for (auto& [id, started] : startedRuns_) started.workspaceChanged = true;
}

void SchedulerService::prepareForQuit() {
    quitting_ = true;
    checkTimer_.stop();
    dueTaskIds_.clear();
    int tookBack = 0;
    // The entries stay in startedRuns_, so finishRun still finds each one when its stopped run
    // ends.
    for (const auto& [id, started] : startedRuns_) {
        const auto found = findTask(id);
        if (found == tasks_.end()) continue;
        takeBack(*found, started);
        ++tookBack;
    }
    if (tookBack == 0) return;
    const bool stored = saveTasks();
    // Each taken-back run gets its own log line, and every line reports the one save's result.
    for (int run = 0; run < tookBack; ++run) logTakeBack("the quit", stored);
    Q_EMIT tasksChanged();
}

void SchedulerService::finishRun(const std::string& id, const ScheduledRunOutcome& outcome) {
    const auto started = startedRuns_.extract(id);
    const auto found = findTask(id);
    // A task deleted during its run drops the outcome; a run that the quit stopped stays taken back.
    const bool recorded = started && found != tasks_.end() && !(quitting_ && outcome.wasCancelled());
    const bool tookBack = recorded && record(*found, started.mapped(), outcome);
    // The running mark is cleared before startNextDueTask, whose loop waits for an empty running
    // set.
    setRunning(id, false);
    if (recorded) {
        const bool stored = saveTasks();
        if (tookBack) logTakeBack("a workspace switch", stored);
        Q_EMIT tasksChanged();
    }
    startNextDueTask();
}

bool SchedulerService::record(ScheduledTask& task, const StartedRun& started, const ScheduledRunOutcome& outcome) {
    // A cancel without a workspace change is recorded as a failure with the cancel's text.
    if (outcome.wasCancelled() && started.workspaceChanged) {
        takeBack(task, started);
        return true;
    }
    task.lastRunAt = started.startedAt;  // the quit may have taken the start back meanwhile
    task.lastRunSummary = outcome.result().summary;
    task.lastRunFailed = outcome.result().failed;
    return false;
}

void SchedulerService::logTakeBack(std::string_view cause, bool stored) {
    const std::string stopped = "[Scheduler] run stopped by " + std::string(cause);
    if (stored) {
        schedulerLog().info(stopped + "; the task stays due");
    } else {
        schedulerLog().error(stopped + "; the task was taken back but not stored");
    }
}

void SchedulerService::takeBack(ScheduledTask& task, const StartedRun& started) {
    task.lastRunAt = started.lastRunAt;
    task.lastRunSummary = started.lastRunSummary;
    task.lastRunFailed = started.lastRunFailed;
}

void SchedulerService::setRunning(const std::string& id, bool running) {
    // insert and erase report whether the set changed, so the signal fires only on a real change.
    const bool changed = running ? runningTaskIds_.insert(id).second : runningTaskIds_.erase(id) > 0;
    if (changed) Q_EMIT runningTaskIdsChanged();
}

std::vector<ScheduledTask>::iterator SchedulerService::findTask(std::string_view id) {
    return std::find_if(tasks_.begin(), tasks_.end(), [&](const ScheduledTask& task) { return task.id == id; });
}

void SchedulerService::postToMain(std::function<void()> task) { main_.postWhileAlive(lifetime_, std::move(task)); }

}  // namespace pimo
