/*
 * Checks LLMMessage: its factories, equality, JSON encoding and decoding, role text conversion and
 * role hashing. Messages are built with the fixed instant kAt, because equality includes createdAt
 * exactly. The JSON cases pin down which keys are written, with absent optionals left out and
 * empty ones kept. They also cover how decoding treats nulls, missing dates and wrong types, and
 * show that a caller can supply its own DateCoding for createdAt.
 */
#include "corvane/runtime/LLMMessage.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <unordered_set>

#include "corvane/base/Clock.h"
#include "tests/support/base/ManualClock.h"

using namespace corvane;
using nlohmann::json;

namespace {

// A fractional seconds value, so the round trips below only pass if the default date coding keeps
// sub-second precision.
const Date kAt{700000000.5};

// Builds a function-type call to a fixed tool name; between tests only the id and the argument
// text change.
LLMToolCall messageCall(const std::string& id, const std::string& args = "{}") {
    return LLMToolCall(id, "function", LLMToolCall::FunctionCall("icloud_file", args));
}

// Collects keys in nlohmann::json iteration order, which is sorted for its default object type, so
// the expected key lists are alphabetical.
std::vector<std::string> keys(const json& object) {
    std::vector<std::string> out;
    for (const auto& [key, value] : object.items()) out.push_back(key);
    return out;
}

}  // namespace

TEST(LLMMessageTest, FactoriesSetOnlyTheirFields) {
    // The expected value shows which constructor slots toolResult fills (call id, name, content,
    // arguments, date) and that every other field stays empty.
    auto tool = LLMMessage::toolResult("call_1", "search", "结果", std::string(R"({"q":"x"})"), kAt);
    EXPECT_EQ(tool, LLMMessage(LLMMessage::Role::tool, "结果", "call_1", std::nullopt, "search",
                               std::string(R"({"q":"x"})"), std::nullopt, kAt));
    // With only calls and a date, content stays absent, not empty.
    auto onlyCalls = LLMMessage::assistantWithToolCalls({messageCall("a")}, kAt);
    EXPECT_FALSE(onlyCalls.content());
    ASSERT_TRUE(onlyCalls.toolCalls());
    EXPECT_EQ(onlyCalls.toolCalls()->size(), 1u);
    auto full = LLMMessage::assistantWithToolCalls({}, std::string("text"), std::string("thought"), kAt);
    EXPECT_EQ(full.content(), "text");
    EXPECT_EQ(full.reasoningContent(), "thought");
    EXPECT_EQ(LLMMessage::system("s", kAt).role(), LLMMessage::Role::system);
    EXPECT_EQ(LLMMessage::assistant("a", kAt).role(), LLMMessage::Role::assistant);
}

TEST(LLMMessageTest, AbsentAndEmptyDifferInEqualityAndJson) {
    // An empty call list is a present but empty optional; it differs from an absent one in
    // equality and is written as "toolCalls": [], while the absent one omits the key.
    auto empty = LLMMessage::assistantWithToolCalls({}, kAt);
    auto none = LLMMessage(LLMMessage::Role::assistant, std::nullopt, std::nullopt, std::nullopt, std::nullopt,
                           std::nullopt, std::nullopt, kAt);
    ASSERT_TRUE(empty.toolCalls());
    EXPECT_TRUE(empty.toolCalls()->empty());
    EXPECT_NE(empty, none);
    EXPECT_EQ(empty.toJson()["toolCalls"], json::array());
    EXPECT_FALSE(none.toJson().contains("toolCalls"));
    // A user message writes only content, createdAt and role, and an empty content string is still
    // written rather than dropped.
    EXPECT_EQ(keys(LLMMessage::user("hi", kAt).toJson()), (std::vector<std::string>{"content", "createdAt", "role"}));
    EXPECT_EQ(LLMMessage::user("", kAt).toJson()["content"], "");
}

TEST(LLMMessageTest, EqualityComparesEveryFieldAndTheExactInstant) {
    // The clock moves 1 ms, which is enough to make two otherwise identical messages unequal.
    ManualClock clock(kAt);
    auto first = LLMMessage::user("same", clock.now());
    clock.advance(0.001);
    EXPECT_NE(first, LLMMessage::user("same", clock.now()));
    EXPECT_EQ(first, LLMMessage::user("same", kAt));
    EXPECT_NE(LLMMessage::assistantWithToolCalls({messageCall("a")}, kAt),
              LLMMessage::assistantWithToolCalls({messageCall("b")}, kAt));
    // Arguments are compared as raw text, so "{}" and "{ }" count as different calls.
    EXPECT_NE(LLMMessage::assistantWithToolCalls({messageCall("a", "{}")}, kAt),
              LLMMessage::assistantWithToolCalls({messageCall("a", "{ }")}, kAt));
}

TEST(LLMMessageTest, JsonRoundTripKeepsEveryField) {
    const LLMMessage messages[] = {
        LLMMessage::system("系统", kAt),
        LLMMessage::user("", Date::distantPast()),
        LLMMessage::assistantWithToolCalls({messageCall("a", R"({"path":"x.md"})"), messageCall("b")}, std::string(""),
                                           std::string("想一想"), kAt),
        LLMMessage::assistantWithToolCalls({}, kAt),
        LLMMessage::toolResult("a", "icloud_file", "内容", std::nullopt, kAt),
        LLMMessage::toolResult("b", "file", "内容", std::string(R"({"operation":"read"})"), "Daily/a.md", kAt),
    };
    for (const auto& m : messages) {
        auto encoded = m.toJson();
        EXPECT_EQ(LLMMessage::fromJson(encoded), m) << encoded.dump();
        // The second check goes through dump and parse, proving that the text form round trips and
        // not only the in-memory json.
        EXPECT_EQ(LLMMessage::fromJson(json::parse(encoded.dump())), m);
    }
    EXPECT_EQ(
        messages[2].toJson()["toolCalls"][0],
        json::parse(
            R"({"id":"a","type":"function","function":{"name":"icloud_file","arguments":"{\"path\":\"x.md\"}"}})"));
    EXPECT_EQ(messages[5].toJson()["readPath"], "Daily/a.md");
    EXPECT_FALSE(messages[4].toJson().contains("readPath"));
    // readPath takes part in equality, so the same tool result with and without it differs.
    EXPECT_NE(messages[5], LLMMessage::toolResult("b", "file", "内容", std::string(R"({"operation":"read"})"), kAt));
}

TEST(LLMMessageTest, ReadingFollowsTheFieldRules) {
    auto read = [](const char* text) { return LLMMessage::fromJson(json::parse(text)); };
    // A missing or null createdAt decodes to Date::distantPast() rather than failing.
    auto noDate = read(R"({"role":"user","content":"hi"})");
    EXPECT_EQ(noDate.createdAt(), Date::distantPast());
    EXPECT_EQ(read(R"({"role":"user","createdAt":null})").createdAt(), Date::distantPast());
    // Explicit nulls for optional fields decode as absent, an unknown key such as extra is
    // ignored, and a numeric createdAt of 5 decodes to Date{5}.
    auto nulls = read(R"({"role":"tool","content":null,"toolCalls":null,"name":null,"extra":1,"createdAt":5})");
    EXPECT_FALSE(nulls.content());
    EXPECT_FALSE(nulls.toolCalls());
    EXPECT_EQ(nulls.createdAt(), Date{5});

    // Each text is valid JSON that breaks a field rule: role must be an exact known string,
    // content and createdAt must have the right type, toolCalls must be an array of complete calls
    // with string arguments, and the top level must be an object.
    const char* broken[] = {
        R"({"role":"User"})",
        R"({"role":"developer"})",
        R"({"content":"no role"})",
        R"({"role":null})",
        R"({"role":1})",
        R"({"role":"user","content":5})",
        R"({"role":"user","createdAt":"2024-01-01"})",
        R"({"role":"user","createdAt":true})",
        R"({"role":"assistant","toolCalls":{}})",
        R"({"role":"assistant","toolCalls":[{"id":"a","type":"function"}]})",
        R"({"role":"assistant","toolCalls":[{"id":"a","type":"function","function":{"name":"n","arguments":{}}}]})",
        R"(["role","user"])",
        R"("user")",
    };
    for (const char* text : broken) EXPECT_THROW(read(text), json::exception) << text;
    // Parsing with exceptions off yields a discarded value instead of an object, so truncated text
    // is rejected by the parser before any field rule applies.
    EXPECT_FALSE(json::parse("{\"role\":", nullptr, false).is_object());  // malformed text is caught by the parser
}

TEST(LLMMessageTest, CallersMaySupplyTheirOwnDateCoding) {
    // The custom coding writes createdAt as whole Unix seconds and reads it back as a double.
    DateCoding unix{[](json& out, Date d) { out = static_cast<long long>(d.unixSeconds()); },
                    [](const json& v) { return Date::fromUnixSeconds(v.get<double>()); }};
    auto m = LLMMessage::user("x", Date::fromUnixSeconds(1700000000));
    EXPECT_EQ(m.toJson(unix)["createdAt"], 1700000000);
    EXPECT_EQ(LLMMessage::fromJson(m.toJson(unix), unix), m);
    // The distantPast fallback for a missing createdAt holds under a custom coding as well.
    EXPECT_EQ(LLMMessage::fromJson(json::parse(R"({"role":"user"})"), unix).createdAt(), Date::distantPast());
}

TEST(LLMMessageTest, RolesConvertExactlyAndHashAsText) {
    EXPECT_EQ(LLMMessage::roleFromText("assistant"), LLMMessage::Role::assistant);
    EXPECT_FALSE(LLMMessage::roleFromText("Assistant"));
    EXPECT_FALSE(LLMMessage::roleFromText(""));
    EXPECT_EQ(LLMMessage::roleText(LLMMessage::Role::tool), "tool");
    // A role hashes exactly as its text does, so the two duplicates in the set collapse to one
    // entry.
    EXPECT_EQ(std::hash<LLMMessage::Role>{}(LLMMessage::Role::user), std::hash<std::string_view>{}("user"));
    std::unordered_set<LLMMessage::Role> roles{LLMMessage::Role::user, LLMMessage::Role::user};
    EXPECT_EQ(roles.size(), 1u);
}

TEST(LLMMessageTest, InvalidUtf8ContentNeverCrashes) {
    // Content holds arbitrary bytes, and invalid UTF-8 is kept as given.
    auto m = LLMMessage::user("bad \xff byte", kAt);
    EXPECT_EQ(m.content(), "bad \xff byte");
    EXPECT_THROW(m.toJson().dump(), json::type_error);  // the encoder refuses it; the caller decides
    // With the replace error handler, dump succeeds and substitutes the bad byte, so a caller that
    // needs output anyway can choose that mode.
    EXPECT_NO_THROW(m.toJson().dump(-1, ' ', false, json::error_handler_t::replace));
}
