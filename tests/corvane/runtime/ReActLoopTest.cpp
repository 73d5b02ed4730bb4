#include "corvane/runtime/ReActLoop.h"

#include <gtest/gtest.h>

#include <mutex>

#include "corvane/runtime/AgentContext.h"
#include "corvane/runtime/ConversationBuffer.h"
#include "corvane/runtime/ToolRegistry.h"
#include "tests/support/base/LogCapture.h"
#include "tests/support/base/ManualClock.h"
#include "tests/support/runtime/FakeLLMClient.h"
#include "tests/support/runtime/FakeTool.h"
#include "tests/support/runtime/StepDrain.h"

using namespace corvane;
using Strings = std::vector<std::string>;
using Kind = AgentStepSnapshot::Kind;
using step_drain::describe;

namespace {

const Date kStart{1000};

// Sends every final answer back, counting the attempts it saw.
class RejectingValidator : public FinalAnswerValidator {
public:
    ValidationDecision validate(const std::string& answer, const std::set<std::string>& toolNames, std::int64_t attempt,
                                AgentContext&) const override {
        std::lock_guard lock(mutex);
        attempts.push_back(attempt);
        answers.push_back(answer);
        names = toolNames;
        return ValidationDecision::retry("请真正调用工具 " + std::to_string(attempt));
    }
    mutable std::mutex mutex;
    mutable std::vector<std::int64_t> attempts;
    mutable Strings answers;
    mutable std::set<std::string> names;
};

// Keeps only the last message of the history.
class LastMessageSanitizer : public MessageSanitizer {
public:
    std::vector<LLMMessage> sanitize(std::vector<LLMMessage> messages) const override { return {messages.back()}; }
};

LLMToolCall loopCall(std::string id, std::string name, std::string arguments = "{}") {
    return FakeLLMClient::call(std::move(id), std::move(name), std::move(arguments));
}

}  // namespace

class ReActLoopTest : public ::testing::Test {
protected:
    ReActLoopTest() {
        // Each request moves the clock on by a second, so the run's message time stands apart from
        // the times of snapshots, hints and corrections.
        client->onSend = [this](std::size_t) { clock.advance(1); };
    }

    void TearDown() override { EXPECT_TRUE(step_drain::runsEnded()); }

    std::shared_ptr<FakeTool> addTool(const std::string& name) {
        auto tool = std::make_shared<FakeTool>(name);
        registry->registerTools({tool});
        return tool;
    }

    step_drain::Outcome run(const std::string& task = "整理今天的计划") { return step_drain::drain(start(task)); }

    Stream<AgentStep> start(const std::string& task = "整理今天的计划") {
        return loop.run(task, client, registry, memory, config, context);
    }

    static const AgentResult& resultOf(const step_drain::Outcome& outcome) {
        static const AgentResult none;
        if (outcome.steps.empty()) return none;
        auto* completed = outcome.steps.back().as<AgentStep::Completed>();
        return completed ? completed->result : none;
    }

    LogCapture logs;
    ManualClock clock{kStart};
    ReActLoop loop{clock};
    std::shared_ptr<FakeLLMClient> client = std::make_shared<FakeLLMClient>();
    std::shared_ptr<ToolRegistry> registry = std::make_shared<ToolRegistry>();
    std::shared_ptr<ConversationBuffer> memory = std::make_shared<ConversationBuffer>(40);
    std::shared_ptr<AgentContext> context = std::make_shared<AgentContext>();
    AgentConfig config{"ignored by the loop",
                       10,
                       60,
                       LLMConfig{.temperature = 0, .maxTokens = 32768},
                       std::make_shared<NoOpFinalAnswerValidator>(),
                       0,
                       std::make_shared<NoOpMessageSanitizer>()};
};

TEST_F(ReActLoopTest, TwoStepRunWithAToolCallThenAnAnswer) {
    addTool("search")->onExecute = [](const nlohmann::json&, std::stop_token) {
        return ToolResult::success("找到 3 篇");
    };
    client->enqueue(
        {{LLMStreamChunk::thinking("先查一下"), LLMStreamChunk::content("我来搜索"),
          LLMStreamChunk::toolCallName(0, "search"), LLMStreamChunk::toolCallArgumentsDelta(R"({"q":)"),
          LLMStreamChunk::toolCallArgumentsDelta(R"("计划"})"), LLMStreamChunk::usage({10, 5}),
          LLMStreamChunk::toolCalls({loopCall("call_1", "search", R"({"q":"计划"})")}), LLMStreamChunk::done()}});
    client->enqueue({{LLMStreamChunk::content("共 "), LLMStreamChunk::content("3 篇"), LLMStreamChunk::usage({7, 3}),
                      LLMStreamChunk::done()}});

    auto outcome = run();

    ASSERT_TRUE(outcome.ended);
    EXPECT_FALSE(outcome.error);
    EXPECT_EQ(describe(outcome.steps),
              (Strings{"thinking:先查一下", "content:我来搜索", "name:0:search", R"(args:{"q":)", R"(args:"计划"})",
                       R"(calling:search {"q":"计划"})", "observation:search:ok:找到 3 篇", "content:共 ",
                       "content:3 篇", "completed:共 3 篇"}));

    // Every message of the run carries the message time taken at its start.
    auto call1 = loopCall("call_1", "search", R"({"q":"计划"})");
    std::vector<LLMMessage> expected{
        LLMMessage::user("整理今天的计划", kStart),
        LLMMessage::assistantWithToolCalls({call1}, "我来搜索", "先查一下", kStart),
        LLMMessage::toolResult("call_1", "search", "找到 3 篇", R"({"q":"计划"})", kStart),
        LLMMessage::assistant("共 3 篇", kStart),
    };
    EXPECT_EQ(memory->messages(), expected);

    const auto& result = resultOf(outcome);
    EXPECT_EQ(result.answer, "共 3 篇");
    EXPECT_EQ(result.steps, (std::vector<AgentStepSnapshot>{
                                {0, Kind::toolCall("search", R"({"q":"计划"})"), Date{1001}},
                                {0, Kind::observation("search", "找到 3 篇", true), Date{1001}},
                                {0, Kind::thought("我来搜索"), Date{1001}},
                                {1, Kind::finalAnswer("共 3 篇"), Date{1002}},
                            }));
    EXPECT_DOUBLE_EQ(result.elapsedSeconds, 2.0);
    EXPECT_FALSE(result.wasCancelled);
    EXPECT_EQ(result.tokenUsage, (LLMTokenUsage{17, 8}));

    auto requests = client->requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].messages, std::vector<LLMMessage>(expected.begin(), expected.begin() + 1));
    EXPECT_EQ(requests[1].messages, std::vector<LLMMessage>(expected.begin(), expected.begin() + 3));
    ASSERT_EQ(requests[0].tools.size(), 1u);
    EXPECT_EQ(requests[0].tools[0].function().name, "search");
    EXPECT_EQ(requests[1].config, config.llmConfig);
    EXPECT_EQ(requests[1].context, context);

    EXPECT_EQ(logs.messages("loop"),
              (Strings{"[Corvane] thinking (full): 先查一下", R"([Corvane] tool call: name=search args={"q":"计划"})",
                       "[Corvane] tool result: name=search success=true content=找到 3 篇",
                       "[Corvane] thought (with tool calls): 我来搜索", "[Corvane] answer: 共 3 篇"}));
}

// What the model asked a tool and what the tool read are the user's own: without debug logging the
// lines name the tool, its success and the sizes only; with it they show the texts, keys masked.
TEST_F(ReActLoopTest, ToolLinesKeepArgumentsAndResultsPrivateUnlessDebugIsOn) {
    const std::string arguments = R"({"note":"日记 sk-abcdefgh12345678"})";
    const std::string content = "笔记 Bearer abc.def 内容";
    struct Case {
        bool debug;
        Strings lines;
    };
    const Case cases[] = {
        {false,
         {"[Corvane] tool call: name=search args=<private> (" + std::to_string(arguments.size()) + " bytes)",
          "[Corvane] tool result: name=search success=true content=<private> (" + std::to_string(content.size()) +
              " bytes)"}},
        {true,
         {R"([Corvane] tool call: name=search args={"note":"日记 sk-****"})",
          "[Corvane] tool result: name=search success=true content=笔记 Bearer **** 内容"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.debug);
        LogCapture caseLogs;
        if (!c.debug) Logger::setMinimumLevel(LogLevel::Info);
        registry = std::make_shared<ToolRegistry>();
        addTool("search")->onExecute = [&](const nlohmann::json&, std::stop_token) {
            return ToolResult::success(content);
        };
        client = std::make_shared<FakeLLMClient>(std::vector<FakeLLMClient::Answer>{
            FakeLLMClient::calls({loopCall("c1", "search", arguments)}), FakeLLMClient::text("好")});

        ASSERT_TRUE(run().ended);

        Strings toolLines;
        for (const auto& line : caseLogs.messages("loop"))
            if (line.starts_with("[Corvane] tool ")) toolLines.push_back(line);
        EXPECT_EQ(toolLines, c.lines);
    }
}

TEST_F(ReActLoopTest, StepLimitEndsTheRun) {
    struct Case {
        std::int64_t maxSteps;
        std::size_t requests;
        std::size_t messages;  // user; or user, assistant with the call, tool message
        int executions;
    };
    for (auto c : {Case{0, 0, 1, 0}, Case{-3, 0, 1, 0}, Case{1, 1, 3, 1}}) {
        SCOPED_TRACE(c.maxSteps);
        LogCapture caseLogs;
        client = std::make_shared<FakeLLMClient>(std::vector<FakeLLMClient::Answer>{
            FakeLLMClient::calls({loopCall("c1", "x")}), FakeLLMClient::text("never")});
        memory->clear();
        auto tool = addTool("x");
        config.maxSteps = c.maxSteps;

        auto outcome = run();

        Error limit = AgentError::maxStepsExceeded(c.maxSteps);
        EXPECT_EQ(outcome.error, limit);
        ASSERT_FALSE(outcome.steps.empty());
        EXPECT_EQ(outcome.steps.back(), AgentStep::failed(limit));
        EXPECT_EQ(client->requests().size(), c.requests);
        EXPECT_EQ(memory->messages().size(), c.messages);
        EXPECT_EQ(tool->executions, c.executions);
        auto lines = caseLogs.messages("loop");
        EXPECT_NE(std::find(lines.begin(), lines.end(), "[Corvane] maxStepsExceeded: " + std::to_string(c.maxSteps)),
                  lines.end());
    }
}

TEST_F(ReActLoopTest, ValidatorSendsAnswersBackUntilItsRetriesAreUsedUp) {
    auto validator = std::make_shared<RejectingValidator>();
    config.finalAnswerValidator = validator;
    config.maxValidationRetries = 2;
    addTool("icloud_file");
    for (auto text : {"我已经写好了", "真的写好了", "好的"}) client->enqueue(FakeLLMClient::text(text));

    auto outcome = run();

    EXPECT_EQ(validator->attempts, (std::vector<std::int64_t>{1, 2}));
    EXPECT_EQ(validator->answers, (Strings{"我已经写好了", "真的写好了"}));
    EXPECT_EQ(validator->names, (std::set<std::string>{"icloud_file"}));
    EXPECT_EQ(describe(outcome.steps),
              (Strings{"content:我已经写好了", "content:真的写好了", "content:好的", "completed:好的"}));
    // The corrections carry the time they were added; the rejected answers are not kept.
    EXPECT_EQ(memory->messages(), (std::vector<LLMMessage>{
                                      LLMMessage::user("整理今天的计划", kStart),
                                      LLMMessage::user("请真正调用工具 1", Date{1001}),
                                      LLMMessage::user("请真正调用工具 2", Date{1002}),
                                      LLMMessage::assistant("好的", kStart),
                                  }));
    EXPECT_EQ(resultOf(outcome).steps, (std::vector<AgentStepSnapshot>{{0, Kind::finalAnswer("好的"), Date{1003}}}));
    auto lines = logs.messages("loop");
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "[Corvane] final answer validation rejected (retry 1/2)"), 1);
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "[Corvane] final answer validation rejected (retry 2/2)"), 1);
}

struct AnswerShapeCase {
    std::string label;
    std::vector<LLMStreamChunk> chunks;
    std::string answer;
};

TEST_F(ReActLoopTest, TheAnswerIsTheContentElseTheThinking) {
    const std::vector<AnswerShapeCase> cases{
        {"thinking only",
         {LLMStreamChunk::thinking("只有"), LLMStreamChunk::thinking("思考"), LLMStreamChunk::done()},
         "只有思考"},
        {"content wins over thinking",
         {LLMStreamChunk::thinking("想"), LLMStreamChunk::content("答"), LLMStreamChunk::done()},
         "答"},
        {"nothing at all", {LLMStreamChunk::done()}, ""},
        {"an empty list of calls is an answer", {LLMStreamChunk::content("答"), LLMStreamChunk::toolCalls({})}, "答"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        memory->clear();
        clock.set(kStart);
        client->enqueue({c.chunks});
        auto outcome = run();
        EXPECT_EQ(resultOf(outcome).answer, c.answer);
        EXPECT_FALSE(resultOf(outcome).tokenUsage);
        // The stored answer has its text as content, even when empty, and no reasoning.
        EXPECT_EQ(memory->messages().back(), LLMMessage::assistant(c.answer, kStart));
    }
}

TEST_F(ReActLoopTest, OnlyTheLastListOfCallsRunsAndUsageAddsUpOverTheRun) {
    auto first = addTool("first");
    auto second = addTool("second");
    client->enqueue({{LLMStreamChunk::toolCalls({loopCall("c1", "first")}), LLMStreamChunk::usage({10, 5}),
                      LLMStreamChunk::toolCalls({loopCall("c2", "second")}), LLMStreamChunk::usage({7, 3}),
                      LLMStreamChunk::done()}});
    client->enqueue(FakeLLMClient::text("完成", LLMTokenUsage{4, 1}));

    auto outcome = run();

    EXPECT_EQ(first->executions, 0);
    EXPECT_EQ(second->executions, 1);
    EXPECT_EQ(resultOf(outcome).tokenUsage, (LLMTokenUsage{21, 9}));
    auto stored = memory->messages();
    ASSERT_EQ(stored.size(), 4u);
    EXPECT_EQ(stored[1].toolCalls(), (std::vector<LLMToolCall>{loopCall("c2", "second")}));
    EXPECT_FALSE(stored[1].content());  // no text: no content
    EXPECT_FALSE(stored[1].reasoningContent());
}

// A failed script earns the model one hint, after the last tool message of the answer: a user
// message between two tool results would part the later results from their call, and vendors
// reject such a conversation from then on.
TEST_F(ReActLoopTest, ScriptHintFollowsTheLastToolMessageOfTheAnswer) {
    const std::string hint =
        "[系统提示] js_context 执行出错，请仔细检查代码语法和逻辑后重新生成，确保 return "
        "正确的结果对象。不要重复读取已成功的文件，只需修正 js_context 调用本身。";
    auto script = addTool("js_context");
    script->hint = hint;  // the script tool's own hint
    script->onExecute = [](const nlohmann::json& arguments, std::stop_token) {
        return arguments.contains("bad") ? ToolResult::failure("SyntaxError") : ToolResult::success("42");
    };
    addTool("file");
    struct Case {
        std::string label;
        std::vector<LLMToolCall> calls;
        Strings roles;  // of the messages after the assistant message with the calls
    };
    const std::vector<Case> cases{
        {"failed script first",
         {loopCall("a", "js_context", R"({"bad":1})"), loopCall("b", "file")},
         {"tool", "tool", "user"}},
        {"two failed scripts",
         {loopCall("a", "js_context", R"({"bad":1})"), loopCall("b", "js_context", R"({"bad":2})")},
         {"tool", "tool", "user"}},
        {"a script that worked", {loopCall("a", "js_context"), loopCall("b", "file")}, {"tool", "tool"}},
        {"another tool's failure", {loopCall("a", "ghost")}, {"tool"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        memory->clear();
        client->enqueue(FakeLLMClient::calls(c.calls));
        client->enqueue(FakeLLMClient::text("done"));
        run();
        auto stored = memory->messages();
        ASSERT_EQ(stored.size(), c.roles.size() + 3);  // user, assistant, ..., answer
        Strings roles;
        for (std::size_t i = 2; i + 1 < stored.size(); ++i) roles.emplace_back(LLMMessage::roleText(stored[i].role()));
        EXPECT_EQ(roles, c.roles);
        if (roles.back() == "user") {
            EXPECT_EQ(stored[stored.size() - 2].content(), hint);
            EXPECT_GT(stored[stored.size() - 2].createdAt(), kStart);  // the time it was added
        }
    }
}

// Each tool speaks for itself: its hint follows the answer's tool messages once, whatever the tool
// is called, in the order of the failed calls; and the file a call read goes onto its tool message.
TEST_F(ReActLoopTest, ToolsSayWhatTheirCallsReadAndWhatFollowsTheirFailures) {
    auto failing = [](const nlohmann::json&, std::stop_token) { return ToolResult::failure("坏了"); };
    auto first = addTool("first");
    first->hint = "先检查第一个工具的参数";
    first->onExecute = failing;
    auto second = addTool("second");
    second->hint = "再检查第二个工具的参数";
    second->onExecute = failing;
    addTool("quiet")->onExecute = failing;
    addTool("reader")->readPathOf = [](const nlohmann::json& arguments) -> std::optional<std::string> {
        if (!arguments.contains("path")) return std::nullopt;
        return arguments["path"].get<std::string>();
    };
    client->enqueue(FakeLLMClient::calls({loopCall("a", "second"), loopCall("b", "reader", R"({"path":"Daily/a.md"})"),
                                          loopCall("c", "first"), loopCall("d", "second"), loopCall("e", "quiet"),
                                          loopCall("f", "reader"), loopCall("g", "reader", "[1]")}));
    client->enqueue(FakeLLMClient::text("done"));

    run();

    const auto stored = memory->messages();
    ASSERT_EQ(stored.size(), 12u);  // user, assistant, 7 tool messages, 2 hints, answer
    std::vector<std::optional<std::string>> readPaths;
    for (std::size_t i = 2; i < 9; ++i) readPaths.push_back(stored[i].readPath());
    EXPECT_EQ(readPaths,
              (std::vector<std::optional<std::string>>{std::nullopt, "Daily/a.md", std::nullopt, std::nullopt,
                                                       std::nullopt, std::nullopt, std::nullopt}));
    EXPECT_EQ(stored[9], LLMMessage::user("再检查第二个工具的参数", stored[9].createdAt()));
    EXPECT_EQ(stored[10], LLMMessage::user("先检查第一个工具的参数", stored[10].createdAt()));
}

// A call whose arguments do not parse is answered by the parse error, so every call of the answer
// has its tool message and the model can try again; the step still counts.
TEST_F(ReActLoopTest, CallWithUnreadableArgumentsIsAnsweredByItsParseError) {
    auto good = addTool("good");
    auto bad = addTool("bad");
    client->enqueue(FakeLLMClient::calls({loopCall("c1", "bad", "{oops"), loopCall("c2", "good")}));
    client->enqueue(FakeLLMClient::text("重试成功"));

    auto outcome = run();

    EXPECT_FALSE(outcome.error);
    EXPECT_EQ(describe(outcome.steps),
              (Strings{"calling:good {}", "observation:bad:failed:Error: 无效的 LLM 响应：无法解析工具参数 JSON：{oops",
                       "observation:good:ok:ran {}", "content:重试成功", "completed:重试成功"}));
    EXPECT_EQ(bad->executions, 0);
    auto stored = memory->messages();
    ASSERT_EQ(stored.size(), 5u);
    EXPECT_EQ(stored[2], LLMMessage::toolResult("c1", "bad", "Error: 无效的 LLM 响应：无法解析工具参数 JSON：{oops",
                                                "{oops", kStart));
    EXPECT_EQ(stored[3], LLMMessage::toolResult("c2", "good", "ran {}", "{}", kStart));
    EXPECT_EQ(resultOf(outcome).steps[0], (AgentStepSnapshot{0, Kind::toolCall("bad", "{oops"), Date{1001}}));
    auto parserLines = logs.messages("parser");
    ASSERT_EQ(parserLines.size(), 1u);
    EXPECT_EQ(parserLines[0], "[Corvane] parse failed: name=bad raw={oops");

    // With a limit of one step, the failed parse uses it up, after its tool message was written.
    memory->clear();
    config.maxSteps = 1;
    client->enqueue(FakeLLMClient::calls({loopCall("c3", "bad", "[1]")}));
    outcome = run();
    EXPECT_EQ(outcome.error, Error(AgentError::maxStepsExceeded(1)));
    EXPECT_EQ(memory->messages().back().role(), LLMMessage::Role::tool);
}

// Arguments nested tens of thousands deep would overflow the loop thread's stack when they are
// logged or copied into a step; they are answered like arguments that do not parse.
TEST_F(ReActLoopTest, CallWithArgumentsNestedTooDeepIsAnsweredByAnError) {
    auto deepTool = addTool("deep");
    const std::string deep = R"({"a":)" + std::string(80'000, '[') + std::string(80'000, ']') + "}";
    client->enqueue(FakeLLMClient::calls({loopCall("c1", "deep", deep)}));
    client->enqueue(FakeLLMClient::text("好的"));

    auto outcome = run();

    EXPECT_FALSE(outcome.error);
    EXPECT_EQ(deepTool->executions, 0);
    const auto stored = memory->messages();
    ASSERT_EQ(stored.size(), 4u);
    EXPECT_TRUE(
        stored[2].content().value_or("").starts_with("Error: 无效的 LLM 响应：无法解析工具参数 JSON：{\"a\":[[[["));
    EXPECT_EQ(stored[3].content(), "好的");
}

TEST_F(ReActLoopTest, CancellingWhileTheAnswerStreamsWritesNoAnswer) {
    client->enqueue({{LLMStreamChunk::content("写到一半")}, std::nullopt, true});
    auto steps = start();
    auto first = step_drain::next(steps);
    ASSERT_TRUE(first);
    EXPECT_EQ(describe(*first), "content:写到一半");

    context->cancel();
    auto outcome = step_drain::drain(steps);

    Error cancelled = AgentError::cancelled();
    EXPECT_EQ(outcome.error, cancelled);
    EXPECT_EQ(describe(outcome.steps), Strings{"failed:AgentError.cancelled"});
    EXPECT_EQ(memory->messages(), (std::vector<LLMMessage>{LLMMessage::user("整理今天的计划", kStart)}));
    EXPECT_EQ(logs.messages("loop"), Strings{"[Corvane] error: AgentError.cancelled"});  // no "cancelled by context"
}

TEST_F(ReActLoopTest, CancellationIsCheckedAtStepBoundaries) {
    // Before the first request.
    context->cancel();
    auto outcome = run();
    EXPECT_EQ(outcome.error, Error(AgentError::cancelled()));
    EXPECT_TRUE(client->requests().empty());
    EXPECT_EQ(memory->historyCount(), 1);

    // After a batch of tool calls: their results are written first.
    memory->clear();
    context = std::make_shared<AgentContext>();
    addTool("stop")->onExecute = [this](const nlohmann::json&, std::stop_token stop) {
        context->cancel();
        return stop.stop_requested() ? ToolResult::success("stopped") : ToolResult::failure("not stopped");
    };
    client->enqueue(FakeLLMClient::calls({loopCall("c1", "stop")}));
    outcome = run();
    EXPECT_EQ(outcome.error, Error(AgentError::cancelled()));
    EXPECT_EQ(memory->messages().back(), LLMMessage::toolResult("c1", "stop", "stopped", "{}", kStart));
    EXPECT_EQ(client->requests().size(), 1u);
    auto lines = logs.messages("loop");
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "[Corvane] cancelled by context"), 2);
}

// A validator that stops the run comes after the last chunk: the answer stands, marked cancelled.
TEST_F(ReActLoopTest, CancellationAfterTheLastChunkLetsTheRunComplete) {
    class CancellingValidator : public FinalAnswerValidator {
    public:
        ValidationDecision validate(const std::string&, const std::set<std::string>&, std::int64_t,
                                    AgentContext& context) const override {
            context.cancel();
            return ValidationDecision::accept();
        }
    };
    config.finalAnswerValidator = std::make_shared<CancellingValidator>();
    config.maxValidationRetries = 1;
    client->enqueue(FakeLLMClient::text("答案"));

    auto outcome = run();

    EXPECT_FALSE(outcome.error);
    EXPECT_TRUE(resultOf(outcome).wasCancelled);
    EXPECT_EQ(resultOf(outcome).answer, "答案");
}

struct FailureCase {
    std::string label;
    FakeLLMClient::Answer answer;
    Error expected;
    Strings logLines;  // of the loop
};

TEST_F(ReActLoopTest, FailuresOfTheModelEndTheRunWithSecretsMaskedInTheLog) {
    auto leaky = LLMClientError::httpError(401, "key Bearer sk-abcdef1234567890 rejected");
    const std::vector<FailureCase> cases{
        {"an error chunk",
         {{LLMStreamChunk::content("半"), LLMStreamChunk::error(leaky)}},
         AgentError::llmError("请求失败 (401)：key Bearer **** rejected"),
         {"[Corvane] LLM error: 请求失败 (401)：key Bearer **** rejected",
          R"([Corvane] error: AgentError.llmError("请求失败 (401)：key Bearer **** rejected"))"}},
        {"a stream that ends with an error passes it on unchanged",
         {{LLMStreamChunk::content("半")}, leaky},
         leaky,
         {R"([Corvane] error: LLMClientError.httpError(statusCode: 401, message: "key Bearer **** rejected"))"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        LogCapture caseLogs;
        memory->clear();
        client->enqueue(c.answer);
        auto outcome = run();
        EXPECT_EQ(outcome.error, c.expected);
        EXPECT_EQ(describe(outcome.steps).front(), "content:半");
        EXPECT_EQ(outcome.steps.back(), AgentStep::failed(c.expected));  // the step and the end agree
        EXPECT_EQ(memory->historyCount(), 1);
        EXPECT_EQ(caseLogs.messages("loop"), c.logLines);
    }
}

// The run's error keeps the client's failure beneath its text, so callers can tell a refused
// connection from a rejected key without reading the text.
TEST_F(ReActLoopTest, AnErrorChunkKeepsTheClientsFailureBeneathTheRunsError) {
    const Error refused = TransportError{TransportError::Kind::cannotConnectToHost, 7, "Failed to connect"};
    client->enqueue({{LLMStreamChunk::error(refused)}, refused});

    auto outcome = run();

    ASSERT_TRUE(outcome.error);
    EXPECT_EQ(outcome.error->description(), "LLM 错误：无法连接到服务器。");
    ASSERT_TRUE(outcome.error->underlying());
    EXPECT_EQ(*outcome.error->underlying(), refused);
    EXPECT_FALSE(outcome.error->underlying()->underlying());
    const auto* failed = outcome.steps.back().as<AgentStep::Failed>();
    ASSERT_TRUE(failed);
    ASSERT_TRUE(failed->error.underlying());
    EXPECT_EQ(*failed->error.underlying(), refused);
    EXPECT_FALSE(Error(AgentError::llmError("断开")).underlying()) << "a text alone has nothing beneath it";
}

TEST_F(ReActLoopTest, ToolsAreOfferedAsTheRunFoundThem) {
    auto validator = std::make_shared<RejectingValidator>();
    config.finalAnswerValidator = validator;
    config.maxValidationRetries = 1;
    config.messageSanitizer = std::make_shared<LastMessageSanitizer>();
    auto late = std::make_shared<FakeTool>("late");
    client->onSend = [&](std::size_t index) {
        if (index == 0) registry->registerTools({late});  // registered while the run is going
    };
    client->enqueue(FakeLLMClient::calls({loopCall("c1", "late")}));
    client->enqueue(FakeLLMClient::text("a"));
    client->enqueue(FakeLLMClient::text("b"));

    auto outcome = run();

    EXPECT_EQ(late->executions, 1);  // a call by name still reaches it
    EXPECT_TRUE(validator->names.empty());
    auto requests = client->requests();
    ASSERT_EQ(requests.size(), 3u);
    for (const auto& request : requests) EXPECT_TRUE(request.tools.empty());
    // The sanitizer shapes every request: only the last message goes out.
    EXPECT_EQ(requests[0].messages, (std::vector<LLMMessage>{LLMMessage::user("整理今天的计划", kStart)}));
    ASSERT_EQ(requests[1].messages.size(), 1u);
    EXPECT_EQ(requests[1].messages[0].role(), LLMMessage::Role::tool);
    EXPECT_EQ(requests[2].messages[0].content(), "请真正调用工具 1");
}

TEST_F(ReActLoopTest, ConfirmationRequestsBecomeSteps) {
    auto tool = addTool("icloud_file");
    tool->message = "删除 a.md？";
    context->confirmationGate().addObserver([this](const std::optional<ConfirmationGate::Request>& request) {
        if (request) context->confirmationGate().resolve(request->toolName == "icloud_file");
    });
    client->enqueue(FakeLLMClient::calls({loopCall("c1", "icloud_file", R"({"path":"a.md"})")}));
    client->enqueue(FakeLLMClient::text("已删除"));

    auto outcome = run();

    EXPECT_EQ(describe(outcome.steps),
              (Strings{R"(calling:icloud_file {"path":"a.md"})", "awaiting:icloud_file:删除 a.md？",
                       R"(observation:icloud_file:ok:ran {"path":"a.md"})", "content:已删除", "completed:已删除"}));
    auto lines = logs.messages("loop");
    EXPECT_NE(std::find(lines.begin(), lines.end(), "[Corvane] awaiting confirmation: name=icloud_file"), lines.end());
}

// Two runs on one loop at the same time keep to their own memories.
TEST_F(ReActLoopTest, OneLoopServesConcurrentRuns) {
    auto other = std::make_shared<ConversationBuffer>(40);
    client->onSend = nullptr;
    client->enqueue(FakeLLMClient::text("x"));
    client->enqueue(FakeLLMClient::text("x"));
    auto a = loop.run("a", client, registry, memory, config, context);
    auto b = loop.run("b", client, registry, other, config, std::make_shared<AgentContext>());
    EXPECT_FALSE(step_drain::drain(a).error);
    EXPECT_FALSE(step_drain::drain(b).error);
    EXPECT_EQ(memory->messages().front().content(), "a");
    EXPECT_EQ(other->messages().front().content(), "b");
    EXPECT_EQ(memory->historyCount(), 2);
    EXPECT_EQ(other->historyCount(), 2);
}
