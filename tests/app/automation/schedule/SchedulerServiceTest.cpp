/*
 * Drives SchedulerService through a fixture whose clock, main-thread executor, defaults store,
 * wake monitor and fake agent are all driven by hand, so a check, run or outcome happens only when
 * a test asks for it. A test stores tasks and calls start() to build the service and start its
 * timer. It then moves the clock, ticks the timer, emits a wake or calls checkDueTasks, and
 * finishes the agent's open run with chosen steps. Outcomes come back on the main thread, so
 * awaitOutcome pumps it until the task leaves runningTaskIds. The tests pin which tasks fall due,
 * that runs go one at a time, and how a workspace switch or a quit takes back a stopped run.
 */
#include "app/automation/schedule/SchedulerService.h"

#include <gtest/gtest.h>

#include <QByteArray>
#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "app/agent/PlannerAgentError.h"
#include "corvane/base/DetachedTask.h"
#include "platform/WakeMonitor.h"
#include "tests/support/ScopedTimeZone.h"
#include "tests/support/TemporaryDirectory.h"
#include "tests/support/automation/FakeAutomationAgent.h"
#include "tests/support/base/LogCapture.h"
#include "tests/support/base/ManualClock.h"
#include "tests/support/platform/ManualMainThreadExecutor.h"
#include "tests/support/qt/TimerTick.h"

namespace pimo {
namespace {

using corvane::AgentStep;
using corvane::Date;
using namespace std::chrono_literals;

// Upper bound for every wait on detached tasks or on the main thread, so a wait that never ends
// fails the test instead of hanging it.
constexpr auto kBound = 5s;
// Shorthand for the fake agent's step that carries an answer text, used in the step lists that
// finishRun plays.
const auto completed = testing::FakeAutomationAgent::completed;

// Monday 2024-05-06 15:00 in Shanghai.
const Date kMondayAfternoon = Date::fromUnixSeconds(1714978800);

// The UUID that stands for a short name in these tests.
std::string idOf(const std::string& name) {
    // Each byte of the name becomes two upper-case hex digits: "A" gives 41 and "gone" gives
    // 676F6E65.
    std::string digits;
    for (const char c : name) digits += QByteArray(1, c).toHex().toUpper().toStdString();
    // Left-pads the digits to the 12 characters of the last group, so idOf("A") is
    // 00000000-0000-4000-8000-000000000041. This only works for names of at most six bytes, which
    // covers every name used here.
    return "00000000-0000-4000-8000-" + std::string(12 - digits.size(), '0') + digits;
}

// Name and prompt both carry the short name, so a run of task "A" appears in agent.tasks as its
// prompt "提示 A". The trailing fields leave the task with no recorded run.
ScheduledTask task(const std::string& name, TaskSchedule schedule, bool enabled = true) {
    return {idOf(name), "任务 " + name, "提示 " + name, schedule, enabled, std::nullopt, std::nullopt, false};
}

// The scheduler's lines that say a run was stopped and taken back, in the order logged.
std::vector<std::string> takeBackLines(const LogCapture& logs) {
    std::vector<std::string> lines;
    for (const auto& line : logs.messages("scheduler")) {
        // Only lines with this prefix are kept, so other scheduler lines, such as the decode
        // warning, never enter the comparisons.
        if (line.starts_with("[Scheduler] run stopped by ")) lines.push_back(line);
    }
    return lines;
}

class SchedulerServiceTest : public ::testing::Test {
protected:
    // Closes every run still open by finishing it with no steps, until finishRun reports there is
    // none left. It then waits for the detached work and runs what that work posted to the main
    // thread, so nothing lands on members after they are gone.
    ~SchedulerServiceTest() override {
        while (agent.finishRun({})) {
        }
        EXPECT_TRUE(corvane::waitForDetachedTasks(kBound));
        main.runPending();
    }

    // ASSERT_TRUE inside a void helper only returns from the helper; the test goes on, but gtest
    // has already marked it as failed.
    void store(const std::vector<ScheduledTask>& tasks) {
        const auto encoded = encodeScheduledTasks(tasks);
        ASSERT_TRUE(encoded);
        defaults.set(SchedulerService::kStorageKey, platform::dataOf(*encoded));
    }
    // Gives nullopt both for a missing key and for bytes that do not decode, so a comparison with
    // any list fails in either case.
    std::optional<std::vector<ScheduledTask>> stored() const {
        const auto data = defaults.dataValue(SchedulerService::kStorageKey);
        if (!data) return std::nullopt;
        auto decoded = decodeScheduledTasks(platform::bytesOf(*data));
        if (!decoded) return std::nullopt;
        return decoded.value();
    }

    // emplace destroys any earlier service first, which lets the looped tests start afresh with
    // the same agent and store. The timer's first check runs inside startTimer; runPending then
    // delivers whatever that check posted.
    SchedulerService& start() {
        service.emplace(defaults, agent, main, clock, wake);
        service->startTimer();
        main.runPending();
        return *service;
    }

    // Finds the task by the id that idOf derives from the short name, and throws when it is
    // missing so the calling test fails on the spot.
    const ScheduledTask& current(const std::string& name) const {
        for (const auto& t : service->tasks())
            if (t.id == idOf(name)) return t;
        throw std::runtime_error("no task " + name);
    }
    bool isRunning(const std::string& name) const { return service->runningTaskIds().contains(idOf(name)); }

    // Runs the main thread until the task's outcome is written.
    void awaitOutcome(const std::string& name) {
        // Fails with a message if the task is still running when kBound runs out.
        ASSERT_TRUE(main.runUntil([&] { return !isRunning(name); }, kBound)) << "the outcome never came";
    }

    // Due times are local times, so the zone is fixed; the timestamp comments such as "Monday
    // 09:00" are Shanghai times.
    testing::ScopedTimeZone zone{"Asia/Shanghai"};
    LogCapture logs;
    platform::DefaultsStore defaults;
    testing::FakeAutomationAgent agent;
    platform::ManualMainThreadExecutor main;
    // Starts every test at Monday 15:00; the fixed backup key below depends on this starting
    // value.
    corvane::ManualClock clock{kMondayAfternoon};
    platform::WakeMonitor wake;
    // Declared last so that it is destroyed first, before the store, agent, executor, clock and
    // monitor it was built from.
    std::optional<SchedulerService> service;
};

// With nothing under the key, the service writes the built-in tasks back and starts none of them.
// The check timer then runs at 60,000 ms, one check a minute.
TEST_F(SchedulerServiceTest, FirstLaunchStoresTheDisabledBuiltInsAndRunsNothing) {
    start();
    EXPECT_EQ(service->tasks(), ScheduledTask::defaultTasks());
    EXPECT_EQ(stored(), ScheduledTask::defaultTasks());
    EXPECT_TRUE(agent.tasks.empty());
    EXPECT_TRUE(service->checkTimer().isActive());
    EXPECT_EQ(service->checkTimer().interval(), 60'000);
}

// A service that has only been constructed ignores a wake. startTimer itself checks at once: A
// runs before any runPending.
TEST_F(SchedulerServiceTest, NothingIsCheckedBeforeTheTimerStarts) {
    store({task("A", TaskSchedule::Daily{9, 0})});
    service.emplace(defaults, agent, main, clock, wake);
    Q_EMIT wake.didWake();
    main.runPending();
    EXPECT_TRUE(agent.tasks.empty());
    EXPECT_FALSE(service->checkTimer().isActive());
    service->startTimer();
    EXPECT_EQ(agent.tasks, std::vector<std::string>{"提示 A"});
}

// Each tick of the 60-second timer checks the tasks: a task that becomes due between two ticks runs
// on the next one, once.
TEST_F(SchedulerServiceTest, EachTickOfTheCheckTimerRunsWhatIsDue) {
    ScheduledTask daily = task("A", TaskSchedule::Daily{9, 0});
    // Already ran today at 09:00, and the clock stands at 15:00 the same day, so the first tick
    // finds nothing due.
    daily.lastRunAt = Date::fromUnixSeconds(1714957200);  // Monday 09:00
    store({daily});
    start();
    testing::tick(service->checkTimer());
    main.runPending();
    EXPECT_TRUE(agent.tasks.empty()) << "ran today already";

    // Moving the clock alone starts nothing; only the following tick does.
    clock.set(Date::fromUnixSeconds(1715043600));  // Tuesday 09:00
    EXPECT_TRUE(agent.tasks.empty()) << "nothing runs between ticks";
    testing::tick(service->checkTimer());
    main.runPending();
    EXPECT_EQ(agent.tasks, std::vector<std::string>{"提示 A"});
    agent.answer("完成");
    awaitOutcome("A");
    // One minute after Tuesday's run, the next tick sees lastRunAt at Tuesday 09:00 and does not
    // start a second run.
    clock.advance(60);
    testing::tick(service->checkTimer());
    main.runPending();
    EXPECT_EQ(agent.tasks.size(), 1u) << "the next tick finds it done";
}

// An empty list is a valid stored value, distinct from a missing key: it is kept and rewritten as
// "[]" instead of being replaced by the built-ins.
TEST_F(SchedulerServiceTest, AStoredEmptyListStaysEmpty) {
    store({});
    start();
    EXPECT_TRUE(service->tasks().empty());
    const auto data = defaults.dataValue(SchedulerService::kStorageKey);
    ASSERT_TRUE(data);
    EXPECT_EQ(platform::bytesOf(*data), "[]");
}

TEST_F(SchedulerServiceTest, UndecodableTasksAreKeptAsideBeforeTheBuiltInsReplaceThem) {
    // A schedule with both a daily and a weekly key, which the decoder rejects with the "Invalid
    // number of keys" reason checked below.
    const std::string twoCases =
        R"([{"id":"E621E1F8-C36C-495A-93FC-0C247A3E6E5F","name":"我的任务","prompt":"p",)"
        R"("schedule":{"daily":{"hour":9,"minute":0},"weekly":{"weekday":1,"hour":9,"minute":0}},)"
        R"("isEnabled":true,"lastRunFailed":false}])";
    // Same task without lastRunFailed, so a missing field is also treated as undecodable.
    const std::string noFailedFlag = R"([{"id":"E621E1F8-C36C-495A-93FC-0C247A3E6E5F","name":"我的任务","prompt":"p",)"
                                     R"("schedule":{"daily":{"hour":9,"minute":0}},"isEnabled":true}])";
    // The last case is a plain string value rather than data, so even the text "[]" is rejected
    // when it is stored as a string.
    const platform::DefaultsValue cases[] = {platform::dataOf(twoCases), platform::dataOf(noFailedFlag),
                                             platform::dataOf("\xff not json"), std::string("[]")};
    // The suffix is the clock's Unix seconds at start, which is kMondayAfternoon, so every case
    // backs up under the same key.
    const std::string backupKey = "pimo_scheduled_tasks_v1.undecodable-1714978800";
    for (const auto& bad : cases) {
        defaults.set(SchedulerService::kStorageKey, bad);
        // Removing the old backup first means each case's check sees only its own value, copied
        // unchanged.
        defaults.remove(backupKey);
        start();
        EXPECT_EQ(defaults.value(backupKey), bad);
        EXPECT_EQ(service->tasks(), ScheduledTask::defaultTasks());
        EXPECT_EQ(stored(), ScheduledTask::defaultTasks());
    }
    bool logged = false;
    // Debug logging is on here, so the reason appears alongside the backup key in the line.
    for (const auto& line : logs.messages("scheduler"))
        logged |= line.find("Invalid number of keys found, expected one.") != std::string::npos &&
                  line.find(backupKey) != std::string::npos;
    EXPECT_TRUE(logged);

    // Without debug logging the reason, which quotes the stored text, is private.
    corvane::Logger::setMinimumLevel(corvane::LogLevel::Info);
    // With Info as the minimum level, the same bad data is logged with "<private>" in place of the
    // reason.
    defaults.set(SchedulerService::kStorageKey, platform::dataOf(twoCases));
    start();
    EXPECT_EQ(logs.messages("scheduler").back(), "[Scheduler] stored tasks do not decode (<private>); kept under " +
                                                     backupKey + ", starting from the built-in tasks");
}

TEST_F(SchedulerServiceTest, AnEnabledTaskThatNeverRanRunsOnTheFirstCheckAndRecordsItsOutcome) {
    // The answer is 1,000 characters, well beyond the 300 kept as the summary.
    const std::string answer(1000, 'x');
    const struct {
        const char* name;
        std::vector<AgentStep> steps;
        std::optional<corvane::Error> end;
        bool configured;
        std::string summary;
        bool failed;
    } cases[] = {
        {"blank answer", {AgentStep::content("…"), completed(" \n\t")}, {}, true, "已完成", false},
        {"long answer", {completed("  " + answer + "\n")}, {}, true, std::string(300, 'x'), false},
        {"later answer wins", {completed("一"), completed("二")}, {}, true, "二", false},
        {"no answer", {AgentStep::thinking("…")}, {}, true, "", false},
        {"failed run",
         {AgentStep::content("部分")},
         corvane::Error(corvane::OtherError{"网络不可用，请检查网络连接", "test"}),
         true,
         "网络不可用，请检查网络连接",
         true},
        {"unconfigured agent", {}, {}, false, std::string(PlannerAgentError::kNotConfiguredDescription), true},
    };
    // Each case stores a fresh A with no run recorded and restarts the service, so A is due at
    // once.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        store({task("A", TaskSchedule::Daily{9, 0})});
        agent.configured = c.configured;
        agent.tasks.clear();
        start();
        ASSERT_EQ(agent.tasks, std::vector<std::string>{"提示 A"});
        // A configured agent opens a run: A is stamped with the start time, and the stamp is
        // stored before any outcome, while the summary stays unset until the run ends.
        if (c.configured) {
            EXPECT_TRUE(isRunning("A"));
            EXPECT_EQ(current("A").lastRunAt, kMondayAfternoon);
            EXPECT_EQ(current("A").lastRunSummary, std::nullopt);
            const auto saved = stored();
            ASSERT_TRUE(saved && saved->size() == 1);
            EXPECT_EQ(saved->front().lastRunAt, kMondayAfternoon);
            // For the unconfigured case there is no open run; the outcome is already written and
            // awaitOutcome returns at once.
            agent.finishRun(c.steps, c.end);
        }
        awaitOutcome("A");
        // Traced cases: a blank answer gives "已完成", padded text is trimmed and cut to 300
        // characters, the last answer wins, no answer leaves an empty summary that is not a
        // failure, and an error gives its description with the failed flag.
        EXPECT_EQ(current("A").lastRunSummary, c.summary);
        EXPECT_EQ(current("A").lastRunFailed, c.failed);
        EXPECT_EQ(stored(), std::vector<ScheduledTask>{current("A")});
    }
}

TEST_F(SchedulerServiceTest, DueTasksOfOneCheckRunOneAfterAnother) {
    // A (daily, never ran) and B (30-minute interval, never ran) are both due; C is disabled.
    store({task("A", TaskSchedule::Daily{9, 0}), task("B", TaskSchedule::Interval{30}),
           task("C", TaskSchedule::Weekly{6, 18, 0}, false)});
    start();
    EXPECT_EQ(agent.tasks, std::vector<std::string>{"提示 A"});
    EXPECT_EQ(agent.openRuns(), 1u);

    // A check during A's run starts nothing beside it.
    service->checkDueTasks();  // a tick during the run starts nothing beside it
    EXPECT_EQ(agent.openRuns(), 1u);

    ASSERT_TRUE(agent.answer("好"));
    // B starts after A's outcome with no further tick, because the checks run due tasks one after
    // another.
    ASSERT_TRUE(main.runUntil([&] { return agent.openRuns() == 1 && agent.tasks.size() == 2; }, kBound));
    EXPECT_EQ(agent.tasks, (std::vector<std::string>{"提示 A", "提示 B"}));
    EXPECT_EQ(current("A").lastRunSummary, "好");
    EXPECT_TRUE(isRunning("B"));

    ASSERT_TRUE(agent.answer("也好"));
    awaitOutcome("B");
    EXPECT_EQ(agent.tasks.size(), 2u);  // C is disabled
}

TEST_F(SchedulerServiceTest, DueTasksWaitWhileAChatRuns) {
    // Both tasks are due at start, but a running chat holds them back.
    store({task("A", TaskSchedule::Daily{9, 0}), task("B", TaskSchedule::Daily{10, 0})});
    agent.chatRunning = true;
    start();
    service->checkDueTasks();
    EXPECT_TRUE(agent.tasks.empty());
    // A skipped check does not stamp lastRunAt, so A stays due.
    EXPECT_EQ(current("A").lastRunAt, std::nullopt);

    agent.chatRunning = false;
    clock.advance(60);
    Q_EMIT wake.didWake();  // or the next tick
    main.runPending();
    EXPECT_EQ(agent.tasks, std::vector<std::string>{"提示 A"});

    // A chat that starts during A keeps B waiting past A's end, until a later check.
    agent.chatRunning = true;
    agent.answer("完成");
    awaitOutcome("A");
    EXPECT_EQ(agent.tasks.size(), 1u);
    agent.chatRunning = false;
    service->checkDueTasks();
    EXPECT_EQ(agent.tasks, (std::vector<std::string>{"提示 A", "提示 B"}));
}

TEST_F(SchedulerServiceTest, AMissedDailyTaskRunsOnceAfterATwoDaySleep) {
    ScheduledTask daily = task("A", TaskSchedule::Daily{9, 0});
    daily.lastRunAt = Date::fromUnixSeconds(1714957200);  // Monday 09:00
    store({daily});
    // One minute after Monday's 09:00 run, so A is not due at start.
    clock.set(daily.lastRunAt->addingSeconds(60));
    start();
    EXPECT_TRUE(agent.tasks.empty());

    clock.set(Date::fromUnixSeconds(1715126400));  // Wednesday 08:00
    // Wednesday 08:00 passes over Tuesday's 09:00 slot, so A is due. Two wakes still give one run,
    // because the second check finds A running.
    Q_EMIT wake.didWake();
    Q_EMIT wake.didWake();
    main.runPending();
    EXPECT_EQ(agent.tasks.size(), 1u);
    agent.answer("补做");
    awaitOutcome("A");
    // The stamp is the catch-up time, not the missed slot.
    EXPECT_EQ(current("A").lastRunAt, clock.now());

    // At 08:30 the last run is already later than Tuesday's slot, so nothing is due; at Wednesday
    // 09:00 a new slot has passed, and A runs again.
    clock.advance(30 * 60);
    service->checkDueTasks();
    EXPECT_EQ(agent.tasks.size(), 1u);
    clock.set(Date::fromUnixSeconds(1715130000));  // Wednesday 09:00: due again
    service->checkDueTasks();
    EXPECT_EQ(agent.tasks.size(), 2u);
}

// A switch of workspace stops the agent's run: a run that is then stopped is taken back, so the task
// is as it was before the run and due again at the next check. A run that ends well despite the
// switch, fails on its own after it, or is stopped without one, is recorded as usual.
TEST_F(SchedulerServiceTest, ARunStoppedByAWorkspaceSwitchLeavesTheTaskDueAgain) {
    const corvane::Error stopped = corvane::AgentError::cancelled();
    const corvane::Error unreachable = corvane::OtherError{"网络不可用，请检查网络连接", "test"};
    const struct {
        const char* name;
        bool switched;
        std::vector<AgentStep> steps;
        std::optional<corvane::Error> end;
        bool takenBack;
    } cases[] = {
        {"stopped by a switch", true, {AgentStep::failed(stopped)}, stopped, true},
        {"answered despite a switch", true, {completed("照常完成")}, {}, false},
        {"failed on its own after a switch", true, {AgentStep::failed(unreachable)}, unreachable, false},
        {"stopped without a switch", false, {}, stopped, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const LogCapture caseLogs;
        ScheduledTask before = task("A", TaskSchedule::Daily{9, 0});
        // Last run two days before Monday 15:00, so A is due at start; the old summary shows
        // whether a take-back restored it.
        before.lastRunAt = kMondayAfternoon.addingSeconds(-2 * 86400);
        before.lastRunSummary = "前天的总结";
        store({before});
        agent.tasks.clear();
        start();
        ASSERT_TRUE(isRunning("A"));
        // The switch only marks the run; what happens depends on how the run then ends.
        if (c.switched) service->workspaceChanged();
        agent.finishRun(c.steps, c.end);
        awaitOutcome("A");

        std::vector<std::string> takeBacks;
        if (c.takenBack) takeBacks.push_back("[Scheduler] run stopped by a workspace switch; the task stays due");
        // caseLogs is made inside the loop, so only this case's take-back lines are compared.
        EXPECT_EQ(takeBackLines(caseLogs), takeBacks) << "only a run taken back is logged as one";

        // A take-back restores the task as it was before the run, in memory and in the store, so
        // the next check starts it again.
        if (c.takenBack) {
            EXPECT_EQ(current("A"), before);
            EXPECT_EQ(stored(), std::vector<ScheduledTask>{before});
            service->checkDueTasks();
            EXPECT_EQ(agent.tasks.size(), 2u) << "due again";
        } else {
            // A recorded outcome keeps the start stamp, so A is not due again until tomorrow's
            // 09:00.
            EXPECT_EQ(current("A").lastRunAt, kMondayAfternoon);
            EXPECT_EQ(current("A").lastRunFailed, c.end.has_value());
            EXPECT_EQ(current("A").lastRunSummary, c.end ? c.end->description() : "照常完成");
            service->checkDueTasks();
            EXPECT_EQ(agent.tasks.size(), 1u) << "not due before tomorrow";
        }
        // Closes the second run that a take-back case started, and lets its outcome land before
        // the next case restarts the service.
        while (agent.finishRun({})) {
        }
        ASSERT_TRUE(corvane::waitForDetachedTasks(kBound));
        main.runPending();
    }
}

// Quitting is no decision to skip the day's run: the quit takes the run going back at once, and on
// disk, so the task is as it was before the run (due again at the next start) however long the run
// takes to stop. A run that ends by itself before its stop reaches it, well or with its own failure,
// is recorded as usual. No other task starts after the quit.
TEST_F(SchedulerServiceTest, TheQuitTakesBackTheRunItStopsAndRecordsOneThatEndedByItself) {
    const corvane::Error stopped = corvane::AgentError::cancelled();
    const corvane::Error unreachable = corvane::OtherError{"网络不可用，请检查网络连接", "test"};
    const struct {
        const char* name;
        std::vector<AgentStep> steps;
        std::optional<corvane::Error> end;
        bool takenBack;
    } cases[] = {
        {"stopped by the quit", {AgentStep::failed(stopped)}, stopped, true},
        {"answered before the stop reached it", {completed("照常完成")}, {}, false},
        {"failed on its own before the stop reached it", {AgentStep::failed(unreachable)}, unreachable, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const LogCapture caseLogs;
        ScheduledTask failedYesterday = task("A", TaskSchedule::Daily{9, 0});
        // Failed yesterday, so A is due today; B is due too but waits behind A.
        failedYesterday.lastRunAt = kMondayAfternoon.addingSeconds(-86400);
        failedYesterday.lastRunSummary = "昨天失败了";
        failedYesterday.lastRunFailed = true;
        const ScheduledTask waiting = task("B", TaskSchedule::Daily{9, 0});
        store({failedYesterday, waiting});
        agent.tasks.clear();
        start();
        ASSERT_TRUE(isRunning("A"));

        // The quit writes the pre-run list at once, while A's run is still open.
        service->prepareForQuit();
        EXPECT_EQ(stored(), (std::vector<ScheduledTask>{failedYesterday, waiting})) << "before the run has stopped";
        EXPECT_EQ(service->tasks(), (std::vector<ScheduledTask>{failedYesterday, waiting}));
        // The clock moves on before the run ends, yet a recorded outcome keeps the start stamp
        // kMondayAfternoon, as the expected task shows.
        clock.advance(30);
        agent.finishRun(c.steps, c.end);
        awaitOutcome("A");

        ScheduledTask expected = failedYesterday;
        if (!c.takenBack) {
            expected.lastRunAt = kMondayAfternoon;
            expected.lastRunSummary = c.end ? c.end->description() : "照常完成";
            expected.lastRunFailed = c.end.has_value();
        }
        EXPECT_EQ(stored(), (std::vector<ScheduledTask>{expected, waiting}));
        EXPECT_EQ(service->tasks(), (std::vector<ScheduledTask>{expected, waiting}));
        // The quit took the run back once, however the run then ended.
        EXPECT_EQ(takeBackLines(caseLogs),
                  std::vector<std::string>{"[Scheduler] run stopped by the quit; the task stays due"});
        // After the quit, a check starts neither B nor a second A, and the timer has stopped.
        service->checkDueTasks();
        main.runPending();
        EXPECT_EQ(agent.tasks, std::vector<std::string>{"提示 A"}) << "nothing starts after the quit";
        EXPECT_FALSE(service->checkTimer().isActive());
        // Drops the quit service and rewinds the clock, so the next case starts at Monday
        // afternoon again.
        service.reset();
        clock.set(kMondayAfternoon);
    }
}

// A take-back, by the quit or by a workspace switch, is logged as what reached the disk: the task
// stays due when the store wrote it, while on a full disk (played by a file where the store's folder
// should be, so that every write fails) the log says it was not stored. The task is taken back
// either way.
TEST_F(SchedulerServiceTest, ATakeBackIsLoggedAsStoredOrNot) {
    const corvane::Error stopped = corvane::AgentError::cancelled();
    const struct {
        const char* name;
        bool byQuit;  // else by a workspace switch
        bool diskFull;
        const char* line;
    } cases[] = {
        {"quit, stored", true, false, "[Scheduler] run stopped by the quit; the task stays due"},
        {"quit, disk full", true, true, "[Scheduler] run stopped by the quit; the task was taken back but not stored"},
        {"switch, stored", false, false, "[Scheduler] run stopped by a workspace switch; the task stays due"},
        {"switch, disk full", false, true,
         "[Scheduler] run stopped by a workspace switch; the task was taken back but not stored"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const LogCapture caseLogs;
        const testing::TemporaryDirectory dir;
        // A real file-backed store; the second store read below checks what actually reached the
        // disk.
        const auto file = dir / "settings" / "defaults.json";
        ScheduledTask before = task("A", TaskSchedule::Daily{9, 0});
        before.lastRunAt = kMondayAfternoon.addingSeconds(-86400);
        platform::DefaultsStore onDisk(file);
        ASSERT_TRUE(onDisk.set(SchedulerService::kStorageKey, platform::dataOf(*encodeScheduledTasks({before}))));
        SchedulerService scheduler(onDisk, agent, main, clock, wake);
        scheduler.startTimer();
        main.runPending();
        ASSERT_TRUE(scheduler.runningTaskIds().contains(idOf("A")));
        if (c.diskFull) {
            // Replacing the settings folder with a plain file makes every later write fail,
            // standing in for a full disk.
            std::filesystem::remove_all(file.parent_path());
            testing::writeFile(file.parent_path(), "where the settings' folder should be: every write fails");
        }

        // A quit takes the run back and logs at once. A switch only logs once the cancelled run
        // has come back on the main thread.
        if (c.byQuit) {
            scheduler.prepareForQuit();
        } else {
            scheduler.workspaceChanged();
            agent.finishRun({AgentStep::failed(stopped)}, stopped);
            ASSERT_TRUE(main.runUntil([&] { return scheduler.runningTaskIds().empty(); }, kBound));
        }

        EXPECT_EQ(takeBackLines(caseLogs), std::vector<std::string>{c.line});
        // The in-memory task is restored whether or not the write succeeded.
        EXPECT_EQ(scheduler.tasks(), std::vector<ScheduledTask>{before});
        if (!c.diskFull) {
            const auto data = platform::DefaultsStore(file).dataValue(SchedulerService::kStorageKey);
            ASSERT_TRUE(data);
            EXPECT_EQ(decodeScheduledTasks(platform::bytesOf(*data)).value(), std::vector<ScheduledTask>{before});
        }
        // The quit left the run open; finishing it here lets the next case start with no run open.
        if (c.byQuit) {
            agent.finishRun({AgentStep::failed(stopped)}, stopped);
            ASSERT_TRUE(main.runUntil([&] { return scheduler.runningTaskIds().empty(); }, kBound));
        }
    }
}

TEST_F(SchedulerServiceTest, ATaskDeletedDuringItsRunDropsItsOutcome) {
    store({task("A", TaskSchedule::Daily{9, 0}), task("B", TaskSchedule::Daily{9, 0}, false)});
    start();
    ASSERT_EQ(agent.openRuns(), 1u);
    const ScheduledTask untouched = current("B");
    // Removing A and saving while A runs means its outcome has no task to write to; the outcome is
    // dropped, and A is not added back.
    service->setTasks({untouched});
    service->saveTasks();
    agent.answer("不会记录");
    awaitOutcome("A");
    EXPECT_EQ(service->tasks(), std::vector<ScheduledTask>{untouched});
    EXPECT_EQ(stored(), std::vector<ScheduledTask>{untouched});
}

TEST_F(SchedulerServiceTest, TasksThatNoCalendarCanMatchNeverRun) {
    // Weekday 9 and intervals of zero or below: the test expects none of these to run, even over
    // three checks a minute apart.
    store({task("A", TaskSchedule::Weekly{9, 8, 0}), task("B", TaskSchedule::Interval{0}),
           task("C", TaskSchedule::Interval{-30})});
    start();
    for (int minute = 0; minute < 3; ++minute) {
        clock.advance(60);
        service->checkDueTasks();
    }
    EXPECT_TRUE(agent.tasks.empty());
}

TEST_F(SchedulerServiceTest, UpdateTaskReplacesByIdOnly) {
    store({task("A", TaskSchedule::Daily{9, 0}, false)});
    start();
    // An update whose id matches no task changes nothing, not even the stored bytes.
    const auto before = defaults.dataValue(SchedulerService::kStorageKey);
    service->updateTask(task("Z", TaskSchedule::Interval{5}));
    EXPECT_EQ(defaults.dataValue(SchedulerService::kStorageKey), before);
    EXPECT_EQ(service->tasks().size(), 1u);

    ScheduledTask renamed = current("A");
    renamed.name = "改名";
    // The same id with a new name replaces the task and saves it.
    service->updateTask(renamed);
    EXPECT_EQ(stored(), std::vector<ScheduledTask>{renamed});
}

TEST_F(SchedulerServiceTest, RunTaskStartsOutsideTheScheduleButNotBesideAnotherRun) {
    store({task("A", TaskSchedule::Weekly{6, 18, 0}, false), task("B", TaskSchedule::Weekly{6, 18, 0}, false)});
    start();
    // Runs A on demand although it is disabled and not due. B is refused while A runs.
    service->runTask(current("A"));
    service->runTask(current("B"));
    EXPECT_EQ(agent.tasks, std::vector<std::string>{"提示 A"});
    agent.answer("好");
    awaitOutcome("A");
    // After A ends, a task that is not in the list is not run.
    service->runTask(task("gone", TaskSchedule::Interval{5}));
    EXPECT_EQ(agent.tasks.size(), 1u);
}

}  // namespace
}  // namespace pimo
