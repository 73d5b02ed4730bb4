/*
 * Exercises the agent runner. The runner starts a loop over a model client, a tool registry and a
 * memory, passes on the loop's step stream, and logs start, completion and failure lines.
 * ScriptedLoop stands in for the loop: it records what each run received and replays fixed steps.
 * FakeLLMClient queues model answers for runs that go through the real ReAct loop. The tests cover
 * own-memory runs that reset the memory, persistent runs on a caller's memory, session runs
 * through a SessionStore, settings captured at call time, how log lines cut, mask and hide text,
 * tool replacement by name, and stopping a run that waits for confirmation.
 */
#include "corvane/runtime/AgentRunner.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <mutex>
#include <thread>

#include "corvane/runtime/AgentContext.h"
#include "corvane/runtime/ConversationBuffer.h"
#include "corvane/runtime/ErrorException.h"
#include "corvane/runtime/ReActLoop.h"
#include "corvane/runtime/SessionStore.h"
#include "tests/support/base/LogCapture.h"
#include "tests/support/runtime/FakeLLMClient.h"
#include "tests/support/runtime/FakeTool.h"
#include "tests/support/runtime/StepDrain.h"

using namespace corvane;
using Strings = std::vector<std::string>;
using step_drain::describe;

namespace {

// Uses 30 steps, a 120-second tool time-out and default model settings; only the system prompt
// varies between tests.
AgentConfig makeConfig(std::string systemPrompt) {
    return AgentConfig(std::move(systemPrompt), 30, 120, LLMConfig{}, std::make_shared<NoOpFinalAnswerValidator>(), 2,
                       std::make_shared<NoOpMessageSanitizer>());
}

// A loop that plays back the steps it was given and records what each run received.
class ScriptedLoop : public AgentLoop {
public:
    // The inputs one run received. messagesAtStart is a copy of the memory taken when run was
    // entered, so appends made after the loop starts do not show in it.
    struct Call {
        std::string task;
        std::shared_ptr<AgentMemory> memory;
        std::vector<LLMMessage> messagesAtStart;
        std::string systemPrompt;
        std::shared_ptr<AgentContext> context;
    };

    ScriptedLoop(std::vector<AgentStep> steps, std::optional<Error> end = std::nullopt)
        : steps_(std::move(steps)), end_(std::move(end)) {}

    // Records the call, yields every scripted step, and then finishes the stream, either with the
    // scripted error or normally. All of this happens before the stream is returned.
    Stream<AgentStep> run(std::string task, std::shared_ptr<LLMClient>, std::shared_ptr<ToolRegistry>,
                          std::shared_ptr<AgentMemory> memory, AgentConfig config,
                          std::shared_ptr<AgentContext> context) override {
        {
            // The lock lets calls() read the record while a run on another thread appends to it.
            std::lock_guard lock(mutex_);
            calls_.push_back({task, memory, memory->messages(), config.systemPrompt, context});
        }
        auto [producer, steps] = makeStream<AgentStep>();
        for (const auto& step : steps_) producer.yield(step);
        if (end_)
            producer.finish(*end_);
        else
            producer.finish();
        return steps;
    }

    std::vector<Call> calls() const {
        std::lock_guard lock(mutex_);
        return calls_;
    }

private:
    std::vector<AgentStep> steps_;
    std::optional<Error> end_;
    mutable std::mutex mutex_;
    std::vector<Call> calls_;
};

// Builds a completed result. Its step count and elapsed time feed the runner's completion log
// line, and each of its snapshots is a thought at step 0.
AgentResult resultWith(std::string answer, double elapsed, std::size_t steps) {
    AgentResult result;
    result.answer = std::move(answer);
    result.elapsedSeconds = elapsed;
    result.steps.assign(steps, AgentStepSnapshot{0, AgentStepSnapshot::Kind::thought("t"), Date{}});
    return result;
}

}  // namespace

class AgentRunnerTest : public ::testing::Test {
protected:
    // Fails the test if step_drain reports that some run's stream has not ended.
    void TearDown() override { EXPECT_TRUE(step_drain::runsEnded()); }

    LogCapture logs;
    std::shared_ptr<FakeLLMClient> client = std::make_shared<FakeLLMClient>();
};

// The whole road: a runner with a real loop, a tool call and then the answer.
TEST_F(AgentRunnerTest, RunsToCompletionThroughToolCalls) {
    auto search = std::make_shared<FakeTool>("search");
    AgentRunner runner(client, {search}, makeConfig("你是 Pimo"));
    // The first model turn calls search and the second answers in text with usage 12 + 4, so one
    // tool execution sits between two model requests.
    client->enqueue(FakeLLMClient::calls({FakeLLMClient::call("c1", "search", R"({"q":"周报"})")}));
    client->enqueue(FakeLLMClient::text("找到了", LLMTokenUsage{12, 4}));

    auto result = runner.runToCompletion("找周报");

    EXPECT_EQ(result.answer, "找到了");
    EXPECT_EQ(result.steps.size(), 3u);
    EXPECT_EQ(result.tokenUsage, (LLMTokenUsage{12, 4}));
    EXPECT_EQ(search->executions, 1);
    auto stored = runner.memory()->messages();
    ASSERT_EQ(stored.size(), 5u);
    EXPECT_EQ(stored[0].role(), LLMMessage::Role::system);
    // The expected message reuses the stored timestamp because message equality includes
    // createdAt. The own memory ends with five messages: the system prompt first, then the task,
    // with the answer last.
    EXPECT_EQ(stored[1], LLMMessage::user("找周报", stored[1].createdAt()));
    EXPECT_EQ(stored[4].content(), "找到了");
}

TEST_F(AgentRunnerTest, OwnRunClearsItsMemoryAndPutsTheSystemPromptFirst) {
    struct Case {
        std::string systemPrompt;
        std::size_t messages;  // at the loop's start
    };
    // A prompt with text is stored as given, surrounding spaces and newline included. A prompt
    // made only of whitespace adds no system message at all, so the loop starts with an empty
    // memory.
    for (const auto& c : {Case{"  你是 Pimo。\n", 1}, Case{" \n\t\r ", 0}}) {
        SCOPED_TRACE(c.systemPrompt);
        auto loop = std::make_shared<ScriptedLoop>(std::vector<AgentStep>{});
        auto memory = std::make_shared<ConversationBuffer>(40);
        // These old messages in the runner's memory must be cleared by the own-memory run before
        // the loop starts.
        memory->append(LLMMessage::system("old prompt", Date{}));
        memory->append(LLMMessage::user("old question", Date{}));
        AgentRunner runner(client, {}, makeConfig("unused"), memory, loop);

        // The time taken before the run proves that the system message was created by this run and
        // not carried over from the old one.
        auto before = SystemClock::shared().now();
        step_drain::drain(runner.run("今天做什么", makeConfig(c.systemPrompt)));

        auto calls = loop->calls();
        ASSERT_EQ(calls.size(), 1u);
        EXPECT_EQ(calls[0].task, "今天做什么");
        EXPECT_EQ(calls[0].memory, memory);
        ASSERT_EQ(calls[0].messagesAtStart.size(), c.messages);
        if (c.messages == 1) {
            const auto& system = calls[0].messagesAtStart[0];
            EXPECT_EQ(system, LLMMessage::system(c.systemPrompt, system.createdAt()));  // untrimmed
            EXPECT_GE(system.createdAt(), before);
        }
    }
}

TEST_F(AgentRunnerTest, PersistentRunContinuesTheCallersMemory) {
    auto own = std::make_shared<ConversationBuffer>(40);
    own->append(LLMMessage::user("runner's own", Date{}));
    auto chat = std::make_shared<ConversationBuffer>(300);
    // The chat memory has its own prompt and history. A persistent run must send that memory as it
    // is, not the runner's prompt or the runner's own memory.
    chat->replaceSystemPrompt("workspace prompt");
    chat->append(LLMMessage::user("昨天的问题", Date{1}));
    chat->append(LLMMessage::assistant("昨天的回答", Date{1}));
    AgentRunner runner(client, {}, makeConfig("runner prompt"), own);
    client->enqueue(FakeLLMClient::text("好"));

    auto outcome = step_drain::drain(runner.runPersistent("今天呢", chat));

    EXPECT_FALSE(outcome.error);
    auto requests = client->requests();
    ASSERT_EQ(requests.size(), 1u);
    auto sent = requests[0].messages;
    // Four messages go to the model: the chat's prompt, the earlier question and answer, and the
    // new task.
    ASSERT_EQ(sent.size(), 4u);
    EXPECT_EQ(sent[0].content(), "workspace prompt");
    EXPECT_EQ(sent[1].content(), "昨天的问题");
    EXPECT_EQ(sent[3].content(), "今天呢");
    EXPECT_EQ(chat->historyCount(), 4);
    EXPECT_EQ(own->messages(), (std::vector<LLMMessage>{LLMMessage::user("runner's own", Date{})}));  // untouched
    // The persistent path logs its own start line, with the task shown in full at the default log
    // level.
    EXPECT_EQ(logs.messages("runner").front(), "[Corvane] run (persistent) start: task=今天呢");

    // A memory prepared by the caller is prepared on the run's thread, before the model is asked.
    client->enqueue(FakeLLMClient::text("好的"));
    std::thread::id preparedOn;
    auto prepared = step_drain::drain(runner.runPersistent("明天呢", [&] {
        preparedOn = std::this_thread::get_id();
        chat->replaceSystemPrompt("prepared prompt");
        return std::shared_ptr<AgentMemory>(chat);
    }));
    EXPECT_FALSE(prepared.error);
    EXPECT_NE(preparedOn, std::this_thread::get_id());
    ASSERT_EQ(client->requests().size(), 2u);
    EXPECT_EQ(client->requests()[1].messages.front().content(), "prepared prompt");
    const auto lines = logs.messages("runner");
    EXPECT_NE(std::find(lines.begin(), lines.end(), "[Corvane] run (persistent) start: task=明天呢"), lines.end());
}

TEST_F(AgentRunnerTest, ConfigurationAndContextAreSettledWhenTheRunIsCalled) {
    auto loop = std::make_shared<ScriptedLoop>(std::vector<AgentStep>{});
    AgentRunner runner(client, {}, makeConfig("runner's"), nullptr, loop);
    auto given = makeConfig("given");
    auto context = std::make_shared<AgentContext>();

    // The configuration and context are taken when run is called. Changing given afterwards does
    // not reach the loop, even though the stream is only drained later.
    auto withGiven = runner.run("a", given, context);
    given.systemPrompt = "changed afterwards";
    step_drain::drain(withGiven);
    // Called without arguments, run uses the runner's own configuration and a fresh, uncancelled
    // context that differs from the one passed earlier.
    step_drain::drain(runner.run("b"));

    auto calls = loop->calls();
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0].systemPrompt, "given");
    EXPECT_EQ(calls[0].context, context);
    EXPECT_EQ(calls[1].systemPrompt, "runner's");
    ASSERT_TRUE(calls[1].context);
    EXPECT_NE(calls[1].context, context);
    EXPECT_FALSE(calls[1].context->isCancelled());
}

TEST_F(AgentRunnerTest, LogsCutTheTaskAndTheAnswerAndFormatTheElapsedTime) {
    // The answer is 2000 + 500 characters: the log keeps the first 2000 and reports 500 cut. The
    // task is 200 ASCII letters followed by one three-byte character, and it is reported as 1
    // character cut, so cuts are counted in characters, not bytes. The elapsed 1.5 is printed with
    // two decimals as 1.50s.
    auto answer = std::string(2000, 'a') + std::string(500, 'b');
    auto loop = std::make_shared<ScriptedLoop>(
        std::vector<AgentStep>{AgentStep::content("x"), AgentStep::completed(resultWith(answer, 1.5, 3))});
    AgentRunner runner(client, {}, makeConfig(""), nullptr, loop);
    auto task = std::string(200, 't') + "尾";

    auto outcome = step_drain::drain(runner.run(task));

    EXPECT_EQ(describe(outcome.steps), (Strings{"content:x", "completed:" + answer}));  // passed on unchanged
    EXPECT_EQ(logs.messages("runner"),
              (Strings{"[Corvane] run start: task=" + std::string(200, 't') + "...[截断 1 字符]",
                       "[Corvane] run completed: answer=" + std::string(2000, 'a') +
                           "...[截断 500 字符] steps=3 elapsed=1.50s"}));
}

// The answer is the user's own: without debug logging the line shows its size only.
TEST_F(AgentRunnerTest, TheCompletionLineKeepsTheAnswerPrivateUnlessDebugIsOn) {
    // The answer contains a key-like token. With debug logging the completion line shows it
    // masked; without debug logging the line shows only its size.
    const std::string answer = "你的密钥是 sk-abcdefgh12345678";
    for (const bool debug : {false, true}) {
        SCOPED_TRACE(debug);
        LogCapture caseLogs;
        // Raising the minimum level to Info is what makes the runner print the private form.
        if (!debug) Logger::setMinimumLevel(LogLevel::Info);
        auto loop =
            std::make_shared<ScriptedLoop>(std::vector<AgentStep>{AgentStep::completed(resultWith(answer, 1, 1))});
        AgentRunner runner(client, {}, makeConfig(""), nullptr, loop);

        step_drain::drain(runner.run("x"));

        const auto lines = caseLogs.messages("runner");
        ASSERT_FALSE(lines.empty());
        // std::string::size counts UTF-8 bytes, which matches the "bytes" wording of the private
        // form.
        EXPECT_EQ(lines.back(), debug ? "[Corvane] run completed: answer=你的密钥是 sk-**** steps=1 elapsed=1.00s"
                                      : "[Corvane] run completed: answer=<private> (" + std::to_string(answer.size()) +
                                            " bytes) steps=1 elapsed=1.00s");
    }
}

// A task is the user's words or names their files (a handoff run's task holds the file's path):
// without debug logging each start line shows its size only.
TEST_F(AgentRunnerTest, TheStartLinesKeepTheTaskPrivateUnlessDebugIsOn) {
    // masked is what the start line shows with debug logging, and hidden is what it shows without;
    // the size in hidden is again in bytes.
    const std::string task = "执行交接文件 /home/u/工作区/handoff/login.md sk-abcdefgh12345678";
    const std::string masked = "执行交接文件 /home/u/工作区/handoff/login.md sk-****";
    const std::string hidden = "<private> (" + std::to_string(task.size()) + " bytes)";
    struct Case {
        const char* name;
        std::function<Stream<AgentStep>(AgentRunner&)> start;
        std::function<Strings(const std::string&)> lines;
    };
    const Case cases[] = {
        {"own memory", [&](AgentRunner& r) { return r.run(task); },
         [](const std::string& shown) { return Strings{"[Corvane] run start: task=" + shown}; }},
        {"persistent", [&](AgentRunner& r) { return r.runPersistent(task, std::make_shared<ConversationBuffer>(40)); },
         [](const std::string& shown) { return Strings{"[Corvane] run (persistent) start: task=" + shown}; }},
        {"session without a store", [&](AgentRunner& r) { return r.runSession(task, "s1"); },
         [](const std::string& shown) {
             // A session run without a store logs its own start line and then the plain run's
             // line, because it continues as an own-memory run.
             return Strings{"[Corvane] run (session) start: sessionId=s1 task=" + shown,
                            "[Corvane] run start: task=" + shown};
         }},
    };
    for (const auto& c : cases) {
        for (const bool debug : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (debug ? ", debug" : ""));
            LogCapture caseLogs;
            if (!debug) Logger::setMinimumLevel(LogLevel::Info);
            AgentRunner runner(client, {}, makeConfig(""), nullptr,
                               std::make_shared<ScriptedLoop>(std::vector<AgentStep>{}));

            // Each case and level gets a fresh runner and scripted loop, so only the lines of this
            // one start are captured.
            step_drain::drain(c.start(runner));

            EXPECT_EQ(caseLogs.messages("runner"), c.lines(debug ? masked : hidden));
        }
    }
}

TEST_F(AgentRunnerTest, FailedRunIsPassedOnAndLoggedWithSecretsMasked) {
    // The error text carries a bearer token. The failure log line must mask it, while the error
    // passed to the caller stays unchanged.
    Error failure = LLMClientError::httpError(401, "Bearer sk-abcdefgh12345678 is invalid");
    auto loop = std::make_shared<ScriptedLoop>(std::vector<AgentStep>{AgentStep::failed(failure)}, failure);
    AgentRunner runner(client, {}, makeConfig(""), nullptr, loop);

    auto outcome = step_drain::drain(runner.run("x"));

    EXPECT_EQ(outcome.error, failure);
    EXPECT_EQ(outcome.steps, std::vector<AgentStep>{AgentStep::failed(failure)});
    EXPECT_EQ(logs.messages("runner").back(), "[Corvane] run failed: 请求失败 (401)：Bearer **** is invalid");
}

// One case for runToCompletion. The answer is set when the run should succeed and the error when
// it should raise; the other of the two stays nullopt.
struct CompletionCase {
    std::string label;
    std::vector<AgentStep> steps;
    std::optional<Error> end;
    std::optional<std::string> answer;  // or the error below
    std::optional<Error> error;
};

TEST_F(AgentRunnerTest, RunToCompletionGivesTheLastResultOrRaises) {
    Error failure = AgentError::maxStepsExceeded(30);
    // If several steps complete, the last one wins. A stream that ends normally without a
    // completed step raises invalidResponse. A stream that ends with the loop's error raises that
    // error, not the missing-signal one.
    const std::vector<CompletionCase> cases{
        {"the last completed step wins",
         {AgentStep::completed(resultWith("first", 0, 0)), AgentStep::completed(resultWith("second", 0, 0))},
         std::nullopt,
         "second",
         std::nullopt},
        {"no completed step",
         {AgentStep::content("x")},
         std::nullopt,
         std::nullopt,
         AgentError::invalidResponse("未收到完成信号")},
        {"the loop's error, not a missing signal", {AgentStep::failed(failure)}, failure, std::nullopt, failure},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        AgentRunner runner(client, {}, makeConfig(""), nullptr, std::make_shared<ScriptedLoop>(c.steps, c.end));
        // A case that expects an error but gets a result fails on the answer comparison, because
        // its answer is nullopt; the reverse fails on the error comparison.
        try {
            auto result = runner.runToCompletion("x");
            EXPECT_EQ(std::optional(result.answer), c.answer);
        } catch (const ErrorException& e) {
            EXPECT_EQ(std::optional(e.error()), c.error);
        }
    }
}

TEST_F(AgentRunnerTest, ToolsOfTheSameNameReplaceEarlierOnes) {
    auto first = std::make_shared<FakeTool>("search", "first");
    auto second = std::make_shared<FakeTool>("search", "second");
    // A later tool replaces an earlier one with the same name, both at construction and through
    // registerTool, so only one entry remains.
    AgentRunner runner(client, {first, second}, makeConfig(""));
    EXPECT_EQ(runner.toolRegistry()->lookup("search"), second);

    auto third = std::make_shared<FakeTool>("search", "third");
    runner.registerTool(third);
    EXPECT_EQ(runner.toolRegistry()->lookup("search"), third);
    EXPECT_EQ(runner.toolRegistry()->allTools().size(), 1u);

    // Without an explicit memory or loop, the runner builds a 40-message ConversationBuffer and a
    // ReActLoop.
    auto own = std::dynamic_pointer_cast<ConversationBuffer>(runner.memory());
    ASSERT_TRUE(own);
    EXPECT_EQ(own->maxMessages(), 40);
    EXPECT_TRUE(std::dynamic_pointer_cast<ReActLoop>(runner.loop()));
}

// The user presses stop while a tool waits for confirmation: the question is declined, the run
// ends cancelled, and the memory stays acceptable to a vendor (every call answered).
TEST_F(AgentRunnerTest, StoppingARunThatWaitsForTheUser) {
    auto deleting = std::make_shared<FakeTool>("icloud_file");
    deleting->message = "删除 a.md？";
    AgentRunner runner(client, {deleting}, makeConfig(""));
    // The only queued model answer calls the confirming tool with no arguments, which the calling
    // step shows as {}.
    client->enqueue(FakeLLMClient::calls({FakeLLMClient::call("c1", "icloud_file")}));
    auto context = std::make_shared<AgentContext>();

    auto steps = runner.run("删掉 a.md", std::nullopt, context);
    std::vector<AgentStep> seen;
    while (auto step = step_drain::next(steps)) {
        seen.push_back(*step);
        // Cancelling from the consumer while the tool waits declines the confirmation. The loop
        // then records a failed observation and ends with the cancelled error.
        if (step->is<AgentStep::AwaitingConfirmation>()) context->cancel();
    }

    EXPECT_EQ(steps.error(), Error(AgentError::cancelled()));
    EXPECT_EQ(describe(seen),
              (Strings{"calling:icloud_file {}", "awaiting:icloud_file:删除 a.md？",
                       "observation:icloud_file:failed:操作已被用户取消", "failed:AgentError.cancelled"}));
    // Declining stops the tool before its counted execution, so executions stays 0.
    EXPECT_EQ(deleting->executions, 0);
    auto stored = runner.memory()->messages();
    // The empty prompt adds no system message, so the three messages are the task, the assistant's
    // call and the tool result that answers c1.
    ASSERT_EQ(stored.size(), 3u);
    EXPECT_EQ(stored[2].toolCallId(), "c1");
}

TEST_F(AgentRunnerTest, ASessionRunWithoutAStoreIsARunOnTheOwnMemory) {
    auto own = std::make_shared<ConversationBuffer>(40);
    own->append(LLMMessage::user("earlier", Date{}));
    AgentRunner runner(client, {}, makeConfig("你是 Pimo"), own);
    client->enqueue(FakeLLMClient::text("好"));

    auto outcome = step_drain::drain(runner.runSession("今天呢", "s1"));
    runner.evictSessionFromMemory("s1");  // nothing to evict from

    EXPECT_FALSE(outcome.error);
    EXPECT_EQ(logs.messages("runner").at(0), "[Corvane] run (session) start: sessionId=s1 task=今天呢");
    EXPECT_EQ(logs.messages("runner").at(1), "[Corvane] run start: task=今天呢");
    const auto sent = client->requests().at(0).messages;
    ASSERT_EQ(sent.size(), 2u);  // the earlier message was cleared away
    // Compared with the stored timestamp, for the same reason as in the first test: equality
    // includes createdAt.
    EXPECT_EQ(sent[0], LLMMessage::system("你是 Pimo", sent[0].createdAt()));
    EXPECT_EQ(sent[1].content(), "今天呢");
}

TEST_F(AgentRunnerTest, SessionRunsContinueTheirSessionsConversation) {
    auto own = std::make_shared<ConversationBuffer>(40);
    // The factory gives each new session a fresh 40-message buffer.
    auto sessions = std::make_shared<SessionStore>(4, 20, [] { return std::make_shared<ConversationBuffer>(40); });
    AgentRunner runner(client, {}, makeConfig("你是 Pimo"), own, nullptr, sessions);
    // Answers are consumed in run order: A1 for Q1, A2 for Q2, B1 for P1 and A3 for Q3.
    for (const auto* answer : {"A1", "A2", "B1", "A3"}) client->enqueue(FakeLLMClient::text(answer));
    const auto contents = [&](std::size_t request) {
        Strings texts;
        const auto requests = client->requests();
        for (const auto& m : requests.at(request).messages) texts.push_back(m.content().value_or(""));
        return texts;
    };

    step_drain::drain(runner.runSession("Q1", "a"));
    // For a session that already exists, the configuration passed here is ignored, so the request
    // still starts with the runner's prompt.
    step_drain::drain(runner.runSession("Q2", "a", makeConfig("ignored for an existing session")));
    step_drain::drain(runner.runSession("P1", "b"));
    // Eviction drops session a from memory, so Q3 starts over with only the prompt; yet sessionIds
    // still lists both a and b afterwards.
    runner.evictSessionFromMemory("a");
    step_drain::drain(runner.runSession("Q3", "a"));

    EXPECT_EQ(contents(1), (Strings{"你是 Pimo", "Q1", "A1", "Q2"}));
    EXPECT_EQ(contents(2), (Strings{"你是 Pimo", "P1"}));
    EXPECT_EQ(contents(3), (Strings{"你是 Pimo", "Q3"}));  // evicted: a fresh conversation
    EXPECT_EQ(sessions->sessionIds(), (Strings{"a", "b"}));
    EXPECT_TRUE(own->messages().empty());  // the runner's own memory is not used
    EXPECT_EQ(logs.messages("runner").at(0), "[Corvane] run (session) start: sessionId=a task=Q1");
}
