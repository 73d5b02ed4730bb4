#include "corvane/runtime/MessageHistoryCleanup.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/base/ManualClock.h"

using namespace corvane;

namespace {

constexpr const char* kRepeatedReadNote = "(与上文某次 file 读取内容相同，已省略)";
const Date kCleanupTime{1000};
const Date kNow{2000};

std::string readArgs(const std::string& path) { return R"({"operation":"read","path":")" + path + R"("})"; }

// A result of a call that its tool says read `path` (Tool::readPath).
LLMMessage read(const std::string& id, const std::string& path, const std::string& content,
                const std::string& tool = "file") {
    return LLMMessage::toolResult(id, tool, content, readArgs(path), path, kCleanupTime);
}

LLMToolCall readCall(const std::string& id, const std::string& name = "file") {
    return LLMToolCall(id, "function", LLMToolCall::FunctionCall(name, "{}"));
}

std::vector<std::string> contents(const std::vector<LLMMessage>& messages) {
    std::vector<std::string> out;
    for (const auto& m : messages) out.push_back(m.content().value_or("<absent>"));
    return out;
}

std::string repeat(const std::string& unit, std::size_t times) {
    std::string out;
    for (std::size_t i = 0; i < times; ++i) out += unit;
    return out;
}

}  // namespace

TEST(MessageHistoryCleanupTest, RepeatedReadIsShortenedOnlyWhenItsContentIsUnchanged) {
    const ManualClock clock(kNow);
    struct Case {
        const char* name;
        std::vector<LLMMessage> history;
        std::vector<std::string> expected;
    };
    const Case cases[] = {
        {"same text under three spellings of one path",
         {read("1", "/w/a.md", "A"), read("2", "/w/./a.md", "A"), read("3", "/w//x/../a.md/", "A")},
         {"A", kRepeatedReadNote, kRepeatedReadNote}},
        // The agent wrote the file between the reads: the model must see the new text.
        {"changed text is kept and becomes the remembered one",
         {read("1", "/w/a.md", "v1"), read("2", "/w/./a.md", "v2"), read("3", "/w/a.md", "v3"),
          read("4", "/w/a.md", "v3"), read("5", "/w/a.md", "v1")},
         {"v1", "v2", "v3", kRepeatedReadNote, "v1"}},
        {"the planner's workspace tool counts as a reader too",
         {read("1", "Daily/x.md", "A", "icloud_file"), read("2", "Daily/x.md", "A", "file")},
         {"A", kRepeatedReadNote}},
        {"different paths are different files; relative .. is kept",
         {read("1", "/w/a.md", "A"), read("2", "/w/b.md", "A"), read("3", "x/../a.md", "A"), read("4", "a.md", "A")},
         {"A", "A", "A", "A"}},
        {"arguments that are not JSON make an ordinary message that is not remembered",
         {LLMMessage::toolResult("1", "file", "A", "{operation:read", kCleanupTime), read("2", "/w/a.md", "A"),
          LLMMessage::toolResult("3", "file", "A", "not json", kCleanupTime)},
         {"A", "A", "A"}},
        // Which calls read a file is for each tool to say; results without a read path stay.
        {"other operations, tools and malformed reads stay unchanged",
         {read("1", "/w/a.md", "A"),
          LLMMessage::toolResult("2", "file", "A", R"({"operation":"write","path":"/w/a.md"})", kCleanupTime),
          LLMMessage::toolResult("3", "file", "A", R"({"operation":"Read","path":"/w/a.md"})", kCleanupTime),
          LLMMessage::toolResult("4", "file", "A", R"({"operation":"read","path":""})", kCleanupTime),
          LLMMessage::toolResult("5", "file", "A", R"({"operation":"read","path":7})", kCleanupTime),
          LLMMessage::toolResult("6", "file", "A", R"(["read","/w/a.md"])", kCleanupTime),
          LLMMessage::toolResult("7", "file", "A", "", kCleanupTime),
          LLMMessage::toolResult("8", "search", "A", readArgs("/w/a.md"), kCleanupTime),
          LLMMessage::user("A", kCleanupTime)},
         {"A", "A", "A", "A", "A", "A", "A", "A", "A"}},
    };
    for (const auto& c : cases) {
        const auto result = MessageHistoryCleanup::deduplicateFileReadContents(c.history, clock);
        EXPECT_EQ(contents(result), c.expected) << c.name;
        for (std::size_t i = 0; i < result.size(); ++i)
            if (result[i].content() != c.history[i].content()) {
                // The shortened message keeps its call's identity and gets the current time.
                EXPECT_EQ(result[i].role(), LLMMessage::Role::tool);
                EXPECT_EQ(result[i].toolCallId(), c.history[i].toolCallId());
                EXPECT_EQ(result[i].name(), c.history[i].name());
                EXPECT_EQ(result[i].toolArguments(), c.history[i].toolArguments());
                EXPECT_FALSE(result[i].toolCalls());
                EXPECT_FALSE(result[i].reasoningContent());
                EXPECT_EQ(result[i].createdAt(), kNow);
            } else {
                EXPECT_EQ(result[i], c.history[i]) << c.name << " #" << i;
            }
    }
}

TEST(MessageHistoryCleanupTest, ContentCacheHoldsTheEarliestReadOfEachPath) {
    const auto cache = MessageHistoryCleanup::fileReadContentCache(
        {read("1", "/w/a.md", "first"), read("2", "/w/./a.md", "second"), read("3", "notes/b.md/", "B"),
         LLMMessage::toolResult("4", "file", "W", R"({"operation":"write","path":"/w/c.md"})", kCleanupTime)});
    EXPECT_EQ(cache, (std::map<std::string, std::string>{{"/w/a.md", "first"}, {"notes/b.md", "B"}}));
}

TEST(MessageHistoryCleanupTest, ToolResultsLongerThanTheLimitAreCutWithTheirFullLength) {
    const ManualClock clock(kNow);
    const std::string cjk6001 = repeat("字", 6001);
    const std::string emoji = "👨‍👩‍👧";  // one character of many code points
    const std::vector<LLMMessage> history = {
        LLMMessage::toolResult("1", "file", std::string(6001, 'x'), std::nullopt, kCleanupTime),
        LLMMessage::toolResult("2", "file", std::string(6000, 'x'), std::nullopt, kCleanupTime),
        LLMMessage::toolResult("3", "file", cjk6001, readArgs("/a"), kCleanupTime),
        LLMMessage::toolResult("4", "file", repeat(emoji, 6000), std::nullopt, kCleanupTime),
        LLMMessage::user(std::string(7000, 'u'), kCleanupTime),
        LLMMessage(LLMMessage::Role::tool, std::nullopt, "6", std::nullopt, "file", std::nullopt, std::nullopt,
                   kCleanupTime),
    };
    const auto result = MessageHistoryCleanup::compactToolResultsForAPI(history, 6000, clock);
    ASSERT_EQ(result.size(), history.size());
    EXPECT_EQ(result[0].content(), std::string(6000, 'x') + "\n\n[内容已截断，共 6001 字符]");
    EXPECT_EQ(result[1], history[1]);
    EXPECT_EQ(result[2].content(), repeat("字", 6000) + "\n\n[内容已截断，共 6001 字符]");
    EXPECT_EQ(result[2].toolArguments(), readArgs("/a"));
    EXPECT_EQ(result[2].toolCallId(), "3");
    EXPECT_EQ(result[2].createdAt(), kNow);
    EXPECT_EQ(result[3], history[3]);
    EXPECT_EQ(result[4], history[4]);
    EXPECT_EQ(result[5], history[5]);

    const auto none = MessageHistoryCleanup::compactToolResultsForAPI({history[1]}, 0, clock);
    ASSERT_EQ(none.size(), 1u);
    EXPECT_EQ(none[0].content(), "\n\n[内容已截断，共 6000 字符]");
}

TEST(MessageHistoryCleanupTest, OrphanToolResultsAndSystemMessagesArePruned) {
    const auto assistant = LLMMessage::assistantWithToolCalls({readCall("a"), readCall("b")}, kCleanupTime);
    const std::vector<LLMMessage> history = {
        LLMMessage::system("s", kCleanupTime),
        LLMMessage::toolResult("z", "file", "orphan before any call", std::nullopt, kCleanupTime),
        LLMMessage::user("u", kCleanupTime),
        assistant,
        LLMMessage::toolResult("b", "file", "answers b", std::nullopt, kCleanupTime),
        LLMMessage::toolResult("x", "file", "answers nothing", std::nullopt, kCleanupTime),
        LLMMessage(LLMMessage::Role::tool, "no id", std::nullopt, std::nullopt, "file", std::nullopt, std::nullopt,
                   kCleanupTime),
        LLMMessage::system("middle", kCleanupTime),
        LLMMessage::toolResult("a", "file", "too late: not directly after the call", std::nullopt, kCleanupTime),
        LLMMessage::assistantWithToolCalls({}, std::string("empty list"), std::nullopt, kCleanupTime),
        LLMMessage::toolResult("a", "file", "after an empty call list", std::nullopt, kCleanupTime),
        LLMMessage::assistant("done", kCleanupTime),
    };
    EXPECT_EQ(contents(MessageHistoryCleanup::pruneOrphanToolMessages(history)),
              (std::vector<std::string>{"u", "<absent>", "answers b", "empty list", "done"}));
    EXPECT_TRUE(MessageHistoryCleanup::pruneOrphanToolMessages({}).empty());
}
