/*
 * Tests executeToolCalls, which runs a batch of tool calls against a ToolRegistry and an
 * AgentContext and returns one ToolCallExecution record per call, in call order. The fixture
 * registers FakeTool instances, records each awaiting-confirmation callback as "tool|message"
 * under a mutex, and can run a batch on another thread, so the test can answer the context's
 * confirmation gate through a GateHarness meanwhile. Its tests cover parallel runs, how each kind
 * of outcome becomes a record and log lines, time-outs, user confirmation, cancellation through
 * the context, capping of content, and a bounded pool of worker threads.
 */
#include "corvane/runtime/ToolCallExecution.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <condition_variable>
#include <fstream>
#include <future>
#include <mutex>
#include <set>
#include <stdexcept>
#include <thread>

#include "corvane/runtime/AgentContext.h"
#include "corvane/runtime/ErrorException.h"
#include "corvane/runtime/ToolRegistry.h"
#include "tests/corvane/runtime/GateHarness.h"
#include "tests/support/base/LogCapture.h"
#include "tests/support/base/Signal.h"
#include "tests/support/runtime/FakeTool.h"

using namespace corvane;
using namespace std::chrono_literals;
using Strings = std::vector<std::string>;

class ToolCallExecutionTest : public ::testing::Test {
protected:
    // Registers the tool in the fixture's shared registry and returns it, so the test can then set
    // onExecute, message or destructive.
    std::shared_ptr<FakeTool> addTool(const std::string& name) {
        auto tool = std::make_shared<FakeTool>(name);
        registry.registerTools({tool});
        return tool;
    }

    // Ids come from a process-wide atomic counter, so they never repeat across tests. The raw text
    // is the dump of the arguments, which is "{}" by default; this is why a FakeTool's default
    // result reads "ran {}".
    static ToolCall call(const std::string& name, nlohmann::json arguments = nlohmann::json::object()) {
        static std::atomic<int> next{0};
        auto raw = arguments.dump();
        return ToolCall{"call_" + std::to_string(next++), name, std::move(arguments), raw};
    }

    // The 60-second default time-out stays out of the way unless a test passes a shorter one.
    std::vector<ToolCallExecution> run(const std::vector<ToolCall>& calls, std::chrono::nanoseconds timeout = 60s) {
        return executeToolCalls(calls, recordAwaiting(), registry, *context, timeout);
    }

    // Runs the batch on another thread, for tests that answer the gate meanwhile.
    std::future<std::vector<ToolCallExecution>> start(std::vector<ToolCall> calls,
                                                      std::chrono::nanoseconds timeout = 60s) {
        // The task captures this, so the fixture must outlive the future; finish() waits for it
        // before the test ends.
        return std::async(std::launch::async,
                          [this, calls = std::move(calls), timeout] { return run(calls, timeout); });
    }

    // The batch's records; a batch that does not end in time is stopped through the run's context
    // (which declines the gate and stops the tools) and fails the test.
    std::vector<ToolCallExecution> finish(std::future<std::vector<ToolCallExecution>>& batch) {
        // If the batch overruns, cancelling the context stops running tools and declines questions
        // at the gate, so get() can then return instead of blocking.
        if (batch.wait_for(Signal::kBound) != std::future_status::ready) {
            ADD_FAILURE() << "the batch did not end in time";
            context->cancel();
        }
        return batch.get();
    }

    AwaitingConfirmationCallback recordAwaiting() {
        // Runs on the batch's threads; the notify comes after the lock is released, and
        // waitForAwaited wakes on it.
        return [this](const std::string& toolName, const std::string& message) {
            {
                std::lock_guard lock(mutex);
                awaiting.push_back(toolName + "|" + message);
            }
            awaitingChanged.notify_all();
        };
    }

    // Observers are told outside the gate's lock, so the batch's callback may hear of a request a
    // moment after another observer did; tests that answer at once wait for it first.
    bool waitForAwaited(std::size_t count) {
        std::unique_lock lock(mutex);
        return awaitingChanged.wait_for(lock, Signal::kBound, [&] { return awaiting.size() >= count; });
    }

    Strings awaited() {
        std::lock_guard lock(mutex);
        return awaiting;
    }

    // logs catches tool log lines for the whole test; mutex guards awaiting, which awaitingChanged
    // signals.
    LogCapture logs;
    ToolRegistry registry;
    std::shared_ptr<AgentContext> context = std::make_shared<AgentContext>();
    GateHarness harness;
    std::mutex mutex;
    std::condition_variable awaitingChanged;
    Strings awaiting;
};

// After an empty batch, a later request at the gate must not reach the batch's callback, which
// shows the call left no observer behind.
TEST_F(ToolCallExecutionTest, EmptyBatchGivesNoRecordsAndLeavesNoObserverBehind) {
    EXPECT_TRUE(run({}).empty());

    auto& gate = context->confirmationGate();
    auto later = harness.ask(gate, "later");
    ASSERT_TRUE(GateHarness::waitUntilQueued(gate, 1));
    gate.resolve(false);
    EXPECT_EQ(harness.answer(later), false);
    EXPECT_TRUE(awaited().empty());
}

// Each tool waits for the one after it, so c finishes first, then b, then a; if the calls ran one
// at a time, the wait would run out and give a "not concurrent" failure. The records still follow
// the call order.
TEST_F(ToolCallExecutionTest, RecordsComeBackInCallOrderWhateverOrderTheCallsFinishIn) {
    Signal cDone, bDone;
    std::mutex orderMutex;
    Strings finishOrder;
    auto finishing = [&](const std::string& name, Signal* waitFor, Signal* done) {
        auto tool = addTool(name);
        // The name and the two signal pointers are copied in, since the lambda outlives this
        // helper's own call.
        tool->onExecute = [&, name, waitFor, done](const nlohmann::json&, std::stop_token) {
            // Each waits for the call after it, so the three must run at the same time.
            if (waitFor && !waitFor->wait()) return ToolResult::failure("not concurrent");
            {
                std::lock_guard lock(orderMutex);
                finishOrder.push_back(name);
            }
            if (done) done->notify();
            return ToolResult::success(name + " result");
        };
    };
    // a waits for b and signals nothing, b waits for c and then signals b's done, c waits for
    // nothing and signals c's done.
    finishing("a", &bDone, nullptr);
    finishing("b", &cDone, &bDone);
    finishing("c", nullptr, &cDone);

    std::vector<ToolCall> calls{call("a"), call("b"), call("c")};
    auto records = run(calls);

    EXPECT_EQ(finishOrder, (Strings{"c", "b", "a"}));
    ASSERT_EQ(records.size(), 3u);
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(records[i].toolCall, calls[i]);
        EXPECT_EQ(records[i].result, ToolResult::success(calls[i].name + " result"));
        EXPECT_FALSE(records[i].error);
    }
}

// Each call spins until both have arrived or Signal::kBound passes; arrived reaches 2 in both
// calls only if they run at the same time.
TEST_F(ToolCallExecutionTest, TwoCallsOfOneToolRunInParallel) {
    auto tool = addTool("search");
    std::atomic<int> arrived{0};
    tool->onExecute = [&](const nlohmann::json& arguments, std::stop_token) {
        ++arrived;
        auto deadline = std::chrono::steady_clock::now() + Signal::kBound;
        while (arrived < 2 && std::chrono::steady_clock::now() < deadline) std::this_thread::yield();
        return arrived == 2 ? ToolResult::success(arguments.dump()) : ToolResult::failure("ran alone");
    };

    auto records = run({call("search", {{"q", 1}}), call("search", {{"q", 2}})});

    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0].result, ToolResult::success(R"({"q":1})"));
    EXPECT_EQ(records[1].result, ToolResult::success(R"({"q":2})"));
    EXPECT_EQ(tool->executions, 2);
}

// One outcome of the call to tool x: how x behaves, the result and error its record must hold, and
// the tool log lines about x.
struct OutcomeCase {
    std::string label;
    std::function<ToolResult(const nlohmann::json&, std::stop_token)> execute;  // empty: no such tool
    ToolResult expected;
    std::optional<Error> error;
    Strings logLines;
};

// Each case uses a fresh registry and log capture and runs x beside a "good" call, which checks
// that one call's failure leaves the other untouched.
TEST_F(ToolCallExecutionTest, EachOutcomeBecomesItsRecord) {
    const std::vector<OutcomeCase> cases{
        {"a result passes through",
         [](const nlohmann::json&, std::stop_token) { return ToolResult::success("ok"); },
         ToolResult::success("ok"),
         std::nullopt,
         {"[Corvane] execute start: name=x", "[Corvane] execute done: name=x success=true"}},
        {"a failed result keeps its own text",
         [](const nlohmann::json&, std::stop_token) {
             // A failed result that the tool returns itself keeps its text as is and gives the
             // record no error.
             return ToolResult{false, "no such file"};
         },
         ToolResult{false, "no such file"},
         std::nullopt,
         {"[Corvane] execute start: name=x", "[Corvane] execute done: name=x success=false"}},
        {"a thrown exception",
         [](const nlohmann::json&, std::stop_token) -> ToolResult { throw std::runtime_error("disk full"); },
         ToolResult{false, "Error: disk full"},
         Error(OtherError{"disk full", "std::runtime_error"}),
         {"[Corvane] execute start: name=x", "[Corvane] execute failed: name=x error=disk full"}},
        {"a thrown error value",
         [](const nlohmann::json&, std::stop_token) -> ToolResult {
             // The record keeps this exact AgentError and its unmasked text, while the expected
             // log line masks what follows the bearer token.
             throw ErrorException(AgentError::toolExecutionFailed("x", "Bearer abc123"));
         },
         ToolResult{false, "Error: 工具 x 执行失败：Bearer abc123"},  // the model sees it unmasked
         Error(AgentError::toolExecutionFailed("x", "Bearer abc123")),
         {"[Corvane] execute start: name=x", "[Corvane] execute failed: name=x error=工具 x 执行失败：Bearer ****"}},
        {"no tool of that name",
         nullptr,
         ToolResult{false, "Error: 找不到工具：x"},
         Error(AgentError::toolNotFound("x")),
         {"[Corvane] execute start: name=x", "[Corvane] tool not found: x",
          "[Corvane] execute failed: name=x error=找不到工具：x"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        LogCapture caseLogs;
        ToolRegistry caseRegistry;
        auto tool = std::make_shared<FakeTool>("x");
        tool->onExecute = c.execute;
        // With no execute function, x is never registered, which produces the not-found case.
        if (c.execute) caseRegistry.registerTools({tool});
        auto good = std::make_shared<FakeTool>("good");
        caseRegistry.registerTools({good});

        auto records = executeToolCalls({call("x"), call("good")}, recordAwaiting(), caseRegistry, *context, 60s);

        ASSERT_EQ(records.size(), 2u);
        EXPECT_EQ(records[0].result, c.expected);
        EXPECT_EQ(records[0].error, c.error);
        EXPECT_EQ(records[1].result, ToolResult::success("ran {}"));  // the other call is unaffected
        Strings forX;
        // The good call's lines are dropped because where they fall among x's lines depends on
        // thread timing.
        for (const auto& line : caseLogs.messages("tool"))
            if (line.find("name=good") == std::string::npos) forX.push_back(line);
        EXPECT_EQ(forX, c.logLines);
    }
    EXPECT_TRUE(awaited().empty());  // no tool asked for confirmation
}

// With a 30 ms time-out, the tool sees its stop, sleeps 20 ms and returns success; the call waits
// until it has ended, yet the record still gives the time-out failure and error.
TEST_F(ToolCallExecutionTest, TimedOutToolIsStoppedAndAwaited) {
    auto tool = addTool("slow");
    std::atomic<bool> sawStop{false}, ended{false};
    tool->onExecute = [&](const nlohmann::json&, std::stop_token stop) {
        sawStop = Signal::waitForStop(stop);
        std::this_thread::sleep_for(20ms);  // winds down after the stop; the call waits for it
        ended = true;
        return ToolResult::success("late");
    };

    auto records = run({call("slow")}, 30ms);

    EXPECT_TRUE(sawStop);
    EXPECT_TRUE(ended);
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].result, (ToolResult{false, "Error: 工具 slow 执行超时"}));
    EXPECT_EQ(records[0].error, Error(AgentError::toolTimeout("slow")));
    EXPECT_EQ(logs.messages("tool"), (Strings{"[Corvane] execute start: name=slow",
                                              "[Corvane] execute failed: name=slow error=工具 slow 执行超时"}));
}

// The tool's time-out is 50 ms while the user answers after 150 ms; time spent at the gate is not
// counted, so the tool still runs and succeeds.
TEST_F(ToolCallExecutionTest, TheWaitForTheUserIsNotTimed) {
    auto tool = addTool("delete");
    tool->message = "删除 a.md？";
    auto& gate = context->confirmationGate();
    gate.addObserver(harness.observer());

    auto batch = start({call("delete")}, 50ms);
    // The gate has shown the request to the harness observer.
    ASSERT_TRUE(harness.waitForEvents(1));
    std::this_thread::sleep_for(150ms);  // the user takes longer than the tool's time-out
    gate.resolve(true);
    auto records = finish(batch);

    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].result, ToolResult::success("ran {}"));
}

// Runs once approving and once declining, each with a fresh context and gate. The request's title
// and confirm label are fixed texts, while its message and isDestructive come from the tool. A
// declined call never runs, gives the cancelled text with no error, and logs no "done" line.
TEST_F(ToolCallExecutionTest, ConfirmationIsAskedThroughTheGateObserver) {
    for (bool approve : {true, false}) {
        SCOPED_TRACE(approve ? "approved" : "declined");
        LogCapture caseLogs;
        auto caseContext = std::make_shared<AgentContext>();
        auto tool = addTool("icloud_file");
        tool->message = "确认删除 notes.md？";
        tool->destructive = true;
        std::optional<ConfirmationGate::Request> asked;
        auto& gate = caseContext->confirmationGate();
        gate.addObserver([&](const std::optional<ConfirmationGate::Request>& request) {
            // Observers are also told with an empty optional when a request goes away; only a real
            // request is answered.
            if (!request) return;
            asked = request;
            // Resolving from inside the observer relies on observers being told outside the gate's
            // lock.
            gate.resolve(approve);  // the user answers at once
        });

        auto records = executeToolCalls({call("icloud_file")}, recordAwaiting(), registry, *caseContext, 60s);

        ASSERT_TRUE(asked);
        EXPECT_EQ(asked->toolName, "icloud_file");
        EXPECT_EQ(asked->message, "确认删除 notes.md？");
        EXPECT_EQ(asked->title, "操作确认");
        EXPECT_EQ(asked->confirmActionLabel, "确认");
        EXPECT_TRUE(asked->isDestructive);
        ASSERT_EQ(records.size(), 1u);
        EXPECT_FALSE(records[0].error);
        EXPECT_EQ(tool->executions, approve ? 1 : 0);
        if (approve) {
            EXPECT_EQ(records[0].result, ToolResult::success("ran {}"));
            EXPECT_EQ(caseLogs.messages("tool"), (Strings{"[Corvane] execute start: name=icloud_file",
                                                          "[Corvane] confirmation approved: name=icloud_file",
                                                          "[Corvane] execute done: name=icloud_file success=true"}));
        } else {
            EXPECT_EQ(records[0].result, (ToolResult{false, "操作已被用户取消"}));
            EXPECT_EQ(caseLogs.messages("tool"), (Strings{"[Corvane] execute start: name=icloud_file",
                                                          "[Corvane] confirmation declined: name=icloud_file"}));
        }
    }
    // Both runs use the fixture's callback, so it holds one identical entry from each.
    EXPECT_EQ(awaited(), (Strings{"icloud_file|确认删除 notes.md？", "icloud_file|确认删除 notes.md？"}));
}

// Two deletions in one answer: the user is asked about each in turn, and neither is declined on
// the user's behalf.
TEST_F(ToolCallExecutionTest, TwoConfirmationsInOneAnswerAreAskedOneAfterTheOther) {
    for (const char* name : {"delete-a", "delete-b"}) addTool(name)->message = std::string("remove ") + name;
    auto& gate = context->confirmationGate();
    gate.addObserver(harness.observer());

    auto batch = start({call("delete-a"), call("delete-b")});
    ASSERT_TRUE(harness.waitForEvents(1));
    // The second request is queued behind the first rather than declined.
    ASSERT_TRUE(GateHarness::waitUntilQueued(gate, 2));  // the second waits its turn
    ASSERT_TRUE(waitForAwaited(1));
    // Which call asks first depends on thread timing, so it is read from the gate instead of
    // assumed.
    const std::string first = GateHarness::pendingTool(gate).value_or("(none)");
    gate.resolve(true);
    ASSERT_TRUE(harness.waitForEvents(2));
    ASSERT_TRUE(waitForAwaited(2));
    const std::string second = GateHarness::pendingTool(gate).value_or("(none)");
    gate.resolve(false);
    auto records = finish(batch);

    EXPECT_NE(first, second);
    // The harness sees each request shown in turn, then "none" once the last one is answered.
    EXPECT_EQ(harness.events(), (Strings{"show:" + first, "show:" + second, "none"}));
    EXPECT_EQ(awaited(), (Strings{first + "|remove " + first, second + "|remove " + second}));
    ASSERT_EQ(records.size(), 2u);
    for (const auto& record : records) {
        if (record.toolCall.name == first)
            EXPECT_EQ(record.result, ToolResult::success("ran {}"));
        else
            EXPECT_EQ(record.result, ToolResult::declinedByUser());
    }
}

// The slow tool blocks until its stop token fires, while ask waits at the gate; cancelling the
// context does both things. Slow returns its own failure, so its record has no error; ask is
// declined and never runs.
TEST_F(ToolCallExecutionTest, StoppingTheRunStopsRunningToolsAndDeclinesWaitingQuestions) {
    Signal started;
    auto slow = addTool("slow");
    slow->onExecute = [&](const nlohmann::json&, std::stop_token stop) {
        started.notify();
        return Signal::waitForStop(stop) ? ToolResult::failure("stopped early") : ToolResult::success("never stopped");
    };
    auto ask = addTool("ask");
    ask->message = "ok?";
    context->confirmationGate().addObserver(harness.observer());

    auto batch = start({call("slow"), call("ask")});
    ASSERT_TRUE(started.wait());
    ASSERT_TRUE(harness.waitForEvents(1));
    context->cancel();
    auto records = finish(batch);

    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0].result, ToolResult::failure("stopped early"));
    EXPECT_FALSE(records[0].error);
    EXPECT_EQ(records[1].result, ToolResult::declinedByUser());
    EXPECT_EQ(ask->executions, 0);

    // A tool that starts after the run was stopped finds its token already fired.
    std::atomic<bool> stoppedAtOnce{false};
    // The context stays cancelled, so a new batch hands the tool a token that is already stopped.
    slow->onExecute = [&](const nlohmann::json&, std::stop_token stop) {
        stoppedAtOnce = stop.stop_requested();
        return ToolResult::success("done");
    };
    run({call("slow")});
    EXPECT_TRUE(stoppedAtOnce);
}

// What a tool gives back goes into every later request of the run: it is cut to the limit, on a
// whole character, with a note of how much was cut.
TEST_F(ToolCallExecutionTest, ContentIsCutToTheLimitOnAWholeCharacter) {
    // "好" takes 3 bytes and the emoji 4 bytes in UTF-8. With a of limit-1 bytes, a+"好好" is limit+5
    // bytes; cutting at the limit would split the first "好", so the cut moves back to limit-1 and
    // takes 6 bytes. a.substr(2)+"好" is exactly limit bytes, so only the "b" goes.
    // a.substr(1)+emoji is limit+2 bytes, and the whole emoji is cut.
    const auto limit = ToolResult::contentLimit;
    const auto note = [](std::size_t cut) { return "\n...[内容过长，已截断 " + std::to_string(cut) + " 字节]"; };
    const std::string a(limit - 1, 'a');
    const struct {
        const char* label;
        std::string text;
        std::string expected;
    } cases[] = {
        {"at the limit", std::string(limit, 'x'), std::string(limit, 'x')},
        {"one byte over", std::string(limit + 1, 'x'), std::string(limit, 'x') + note(1)},
        {"a character across the limit", a + "好好", a + note(6)},
        {"a character ending at the limit", a.substr(2) + "好" + "b", a.substr(2) + "好" + note(1)},
        {"a four-byte character across the limit", a.substr(1) + "🎉", a.substr(1) + note(4)},
    };
    for (const auto& c : cases) EXPECT_EQ(ToolResult::cappedContent(c.text), c.expected) << c.label;
}

// A 100 MB result, or error text, is cut before anything logs it, and the model gets the cut text.
TEST_F(ToolCallExecutionTest, AHugeResultIsCutBeforeItIsLoggedOrReturned) {
    // 100 MiB; both the success text and the exception text are cut to contentLimit, with a note
    // of the kHuge - contentLimit bytes removed.
    constexpr std::size_t kHuge = 100u << 20;
    addTool("dump")->onExecute = [](const nlohmann::json&, std::stop_token) {
        return ToolResult::success(std::string(kHuge, 'x'));
    };
    addTool("throws")->onExecute = [](const nlohmann::json&, std::stop_token) -> ToolResult {
        throw std::runtime_error(std::string(kHuge, 'y'));
    };
    const auto cutNote = "\n...[内容过长，已截断 " + std::to_string(kHuge - ToolResult::contentLimit) + " 字节]";

    const auto records = run({call("dump"), call("throws")});

    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0].result, ToolResult::success(std::string(ToolResult::contentLimit, 'x') + cutNote));
    EXPECT_EQ(records[1].result, ToolResult::failure(std::string(ToolResult::contentLimit, 'y') + cutNote));
    // Every log line stays short, so none could hold the uncut text.
    for (const auto& line : logs.messages("tool")) EXPECT_LT(line.size(), ToolResult::contentLimit + 200);
}

namespace {

// The threads of this process, as the kernel counts them.
int processThreads() {
    // Returns -1 if the file cannot be read or has no "Threads:" line.
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.starts_with("Threads:")) return std::stoi(line.substr(8));
    return -1;
}

}  // namespace

// An answer of 10,000 calls runs on a bounded number of threads and still answers each call in
// order.
TEST_F(ToolCallExecutionTest, TenThousandCallsRunOnABoundedNumberOfThreads) {
    constexpr int kCalls = 10'000;
    std::mutex seenMutex;
    std::set<std::thread::id> toolThreads;
    std::atomic<int> running{0}, mostRunning{0}, mostThreads{0};
    addTool("count")->onExecute = [&](const nlohmann::json& arguments, std::stop_token) {
        // running counts the calls in flight; the loop raises mostRunning to now only if now is
        // larger, and a failed compare_exchange_weak reloads most before it tries again.
        const auto now = ++running;
        for (auto most = mostRunning.load(); now > most && !mostRunning.compare_exchange_weak(most, now);) {
        }
        {
            std::lock_guard lock(seenMutex);
            toolThreads.insert(std::this_thread::get_id());
        }
        const int index = arguments["i"];
        // The thread count is read only on every hundredth call, which limits the number of file
        // reads to 100.
        if (index % 100 == 0) {
            const auto threads = processThreads();
            for (auto most = mostThreads.load(); threads > most && !mostThreads.compare_exchange_weak(most, threads);) {
            }
        }
        std::this_thread::yield();
        --running;
        return ToolResult::success(std::to_string(index));
    };
    std::vector<ToolCall> calls;
    for (int i = 0; i < kCalls; ++i) calls.push_back(call("count", {{"i", i}}));
    // Baseline thread count before the batch starts, so the bound counts only what the batch adds.
    const auto before = processThreads();

    const auto records = run(calls);

    const auto workers = static_cast<int>(toolCallWorkerCount());
    EXPECT_LE(mostRunning.load(), workers);
    EXPECT_LE(static_cast<int>(toolThreads.size()), workers);
    // The workers, the batch's one timer thread, and a few that a sanitizer's runtime may start.
    EXPECT_LE(mostThreads.load(), before + workers + 4);
    ASSERT_EQ(records.size(), static_cast<std::size_t>(kCalls));
    for (int i = 0; i < kCalls; ++i) ASSERT_EQ(records[i].result, ToolResult::success(std::to_string(i))) << i;
}

// Calls that wait for a free thread are timed from their own start: each is stopped when its
// time-out runs out, not at once for having waited. The time-out is many times what a whole batch
// of one quick call takes on this machine just before, so a thread that is slow to get going does
// not eat half of it.
TEST_F(ToolCallExecutionTest, CallsWaitingForAThreadGetTheirWholeTimeOut) {
    using SteadyClock = std::chrono::steady_clock;
    // Calibrates the time-out: 50 times the time one quick batch takes, clamped to between 100 ms
    // and Signal::kBound/5. For example, a 1 ms batch gives 50 ms, raised to 100 ms.
    addTool("quick")->onExecute = [](const nlohmann::json&, std::stop_token) { return ToolResult::success("ok"); };
    const auto quickStart = SteadyClock::now();
    ASSERT_EQ(run({call("quick")}).size(), 1u);
    // At most a fifth of the bound within which the tool waits for its stop.
    const auto kTimeout =
        std::clamp<SteadyClock::duration>(50 * (SteadyClock::now() - quickStart), 100ms, Signal::kBound / 5);
    std::mutex timesMutex;
    std::vector<SteadyClock::duration> ran;
    addTool("waits")->onExecute = [&](const nlohmann::json&, std::stop_token stop) {
        const auto start = SteadyClock::now();
        const bool stopped = Signal::waitForStop(stop);
        std::lock_guard lock(timesMutex);
        ran.push_back(SteadyClock::now() - start);
        return stopped ? ToolResult::success("stopped") : ToolResult::failure("never stopped");
    };
    // With 2×workers+1 calls, at least one call waits behind two full rounds of workers.
    const std::vector<ToolCall> calls(2 * toolCallWorkerCount() + 1, call("waits"));

    const auto records = run(calls, kTimeout);

    ASSERT_EQ(records.size(), calls.size());
    for (const auto& record : records) EXPECT_EQ(record.error, Error(AgentError::toolTimeout("waits")));
    ASSERT_EQ(ran.size(), calls.size());
    // Each call ran at least half the time-out before its stop, so its clock started when it began
    // running; calls timed from the start of the batch would be stopped almost at once after
    // waiting their turn.
    for (const auto& duration : ran) EXPECT_GE(duration, kTimeout / 2);
}
