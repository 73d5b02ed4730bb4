/*
 * Checks the guard that catches a model answer which describes tool use in prose instead of making
 * a tool call. The pattern table is probed directly through firstHit. The validator is checked for
 * turning a hit into a retry that carries a correction text and writes one error log record. The
 * sanitizer is checked for trimming history and replacing narrated assistant turns. The last test
 * drives a runner whose fake client returns three narrated texts, so the validator, the retry cap
 * in the config and the sanitizer work together across requests.
 */
#include <gtest/gtest.h>

#include <memory>

#include "app/agent/PimoToolSimulationPatterns.h"
#include "app/agent/PimoToolSimulationSanitizer.h"
#include "app/agent/PimoToolSimulationValidator.h"
#include "corvane/runtime/AgentContext.h"
#include "corvane/runtime/AgentRunner.h"
#include "tests/support/TemporaryDirectory.h"
#include "tests/support/base/LogCapture.h"
#include "tests/support/runtime/FakeLLMClient.h"
#include "tests/support/runtime/FakeTool.h"
#include "tests/support/runtime/StepDrain.h"

using namespace pimo;
using corvane::Date;
using corvane::LLMMessage;
using Hit = PimoToolSimulationPatterns::Hit;

namespace {

// The weak-intent patterns are built only from these names. With an empty set, or a name outside
// it, the same "Let me call" text yields no hit, as the table shows.
const std::set<std::string> kGuardedTools = {"icloud_file", "search"};

// The attempt-1 correction for did_action_zh is compared byte for byte with this fixture, so any
// change to that wording needs the fixture updated too.
std::string expectedCorrection() {
    return pimo::testing::readFile(std::filesystem::path(PIMO_FIXTURES_DIR) / "agent" /
                                   "simulation-correction-1-did_action_zh.txt");
}

}  // namespace

// A Hit holds the pattern name, the tool (only for weak_intent_* patterns, otherwise nullopt) and
// the matched span alone. For "好的。已覆盖写入：plan.md\n下一行" only "已覆盖写入：plan.md" is reported, because
// the span stops at the line break.
TEST(ToolSimulationGuardTest, PatternTable) {
    struct Case {
        const char* answer;
        std::set<std::string> tools;
        std::optional<Hit> hit;
    };
    // Edge cases covered here: half- and full-width parentheses with inner spaces, "Action:" only
    // at a line start, weak intent being case-sensitive, and tool names matched literally, so
    // "a.b" does not match "axb" and an empty name matches nothing.
    const std::vector<Case> cases = {
        {"已写入: Daily/2026/03/2026-03-05.md", kGuardedTools,
         Hit{"did_action_zh", std::nullopt, "已写入: Daily/2026/03/2026-03-05.md"}},
        {"好的。已覆盖写入：plan.md\n下一行", {}, Hit{"did_action_zh", std::nullopt, "已覆盖写入：plan.md"}},
        {"[Tool] icloud_file read", kGuardedTools, Hit{"explicit_tag", std::nullopt, "[Tool] icloud_file read"}},
        {"好的\n  已创建文件: plan.md", {}, Hit{"tool_result_echo", std::nullopt, "  已创建文件: plan.md"}},
        {"结果 (无匹配项)", {}, Hit{"fake_find_empty", std::nullopt, "(无匹配项)"}},
        {"结果（ 无匹配项 ）", {}, Hit{"fake_find_empty", std::nullopt, "（ 无匹配项 ）"}},
        {"这次是真实工具调用 ✅", {}, Hit{"self_congratulation", std::nullopt, "这次是真实工具调用"}},
        {"先想一想\nAction: icloud_file", {}, Hit{"react_style_marker", std::nullopt, "Action:"}},
        {"Thought：读文件", {}, Hit{"react_style_marker", std::nullopt, "Thought："}},
        {"I took the Action: none", {}, std::nullopt},  // only at the start of a line
        {"计划如下\n---\ntitle: 周报\nstatus: active\ntype: plan\n---",
         {},
         Hit{"fake_frontmatter", std::nullopt, "---\ntitle: 周报\nstatus: active\ntype: plan"}},
        {"（系统提示：此前一轮 assistant 的回复因违规模拟工具调用，已被框架移除。）",
         {},
         Hit{"violation_marker_echo", std::nullopt,
             "系统提示：此前一轮 assistant 的回复因违规模拟工具调用，已被框架移除。）"}},
        {"Let me call icloud_file to read it", kGuardedTools,
         Hit{"weak_intent_icloud_file", "icloud_file", "Let me call icloud_file"}},
        {"Let me call icloud_file to read it", {}, std::nullopt},
        {"let me call icloud_file to read it", kGuardedTools, std::nullopt},  // case-sensitive
        {"我来用 search 找一下", kGuardedTools, Hit{"weak_intent_search", "search", "我来用 search"}},
        {"我来调用 a.b", {"a.b"}, Hit{"weak_intent_a.b", "a.b", "我来调用 a.b"}},
        {"我来调用 axb", {"a.b", ""}, std::nullopt},  // a tool name matches literally
        {"今天有三件事：写周报、开会、健身。", kGuardedTools, std::nullopt},
        {"", kGuardedTools, std::nullopt},
    };
    // The answer text is streamed into the failure message so a failing row can be identified.
    for (const auto& c : cases) EXPECT_EQ(PimoToolSimulationPatterns::firstHit(c.answer, c.tools), c.hit) << c.answer;
}

// An attempt number is passed with each call. It shows up both in the log message and in the
// correction header.
TEST(ToolSimulationGuardTest, ValidatorSendsANarratedAnswerBackWithTheCorrectionAndLogsIt) {
    LogCapture log;
    PimoToolSimulationValidator validator;
    corvane::AgentContext context;

    EXPECT_EQ(validator.validate("今天的计划已经整理好了。", kGuardedTools, 1, context),
              corvane::ValidationDecision::accept());
    // An accepted answer must leave no record under agent.simulation.
    EXPECT_TRUE(log.messages("agent.simulation").empty());

    const auto decision = validator.validate("已写入: Daily/2026/03/2026-03-05.md", kGuardedTools, 1, context);
    EXPECT_EQ(decision, corvane::ValidationDecision::retry(expectedCorrection()));
    std::vector<corvane::LogRecord> simulation;
    for (const auto& r : log.records())
        if (r.category == "agent.simulation") simulation.push_back(r);
    // Asserting the count first stops the test before simulation[0] could be read out of range.
    ASSERT_EQ(simulation.size(), 1u);
    EXPECT_EQ(simulation[0].subsystem, "com.kestrow.pimo");
    EXPECT_EQ(simulation[0].level, corvane::LogLevel::Error);
    EXPECT_EQ(simulation[0].message, "tool call simulation detected (attempt=1): pattern=did_action_zh");

    // Attempt 2 renders as "第 2 次" in the header, and the weak-intent pattern name carries the
    // tool name.
    const auto second = validator.validate("Let me call icloud_file", kGuardedTools, 2, context);
    ASSERT_TRUE(second.is<corvane::ValidationDecision::Retry>());
    EXPECT_TRUE(second.as<corvane::ValidationDecision::Retry>()->correction.starts_with(
        "[系统纠正 · 第 2 次] 你刚才在正文中描述了工具调用过程（命中模式：weak_intent_icloud_file），"));
}

// History is one system message, twelve user/assistant pairs and three trailing assistant
// messages: 28 in all.
TEST(ToolSimulationGuardTest, SanitizerKeepsTenRoundsAndReplacesNarratedAnswers) {
    std::vector<LLMMessage> history = {LLMMessage::system("prompt", Date{0})};
    for (int i = 1; i <= 12; ++i) {
        history.push_back(LLMMessage::user("u" + std::to_string(i), Date{double(i)}));
        history.push_back(LLMMessage::assistant("a" + std::to_string(i), Date{double(i)}));
    }
    const std::vector<corvane::LLMToolCall> calls = {FakeLLMClient::call("c1", "icloud_file")};
    // Only the content of this message is expected to change. The role, the "reasoning" field and
    // Date{20} survive into the replacement.
    const LLMMessage narrated(LLMMessage::Role::assistant, "已创建文件: notes/plan.md", std::nullopt, std::nullopt,
                              std::nullopt, std::nullopt, "reasoning", Date{20});
    const auto withCalls =
        LLMMessage::assistantWithToolCalls(calls, "已创建文件: notes/plan.md", std::nullopt, Date{21});
    const auto announcing = LLMMessage::assistant("Let me call icloud_file", Date{22});
    history.insert(history.end(), {narrated, withCalls, announcing});

    PimoToolSimulationSanitizer sanitizer;
    const auto sent = sanitizer.sanitize(history);
    // 1 + 20 + 3: the system message, u3 through a12 as the last ten rounds, and the three
    // trailing assistant messages. The pairs u1/a1 and u2/a2 are dropped.
    ASSERT_EQ(sent.size(), 1u + 20u + 3u);
    EXPECT_EQ(sent[0], history[0]);
    EXPECT_EQ(sent[1].content(), "u3");
    EXPECT_EQ(sent[21], LLMMessage(LLMMessage::Role::assistant, std::string(PimoToolSimulationSanitizer::kNotice),
                                   std::nullopt, std::nullopt, std::nullopt, std::nullopt, "reasoning", Date{20}));
    EXPECT_EQ(sent[22], withCalls);   // real tool calls are left alone
    EXPECT_EQ(sent[23], announcing);  // announcements are only judged in final answers
    // Sanitizing is idempotent: the notice matches no pattern, and the window is already at ten
    // rounds.
    EXPECT_EQ(sanitizer.sanitize(sent), sent);
}

// The run as the planner sets it up: the check rejects two narrated answers and the third is
// accepted unchecked; each rejected answer is replaced by its correction in what the model sees.
TEST(ToolSimulationGuardTest, AThirdNarratedAnswerIsAcceptedAfterTwoCorrections) {
    // The log capture is created before the run so that records from both rejections are kept.
    LogCapture log;
    auto client = std::make_shared<FakeLLMClient>(std::vector<FakeLLMClient::Answer>{
        FakeLLMClient::text("已写入: a.md"), FakeLLMClient::text("[Tool] write"), FakeLLMClient::text("已写入: c.md")});
    // The 2 after the validator caps corrections at two. That is why the third narrated answer is
    // accepted without a check.
    corvane::AgentConfig config("你是 Pimo", 30, 120, corvane::LLMConfig{},
                                std::make_shared<PimoToolSimulationValidator>(), 2,
                                std::make_shared<PimoToolSimulationSanitizer>());
    {
        // The runner lives in its own scope, so it is destroyed before runsEnded is checked.
        corvane::AgentRunner runner(client, {std::make_shared<FakeTool>("icloud_file")}, config);
        const auto outcome = step_drain::drain(runner.run("写一下"));
        ASSERT_TRUE(outcome.ended);
        EXPECT_FALSE(outcome.error);
        ASSERT_FALSE(outcome.steps.empty());
        EXPECT_EQ(step_drain::describe(outcome.steps.back()), "completed:已写入: c.md");
    }
    EXPECT_TRUE(step_drain::runsEnded());

    const auto requests = client->requests();
    // There are three requests: the first, then one after each correction. The correction is the
    // last message of the next request, in place of the rejected answer.
    ASSERT_EQ(requests.size(), 3u);
    EXPECT_EQ(requests[1].messages.back().content(), expectedCorrection());
    EXPECT_TRUE(requests[2].messages.back().content().value_or("").starts_with("[系统纠正 · 第 2 次]"));
    // Pattern names follow the answers: "已写入:" gives did_action_zh and "[Tool] write" gives
    // explicit_tag. The third answer logs nothing because it is not checked.
    EXPECT_EQ(log.messages("agent.simulation"),
              (std::vector<std::string>{"tool call simulation detected (attempt=1): pattern=did_action_zh",
                                        "tool call simulation detected (attempt=2): pattern=explicit_tag"}));
}
