/*
 * Checks ChatRetention's pieces one by one and through apply, which runs a chat history through a
 * day window, a ten-round window and a sanitiser, and returns the kept messages plus removals
 * grouped by ChatArchiveReason. Times are local wall-clock strings parsed by the ChatMessages
 * helpers. The fixture fixes the zone to Asia/Shanghai, so messages are built inside each test
 * body, after the zone exists. Cases compare lists through labels, so a failure prints roles and
 * contents side by side.
 */
#include "app/agent/memory/ChatRetention.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "corvane/base/Text.h"
#include "tests/app/agent/ChatMessages.h"
#include "tests/support/ScopedTimeZone.h"

using namespace pimo;
using corvane::LLMMessage;
using pimo::testing::assistant;
using pimo::testing::at;
using pimo::testing::calling;
using pimo::testing::labels;
using pimo::testing::repeated;
using pimo::testing::toolResult;
using pimo::testing::user;
using Labels = std::vector<std::string>;

namespace {

// The exact sentence condenseToolResult appends when it cuts a Daily read down. The tests compare
// against it byte for byte, so a change to that wording in ChatRetention must be mirrored here.
constexpr std::string_view kDailyNote =
    "（Daily 文件全文已省略，避免历史日期干扰；如需编辑请对**今日**路径重新 icloud_file read）";

class ChatRetentionTest : public ::testing::Test {
protected:
    // A member, so it is constructed before any test body runs and every at() call in the body
    // parses in this zone.
    pimo::testing::ScopedTimeZone zone_{"Asia/Shanghai"};

    // `count` rounds of a user message "u<i>" and an answer "a<i>", a minute apart from 09:00.
    static std::vector<LLMMessage> rounds(int count) {
        // Each round's user message and answer share one minute, from 09:01 up; for example
        // rounds(12) gives 24 messages, u1/a1 at 09:01 through u12/a12 at 09:12. The %02d format
        // keeps the time valid only while count stays below 60.
        std::vector<LLMMessage> list;
        for (int i = 1; i <= count; ++i) {
            char time[32];
            std::snprintf(time, sizeof time, "2026-03-05 09:%02d", i);
            list.push_back(user("u" + std::to_string(i), time));
            list.push_back(assistant("a" + std::to_string(i), time));
        }
        return list;
    }

    // Returns the first removal with that reason, or nullptr when apply archived nothing for it;
    // the pointer points into outcome, which must outlive it.
    static const ChatRetention::Removal* removal(const ChatRetention::Outcome& outcome, ChatArchiveReason reason) {
        for (const auto& r : outcome.removals)
            if (r.reason == reason) return &r;
        return nullptr;
    }
};

// The day is the calendar day of now in the local zone, and a round is judged only by its user
// message. At 00:05 a round asked at 23:59 the day before goes, answer included, while a round
// asked today keeps an answer stamped yesterday. Messages before the first user message are judged
// each by its own time, and system messages stay even inside a dropped round.
TEST_F(ChatRetentionTest, DayWindowKeepsOrDropsWholeRoundsByTheirUserMessage) {
    struct Case {
        const char* name;
        const char* now;
        std::vector<LLMMessage> messages;
        Labels kept;
    };
    const std::vector<Case> cases = {
        {"a round from 23:59 is gone at 00:05, with its answer from after midnight",
         "2026-03-05 00:05",
         {user("late", "2026-03-04 23:59"), assistant("answer", "2026-03-05 00:01"), user("early", "2026-03-05 00:02"),
          assistant("reply", "2026-03-05 00:03")},
         {"user:early", "assistant:reply"}},
        {"a round of today keeps an answer stamped yesterday",
         "2026-03-05 12:00",
         {user("today", "2026-03-05 08:00"), assistant("skewed", "2026-03-04 22:00")},
         {"user:today", "assistant:skewed"}},
        {"orphans are judged one by one; system messages always stay",
         "2026-03-05 12:00",
         {LLMMessage::system("prompt", at("2026-01-01 00:00")), assistant("old orphan", "2026-03-04 12:00"),
          assistant("new orphan", "2026-03-05 07:00"), user("q", "2026-03-04 20:00"),
          LLMMessage::system("inside", at("2026-03-01 00:00")), assistant("a", "2026-03-04 20:01")},
         {"system:prompt", "assistant:new orphan", "system:inside"}},
        {"a message from the future is young",
         "2026-03-05 12:00",
         {user("future", "2026-03-05 23:00")},
         {"user:future"}},
    };
    // Passing the case name makes a failing case say which one it was.
    for (const auto& c : cases) {
        EXPECT_EQ(labels(ChatRetention::messagesWithinSameDay(c.messages, at(c.now))), c.kept) << c.name;
    }
}

// A round dropped by the day window is archived once, under retentionTime, with its messages
// unchanged and in their original order, including the answer stamped after midnight.
TEST_F(ChatRetentionTest, MidnightRoundGoesToTheArchiveAsRetentionTime) {
    const std::vector<LLMMessage> messages = {user("late", "2026-03-04 23:59"),
                                              assistant("answer", "2026-03-05 00:01")};
    const auto outcome = ChatRetention::apply(messages, at("2026-03-05 00:05"));
    EXPECT_TRUE(outcome.kept.empty());
    ASSERT_EQ(outcome.removals.size(), 1u);
    EXPECT_EQ(outcome.removals[0].reason, ChatArchiveReason::retentionTime);
    EXPECT_EQ(outcome.removals[0].messages, messages);
}

// At 10:00 the day window keeps all 24 messages, so only the rounds window acts: ten rounds are 20
// messages, starting at u3. The short unpadded texts give the sanitiser nothing to change, hence a
// single removal.
TEST_F(ChatRetentionTest, TwelveRoundsKeepTheLastTenAndArchiveTheFirstTwo) {
    const auto messages = rounds(12);
    const auto outcome = ChatRetention::apply(messages, at("2026-03-05 10:00"));
    ASSERT_EQ(outcome.kept.size(), 20u);
    EXPECT_EQ(outcome.kept.front().content(), "u3");
    ASSERT_EQ(outcome.removals.size(), 1u);
    EXPECT_EQ(outcome.removals[0].reason, ChatArchiveReason::retentionRounds);
    EXPECT_EQ(labels(outcome.removals[0].messages), (Labels{"user:u1", "assistant:a1", "user:u2", "assistant:a2"}));
}

// threeRounds has two orphan answers at 08:00 and 08:01 before u1; withSystemLast ends with a
// system message after two rounds.
TEST_F(ChatRetentionTest, LastRoundsWindow) {
    const auto system = LLMMessage::system("prompt", at("2026-03-05 09:00"));
    auto threeRounds = rounds(3);
    threeRounds.insert(threeRounds.begin(), {assistant("o1", "2026-03-05 08:00"), assistant("o2", "2026-03-05 08:01")});
    auto withSystemLast = rounds(2);
    withSystemLast.push_back(system);

    struct Case {
        const char* name;
        std::vector<LLMMessage> messages;
        std::size_t count;
        Labels kept;
    };
    // Orphans before the first kept round drop out even when fewer rounds exist than the count,
    // yet with no user message at all everything stays. Count 0 keeps only system messages, and
    // count 1 keeps u2/a2, with the system message moved ahead of them.
    const std::vector<Case> cases = {
        {"orphans before fewer rounds than the count drop out",
         threeRounds,
         10,
         {"user:u1", "assistant:a1", "user:u2", "assistant:a2", "user:u3", "assistant:a3"}},
        {"without a user message every orphan stays",
         {assistant("o1", "2026-03-05 08:00"), system},
         10,
         {"system:prompt", "assistant:o1"}},
        {"count 0 keeps only the system messages", withSystemLast, 0, {"system:prompt"}},
        {"system messages move to the front", withSystemLast, 1, {"system:prompt", "user:u2", "assistant:a2"}},
    };
    for (const auto& c : cases) EXPECT_EQ(labels(ChatRetention::lastRounds(c.messages, c.count)), c.kept) << c.name;

    // The orphans are reported as dropped by the rounds window.
    const auto outcome = ChatRetention::apply(threeRounds, at("2026-03-05 10:00"));
    // At 10:00 the orphans are still within the day, so it is the rounds window that drops them
    // and their removal carries retentionRounds.
    ASSERT_EQ(outcome.removals.size(), 1u);
    EXPECT_EQ(outcome.removals[0].reason, ChatArchiveReason::retentionRounds);
    EXPECT_EQ(labels(outcome.removals[0].messages), (Labels{"assistant:o1", "assistant:o2"}));
}

// The last assistant text in the round is capped at 24000 characters and any other assistant text
// at 8000, then kTruncationMark is appended. The count is in characters: 30000 copies of a
// three-byte character become 24000 of them, not 24000 bytes.
TEST_F(ChatRetentionTest, AssistantTextsAreCappedByWhetherTheyAreTheFinalAnswer) {
    const auto longFinal = repeated("答", 30000);
    const auto longInterim = repeated("x", 9000);
    const std::vector<LLMMessage> messages = {
        user("q", "2026-03-05 09:00"),
        assistant(longInterim, "2026-03-05 09:01"),
        calling({"c1"}, "2026-03-05 09:02", longInterim, "thinking"),
        toolResult("c1", "search", "ok", "2026-03-05 09:03"),
        assistant(longFinal, "2026-03-05 09:04"),
    };
    const auto outcome = ChatRetention::apply(messages, at("2026-03-05 10:00"));
    ASSERT_EQ(outcome.kept.size(), 5u);
    const std::string mark(ChatRetention::kTruncationMark);
    // Both the plain interim answer and the tool-calling message's content lose 1000 of their 9000
    // characters.
    EXPECT_EQ(outcome.kept[1].content(), repeated("x", 8000) + mark);
    EXPECT_EQ(outcome.kept[2].content(), repeated("x", 8000) + mark);
    EXPECT_EQ(outcome.kept[2].reasoningContent(), "thinking");
    EXPECT_EQ(outcome.kept[2].toolCalls(), messages[2].toolCalls());
    EXPECT_EQ(outcome.kept[4].content(), repeated("答", 24000) + mark);

    // The sanitiser archives the originals of just the changed messages: the two interim texts and
    // the final one, not the user question or the short tool result.
    const auto* sanitized = removal(outcome, ChatArchiveReason::sanitizer);
    ASSERT_NE(sanitized, nullptr);
    EXPECT_EQ(sanitized->messages, (std::vector<LLMMessage>{messages[1], messages[2], messages[4]}));
}

// Trimming applies to user, tool and assistant texts, a leading ✅ with its spaces goes from a tool
// result, and messages left blank are dropped. A tool-calling message without content stays whole,
// and shows as "assistant:" only because labels turns an absent content into an empty string.
TEST_F(ChatRetentionTest, SanitisingTrimsDropsBlanksAndKeepsToolCallsWithoutContent) {
    const auto call = calling({"c1", "c2"}, "2026-03-05 09:01", std::nullopt, "why");
    const std::vector<LLMMessage> messages = {
        user("  padded question \n", "2026-03-05 09:00"),
        call,
        toolResult("c1", "search", "  ✅ found it  ", "2026-03-05 09:02"),
        toolResult("c2", "search", "plain", "2026-03-05 09:02"),
        assistant("   \n ", "2026-03-05 09:03"),
        assistant("\n  done  \n", "2026-03-05 09:04"),
        user("   ", "2026-03-05 09:05"),
    };
    const auto outcome = ChatRetention::apply(messages, at("2026-03-05 10:00"));
    EXPECT_EQ(labels(outcome.kept),
              (Labels{"user:padded question", "assistant:", "tool:found it", "tool:plain", "assistant:done"}));

    // Equal to a freshly built user message with the old timestamp, so only the content changed.
    EXPECT_EQ(outcome.kept[0], LLMMessage::user("padded question", messages[0].createdAt()));
    EXPECT_EQ(outcome.kept[1], call);  // absent content, calls and reasoning intact
    const auto& tool = outcome.kept[2];
    EXPECT_EQ(tool.toolCallId(), "c1");
    EXPECT_EQ(tool.name(), "search");
    // The tool result keeps its call id, tool name and arguments; only the content is rewritten.
    EXPECT_EQ(tool.toolArguments(), messages[2].toolArguments());
    EXPECT_EQ(outcome.kept[4], LLMMessage::assistant("done", messages[5].createdAt()));

    // Only the sanitiser acted, and it lists the originals of each message it changed or dropped:
    // items 0, 2, 4, 5 and 6, but not the untouched call or the already plain tool result.
    ASSERT_EQ(outcome.removals.size(), 1u);
    EXPECT_EQ(outcome.removals[0].reason, ChatArchiveReason::sanitizer);
    EXPECT_EQ(outcome.removals[0].messages,
              (std::vector<LLMMessage>{messages[0], messages[2], messages[4], messages[5], messages[6]}));
}

// A file-tool read whose text carries a Daily path and daily front matter is replaced by one
// sentence naming the path in backticks, followed by kDailyNote. Only that tool result is
// archived, under sanitizer.
TEST_F(ChatRetentionTest, ADailyNoteReadLeavesOnlyItsPath) {
    const std::string note =
        "✅ 读取 Daily/2026/03/2026-03-05.md\n---\ntitle: 今日\ntype: daily\n---\n## 任务\n- [ ] 写周报";
    const std::vector<LLMMessage> messages = {
        user("看看今天", "2026-03-05 09:00"),
        calling({"c1"}, "2026-03-05 09:00"),
        toolResult("c1", "icloud_file", note, "2026-03-05 09:01"),
        assistant("好的", "2026-03-05 09:02"),
    };
    const auto outcome = ChatRetention::apply(messages, at("2026-03-05 10:00"));
    ASSERT_EQ(outcome.kept.size(), 4u);
    EXPECT_EQ(outcome.kept[2].content(), "已读写 Daily：`Daily/2026/03/2026-03-05.md`。" + std::string(kDailyNote));
    ASSERT_EQ(outcome.removals.size(), 1u);
    EXPECT_EQ(outcome.removals[0].reason, ChatArchiveReason::sanitizer);
    EXPECT_EQ(outcome.removals[0].messages, std::vector<LLMMessage>{messages[2]});
}

TEST_F(ChatRetentionTest, CondensingToolResults) {
    const std::string note(kDailyNote);
    const std::string mark(ChatRetention::kTruncationMark);
    struct Case {
        std::string text;
        std::string tool;
        std::string condensed;
    };
    const std::vector<Case> cases = {
        {"# 2026-03-05 周四\n内容", "icloud_file", note},
        {"读 2026-03-05.md\n# 2026 计划\n## 任务", "icloud_file", "已读写 Daily：`2026-03-05.md`。" + note},
        {"type: daily", "search", "type: daily"},  // only reads of the file tool are daily notes
        {"Type: Daily", "icloud_file", "Type: Daily"},
        {"❌\t失败了 ", "", "失败了"},
        {repeated("好", 4000), "search", repeated("好", 4000)},
        {repeated("好", 4001), "search", repeated("好", 4000) + mark},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ChatRetention::condenseToolResult(c.text, c.tool), c.condensed) << c.text.substr(0, 40);
    }
}

// Lines are trimmed, runs of blank lines collapse to one paragraph break, and a leading ✅ goes
// with its spaces. With a limit of 4 the six-character "ab\n\ncd" is cut at the paragraph boundary
// after "ab", before the mark. A text of whitespace only yields an empty string.
TEST_F(ChatRetentionTest, CappingAssistantTextWorksOnParagraphs) {
    EXPECT_EQ(ChatRetention::capAssistantText("  第一段 \n\n\n\n  \n\n✅  已完成\n\n尾段\n第二行  ", 100),
              "第一段\n\n已完成\n\n尾段\n第二行");
    EXPECT_EQ(ChatRetention::capAssistantText("ab\n\ncd", 4), "ab\n\n" + std::string(ChatRetention::kTruncationMark));
    EXPECT_EQ(ChatRetention::capAssistantText(" \n\n ", 10), "");
}

// messagesRemoved lists the messages of before that have no match in after, compared by creation
// time, content and tool call ids. The 09:00:01 call differs by one second, a time at() parses
// with seconds because the string is longer than 16 characters.
TEST_F(ChatRetentionTest, IdentityComparesTimeContentAndToolCallIds) {
    const auto base = calling({"c1"}, "2026-03-05 09:00", "x");
    const std::vector<LLMMessage> before = {base, calling({"c2"}, "2026-03-05 09:00", "x"),
                                            calling({"c1"}, "2026-03-05 09:00:01", "x"),
                                            LLMMessage::assistant("", at("2026-03-05 09:00"))};
    const std::vector<LLMMessage> after = {
        base, LLMMessage(LLMMessage::Role::assistant, std::nullopt, std::nullopt, std::nullopt, std::nullopt,
                         std::nullopt, std::nullopt, at("2026-03-05 09:00"))};
    // An absent content equals the empty one; another call id or another second does not.
    EXPECT_EQ(ChatRetention::messagesRemoved(before, after), (std::vector<LLMMessage>{before[1], before[2]}));
}

// No workspace gives an empty key. A trailing slash, ".", a doubled slash and "x/.." all reduce to
// the same path, and a leading "~" expands to HOME, which the test requires to be set.
TEST_F(ChatRetentionTest, WorkspaceKeyIsTheStandardisedPath) {
    EXPECT_EQ(ChatRetention::workspaceKey(std::nullopt), "");
    for (const char* path : {"/home/u/Notes", "/home/u/Notes/", "/home/u/./Notes", "/home/u//x/../Notes"}) {
        EXPECT_EQ(ChatRetention::workspaceKey(std::filesystem::path(path)), "/home/u/Notes") << path;
    }
    const char* home = std::getenv("HOME");
    ASSERT_NE(home, nullptr);
    EXPECT_EQ(ChatRetention::workspaceKey(std::filesystem::path("~/Notes")),
              (std::filesystem::path(home) / "Notes").string());
}

}  // namespace
