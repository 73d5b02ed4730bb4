/*
 * Checks MessageEncoder, which turns LLMMessage histories into request bodies for several vendor
 * formats: a standard chat list, a thinking-tools list whose two flags decide tool names and
 * reasoning, an Ark input list, and Anthropic messages with a separate system text. Single-message
 * encoders build one item each, and the list builders combine them. The standard and thinking list
 * builders also merge system messages to the front, drop tool results whose call is missing, cut
 * long results and replace repeated file reads with a fixed notice. validateToolChainIntegrity
 * checks that each assistant call list is answered by exactly its results and that the
 * conversation starts with a user message.
 */
#include "corvane/runtime/MessageEncoder.h"
#include "tests/support/base/ManualClock.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace corvane;
using nlohmann::json;

namespace {

// A fixed message date; no encoder writes it into an item, so it never appears in the expected
// JSON.
const Date kThen{1000};
// The list builders take a clock, and a fixed one keeps these tests independent of real time.
const ManualClock kClock(Date{2000});
// The notice that takes the place of a file read result whose content repeats an earlier read, as
// both the standard and the thinking lists show below.
constexpr const char* kRepeated = "(与上文某次 file 读取内容相同，已省略)";

// The defaults give a call named file with arguments {"k":1}, which is the shape kCallA and the
// expected tool_use blocks are written for.
LLMToolCall encodedCall(const std::string& id, const std::string& name = "file",
                        const std::string& args = R"({"k":1})") {
    return LLMToolCall(id, "function", LLMToolCall::FunctionCall(name, args));
}

// A tool result with no arguments and no read path.
LLMMessage tool(const std::string& id, const std::string& content, const std::string& name = "file") {
    return LLMMessage::toolResult(id, name, content, std::nullopt, kThen);
}

// Builds a message through the full constructor so tests can set fields the factories leave alone,
// such as a user name or reasoning without calls; note that the constructor takes toolCallId
// before calls, while this helper takes calls first.
LLMMessage message(LLMMessage::Role role, std::optional<std::string> content,
                   std::optional<std::vector<LLMToolCall>> calls = std::nullopt,
                   std::optional<std::string> reasoning = std::nullopt,
                   std::optional<std::string> toolCallId = std::nullopt,
                   std::optional<std::string> name = std::nullopt) {
    return LLMMessage(role, std::move(content), std::move(toolCallId), std::move(calls), std::move(name), std::nullopt,
                      std::move(reasoning), kThen);
}

// A file read result whose arguments name the read operation and the path /w/a.md, with readPath
// set, so two reads with equal content let the later one be shortened.
LLMMessage read(const std::string& id, const std::string& content) {
    return LLMMessage::toolResult(id, "file", content, R"({"operation":"read","path":"/w/a.md"})", "/w/a.md", kThen);
}

// In the standard call shape the arguments stay a JSON-encoded string rather than a nested object.
const json kCallA = R"({"id":"a","type":"function","function":{"name":"file","arguments":"{\"k\":1}"}})"_json;

using Role = LLMMessage::Role;

}  // namespace

TEST(MessageEncoderTest, StandardChatMessages) {
    struct Case {
        LLMMessage message;
        json expected;
    };
    // Standard encoding: absent content is left out for a user message but written as "" for an
    // assistant with calls; reasoning is dropped; an empty call list is kept as []; tool results
    // carry tool_call_id and name; and a user name is passed on.
    const Case cases[] = {
        {LLMMessage::user("hi", kThen), R"({"role":"user","content":"hi"})"_json},
        {message(Role::user, std::nullopt), R"({"role":"user"})"_json},
        {message(Role::assistant, std::nullopt, std::vector{encodedCall("a")}, "why"),
         json{{"role", "assistant"}, {"content", ""}, {"tool_calls", {kCallA}}}},
        {message(Role::assistant, "text", std::vector<LLMToolCall>{}),
         R"({"role":"assistant","content":"text","tool_calls":[]})"_json},
        {message(Role::assistant, "answer", std::nullopt, "hidden reasoning"),
         R"({"role":"assistant","content":"answer"})"_json},
        {tool("a", "out"), R"({"role":"tool","content":"out","tool_call_id":"a","name":"file"})"_json},
        {message(Role::user, "u", std::nullopt, std::nullopt, std::nullopt, "alice"),
         R"({"role":"user","content":"u","name":"alice"})"_json},
    };
    for (const auto& c : cases) EXPECT_EQ(MessageEncoder::toAPIBodyItem(c.message), c.expected) << c.expected;
}

TEST(MessageEncoderTest, ThinkingCompatibleMessagesUnderBothFlags) {
    struct Case {
        LLMMessage message;
        bool includeName, requireReasoning;
        json expected;
    };
    // withCalls has neither content nor reasoning, and withCallsAndReasoning has both.
    const auto withCalls = message(Role::assistant, std::nullopt, std::vector{encodedCall("a")});
    const auto withCallsAndReasoning = message(Role::assistant, "c", std::vector{encodedCall("a")}, "r");
    // includeName controls the name on tool results only, since a user name is dropped under both
    // flags. requireReasoning adds reasoning_content "" to assistant calls that lack reasoning.
    // Reasoning that is present is sent with calls or without, and an absent content becomes "",
    // but an empty reasoning on a message whose call list is empty is left out.
    const Case cases[] = {
        {tool("a", "out"), true, false, R"({"role":"tool","content":"out","tool_call_id":"a","name":"file"})"_json},
        {tool("a", "out"), false, true, R"({"role":"tool","content":"out","tool_call_id":"a"})"_json},
        {message(Role::tool, std::nullopt), true, true, R"({"role":"tool","content":""})"_json},
        {withCalls, true, false, json{{"role", "assistant"}, {"content", ""}, {"tool_calls", {kCallA}}}},
        {withCalls, false, true,
         json{{"role", "assistant"}, {"content", ""}, {"reasoning_content", ""}, {"tool_calls", {kCallA}}}},
        {withCallsAndReasoning, true, false,
         json{{"role", "assistant"}, {"content", "c"}, {"reasoning_content", "r"}, {"tool_calls", {kCallA}}}},
        // An empty call list makes a plain message.
        {message(Role::assistant, "x", std::vector<LLMToolCall>{}, ""), false, true,
         R"({"role":"assistant","content":"x"})"_json},
        {message(Role::assistant, std::nullopt, std::nullopt, "r"), false, false,
         R"({"role":"assistant","content":"","reasoning_content":"r"})"_json},
        {message(Role::user, "u", std::nullopt, std::nullopt, std::nullopt, "alice"), true, true,
         R"({"role":"user","content":"u"})"_json},
        {LLMMessage::system("s", kThen), true, true, R"({"role":"system","content":"s"})"_json},
    };
    for (const auto& c : cases)
        EXPECT_EQ(MessageEncoder::toThinkingCompatibleAPIBodyItem(c.message, c.includeName, c.requireReasoning),
                  c.expected)
            << c.expected;
    // toDeepSeekAPIBodyItem matches the thinking-compatible encoder with includeName true and
    // requireReasoning false.
    EXPECT_EQ(MessageEncoder::toDeepSeekAPIBodyItem(tool("a", "out")),
              MessageEncoder::toThinkingCompatibleAPIBodyItem(tool("a", "out"), true, false));
}

TEST(MessageEncoderTest, ArkInputItems) {
    struct Case {
        LLMMessage message;
        std::optional<json> expected;
    };
    // Ark items: a tool result becomes function_call_output, with absent content sent as "", and a
    // tool result with an empty call id gives no item. A text message becomes a single input_text
    // part. An assistant's calls and reasoning are not part of its item, and a message without
    // text gives no item.
    const Case cases[] = {
        {tool("a", "out"), R"({"type":"function_call_output","call_id":"a","output":"out"})"_json},
        {message(Role::tool, std::nullopt, std::nullopt, std::nullopt, "a"),
         R"({"type":"function_call_output","call_id":"a","output":""})"_json},
        {message(Role::tool, "out", std::nullopt, std::nullopt, ""), std::nullopt},
        {LLMMessage::system("s", kThen),
         R"({"type":"message","role":"system","content":[{"type":"input_text","text":"s"}]})"_json},
        {message(Role::assistant, "c", std::vector{encodedCall("a")}, "r"),
         R"({"type":"message","role":"assistant","content":[{"type":"input_text","text":"c"}]})"_json},
        {message(Role::assistant, std::nullopt, std::vector{encodedCall("a")}), std::nullopt},
        {LLMMessage::user("", kThen), std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(MessageEncoder::toArkInputItem(c.message), c.expected);
}

TEST(MessageEncoderTest, AnthropicMessageItemsAndToolUseBlocks) {
    struct Case {
        LLMMessage message;
        std::optional<json> expected;
    };
    // The input of a tool_use block is the argument text parsed into an object, so {"k":1} becomes
    // a nested object here.
    const json toolUseA = R"({"type":"tool_use","id":"a","name":"file","input":{"k":1}})"_json;
    // Anthropic items: system messages and empty or absent text give no item. Assistant text
    // becomes a text block followed by one tool_use block per call, with no text block when the
    // text is empty. A tool result becomes a user message holding a tool_result block, and a tool
    // message without a call id gives no item.
    const Case cases[] = {
        {LLMMessage::system("s", kThen), std::nullopt},
        {LLMMessage::user("hi", kThen), R"({"role":"user","content":"hi"})"_json},
        {LLMMessage::user("", kThen), std::nullopt},
        // The vendor rejects an empty text block, so an empty final answer leaves no message.
        {message(Role::assistant, "", std::nullopt), std::nullopt},
        {message(Role::assistant, "done", std::nullopt),
         R"({"role":"assistant","content":[{"type":"text","text":"done"}]})"_json},
        {message(Role::assistant, std::nullopt, std::nullopt), std::nullopt},
        {message(Role::assistant, "let me look", std::vector{encodedCall("a")}),
         json{{"role", "assistant"}, {"content", {{{"type", "text"}, {"text", "let me look"}}, toolUseA}}}},
        {message(Role::assistant, "", std::vector{encodedCall("a")}),
         json{{"role", "assistant"}, {"content", {toolUseA}}}},
        {tool("a", "out"),
         R"({"role":"user","content":[{"type":"tool_result","tool_use_id":"a","content":"out"}]})"_json},
        {message(Role::tool, "out"), std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(MessageEncoder::toAnthropicMessageItem(c.message), c.expected);

    // Arguments nested beyond the bound were refused when the call ran; they are sent as no input.
    const std::string deep = R"({"a":)" + std::string(80'000, '[') + std::string(80'000, ']') + "}";
    // Each of these argument texts falls back to an empty input object instead of throwing; substr
    // keeps the failure message to the first 20 characters of the huge text.
    for (const std::string args : {"", "[1]", "not json", "\"text\"", deep.c_str()})
        EXPECT_EQ(MessageEncoder::toAnthropicToolUseBlock(encodedCall("b", "x", args)),
                  (json{{"type", "tool_use"}, {"id", "b"}, {"name", "x"}, {"input", json::object()}}))
            << args.substr(0, 20);
}

TEST(MessageEncoderTest, ChatListsMergeSystemMessagesFirstAndDropOrphans) {
    // The history holds two system messages, one call "a" that is answered, and an orphan result
    // "gone" whose id no assistant call lists.
    const std::vector<LLMMessage> history = {
        LLMMessage::system("rules", kThen),
        LLMMessage::user("u", kThen),
        LLMMessage::system("more", kThen),
        message(Role::assistant, std::nullopt, std::vector{encodedCall("a")}),
        tool("a", "answer"),
        tool("gone", "its call was dropped from the history"),
        LLMMessage::assistant("done", kThen),
    };
    // Standard list: the system texts are joined with a blank line into one first message, the
    // orphan is dropped, and the rest keep their order.
    const auto standard = MessageEncoder::buildRequestBodyMessages(history, kClock);
    EXPECT_EQ(standard, (json{R"({"role":"system","content":"rules\n\nmore"})"_json,
                              R"({"role":"user","content":"u"})"_json,
                              {{"role", "assistant"}, {"content", ""}, {"tool_calls", {kCallA}}},
                              R"({"role":"tool","content":"answer","tool_call_id":"a","name":"file"})"_json,
                              R"({"role":"assistant","content":"done"})"_json}));

    // The GLM list matches the thinking encoding under includeName false and requireReasoning
    // true: the tool result loses its name, and the assistant call gains an empty
    // reasoning_content.
    const auto thinking = MessageEncoder::buildRequestBodyMessagesForGLM(history, kClock);
    EXPECT_EQ(thinking,
              (json{R"({"role":"system","content":"rules\n\nmore"})"_json,
                    R"({"role":"user","content":"u"})"_json,
                    {{"role", "assistant"}, {"content", ""}, {"reasoning_content", ""}, {"tool_calls", {kCallA}}},
                    R"({"role":"tool","content":"answer","tool_call_id":"a"})"_json,
                    R"({"role":"assistant","content":"done"})"_json}));
    // The DeepSeek list is the thinking-tools list with includeName true and requireReasoning
    // false.
    EXPECT_EQ(MessageEncoder::buildRequestBodyMessagesForDeepSeek(history, kClock),
              MessageEncoder::buildRequestBodyMessagesForThinkingTools(history, true, false, kClock));

    // The orphan still goes to the vendors whose encoders do not prune.
    const auto ark = MessageEncoder::buildRequestBodyInputForArk(history, kClock);
    // Seven items: the assistant without text gives no message item, but its single call becomes a
    // function_call, and the orphan output stays.
    ASSERT_EQ(ark.size(), 7u);
    EXPECT_EQ(ark[0]["role"], "system");
    EXPECT_EQ(ark[2]["content"][0]["text"], "more");  // system messages stay where they were
    EXPECT_EQ(ark[3], R"({"type":"function_call","call_id":"a","name":"file","arguments":"{\"k\":1}"})"_json);
    EXPECT_EQ(
        ark[5],
        R"({"type":"function_call_output","call_id":"gone","output":"its call was dropped from the history"})"_json);

    // For Anthropic the system texts move into a separate field, and the messages are user,
    // assistant tool_use, one user message holding both tool_results, and the final answer, four
    // in all.
    const auto anthropic = MessageEncoder::buildAnthropicMessagesAndSystem(history, kClock);
    EXPECT_EQ(anthropic.system, "rules\n\nmore");
    ASSERT_EQ(anthropic.messages.size(), 4u);
    EXPECT_EQ(anthropic.messages[2]["content"].size(), 2u);  // both results in one user message
    EXPECT_EQ(anthropic.messages[2]["content"][1]["tool_use_id"], "gone");

    // An empty history gives an empty array, and with no system messages the Anthropic system text
    // is absent rather than empty.
    EXPECT_EQ(MessageEncoder::buildRequestBodyMessages({}, kClock), json::array());
    EXPECT_FALSE(MessageEncoder::buildAnthropicMessagesAndSystem({LLMMessage::user("u", kThen)}, kClock).system);
}

TEST(MessageEncoderTest, ThinkingListsCutLongResultsAndShortenRepeatedReads) {
    // 6001 characters is one over the 6000-character limit the thinking list applies, and the
    // 6000-character 'z' result shows that a result exactly at the limit is kept whole.
    const std::string big(6001, 'x');
    const std::vector<LLMMessage> history = {
        LLMMessage::user("u", kThen),
        message(Role::assistant, std::nullopt, std::vector{encodedCall("1"), encodedCall("2"), encodedCall("3")}),
        read("1", big),
        read("2", big),
        tool("3", std::string(6000, 'z')),
    };
    const auto list = MessageEncoder::buildRequestBodyMessagesForThinkingTools(history, true, false, kClock);
    ASSERT_EQ(list.size(), 5u);
    // The cut result keeps the first 6000 characters and appends a note with the original length,
    // 6001.
    EXPECT_EQ(list[2]["content"], std::string(6000, 'x') + "\n\n[内容已截断，共 6001 字符]");
    // The second read repeats the first read's content, so it is replaced by kRepeated rather than
    // cut again.
    EXPECT_EQ(list[3]["content"], kRepeated);
    EXPECT_EQ(list[4]["content"], std::string(6000, 'z'));

    // The standard list never cuts.
    const auto standard = MessageEncoder::buildRequestBodyMessages(history, kClock);
    // The standard list keeps the full 6001 characters but still shortens the repeated read.
    EXPECT_EQ(standard[2]["content"], big);
    EXPECT_EQ(standard[3]["content"], kRepeated);
}

TEST(MessageEncoderTest, ArkListSendsEachCallBeforeItsOutput) {
    // For Ark, each call of an assistant becomes a function_call right after its text item, and
    // the outputs follow in history order; the assistant's reasoning is not sent.
    const std::vector<LLMMessage> history = {
        LLMMessage::user("u", kThen),
        message(Role::assistant, "let me look",
                std::vector{encodedCall("call_1", "search", R"({"q":"周报"})"), encodedCall("call_2")},
                "thinking is not sent"),
        tool("call_1", "found"),
        tool("call_2", "read"),
        LLMMessage::assistant("", kThen),  // an empty answer gives no item
    };
    EXPECT_EQ(MessageEncoder::buildRequestBodyInputForArk(history, kClock), R"([
        {"type":"message","role":"user","content":[{"type":"input_text","text":"u"}]},
        {"type":"message","role":"assistant","content":[{"type":"input_text","text":"let me look"}]},
        {"type":"function_call","call_id":"call_1","name":"search","arguments":"{\"q\":\"周报\"}"},
        {"type":"function_call","call_id":"call_2","name":"file","arguments":"{\"k\":1}"},
        {"type":"function_call_output","call_id":"call_1","output":"found"},
        {"type":"function_call_output","call_id":"call_2","output":"read"}
    ])"_json);
}

TEST(MessageEncoderTest, AnthropicListGroupsConsecutiveToolResults) {
    // The tool message without a call id is skipped without breaking the group, so results a and b
    // share one user message; the second turn's result c forms its own group.
    const std::vector<LLMMessage> history = {
        LLMMessage::user("u", kThen),
        message(Role::assistant, "", std::vector{encodedCall("a"), encodedCall("b")}),
        tool("a", "A"),
        message(Role::tool, "no id"),
        tool("b", "B"),
        LLMMessage::user("", kThen),  // flushes the results, then is left out itself
        message(Role::assistant, std::nullopt, std::vector{encodedCall("c")}),
        tool("c", "C"),
        LLMMessage::assistant("", kThen),  // an empty final answer is left out
    };
    const auto result = MessageEncoder::buildAnthropicMessagesAndSystem(history, kClock);
    EXPECT_FALSE(result.system);
    EXPECT_EQ(result.messages,
              (json{R"({"role":"user","content":"u"})"_json,
                    {{"role", "assistant"},
                     {"content",
                      {R"({"type":"tool_use","id":"a","name":"file","input":{"k":1}})"_json,
                       R"({"type":"tool_use","id":"b","name":"file","input":{"k":1}})"_json}}},
                    R"({"role":"user","content":[{"type":"tool_result","tool_use_id":"a","content":"A"},
                                                 {"type":"tool_result","tool_use_id":"b","content":"B"}]})"_json,
                    {{"role", "assistant"},
                     {"content", {R"({"type":"tool_use","id":"c","name":"file","input":{"k":1}})"_json}}},
                    R"({"role":"user","content":[{"type":"tool_result","tool_use_id":"c","content":"C"}]})"_json}));
}

TEST(MessageEncoderTest, ToolChainIntegrityReportsTheFirstProblem) {
    const auto user = LLMMessage::user("u", kThen);
    const auto callsAB = message(Role::assistant, std::nullopt, std::vector{encodedCall("a"), encodedCall("b")});
    struct Case {
        std::vector<LLMMessage> history;
        std::optional<std::string> expected;
    };
    // An empty history and a system-only history are valid, and results may answer calls in any
    // order. A missing or extra result is reported with the expected ids and the ids actually
    // seen, in order. A result before the first assistant, like z, is not counted toward that
    // assistant's calls.
    const Case cases[] = {
        {{}, std::nullopt},
        {{LLMMessage::system("s", kThen), user, callsAB, tool("b", ""), tool("a", ""),
          LLMMessage::assistant("x", kThen)},
         std::nullopt},
        {{user, callsAB, tool("a", "")}, R"(assistant tool_calls 与 tool 结果不匹配 expected=["a", "b"] got=["a"])"},
        {{user, callsAB}, R"(assistant tool_calls 与 tool 结果不匹配 expected=["a", "b"] got=[])"},
        {{user, callsAB, tool("a", ""), tool("b", ""), tool("c", "")},
         R"(assistant tool_calls 与 tool 结果不匹配 expected=["a", "b"] got=["a", "b", "c"])"},
        {{LLMMessage::system("s", kThen), LLMMessage::assistant("x", kThen), user},
         "非 system 消息须以 user 开头，实际首条=assistant"},
        // A mismatch is reported before a wrong first message.
        {{tool("z", ""), callsAB, tool("a", "")},
         R"(assistant tool_calls 与 tool 结果不匹配 expected=["a", "b"] got=["a"])"},
        {{LLMMessage::system("only", kThen)}, std::nullopt},
    };
    // Each case expects either nullopt for a valid chain or the exact text of the first problem
    // found.
    for (const auto& c : cases) EXPECT_EQ(MessageEncoder::validateToolChainIntegrity(c.history), c.expected);
}
