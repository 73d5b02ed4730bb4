#include <gtest/gtest.h>

#include "corvane/runtime/AgentRunner.h"
#include "corvane/runtime/LLMClientError.h"
#include "tests/support/clients/ChunkDrain.h"
#include "tests/support/clients/ChunkText.h"
#include "tests/support/clients/EventHandlerHarness.h"
#include "tests/support/clients/VendorClientFixture.h"
#include "tests/support/clients/VendorDialects.h"
#include "tests/support/runtime/StepDrain.h"

// What holds for the event streams of every dialect, through each dialect's reader and its client
// against the loopback server: the line ends of the format, the end of an answer, characters that
// a vendor cut between two events, and payloads that do not parse.
using namespace corvane;
using namespace corvane::testing;
using Texts = std::vector<std::string>;

namespace {

constexpr const char* kKey = "sk-test-0123456789";

std::string eventBody(const std::vector<std::string>& payloads) {
    std::string body;
    for (const auto& payload : payloads) body += "data: " + payload + "\n\n";
    return body;
}

std::vector<std::string> joined(std::vector<std::vector<std::string>> parts) {
    std::vector<std::string> all;
    for (auto& part : parts) all.insert(all.end(), part.begin(), part.end());
    return all;
}

// The answer text of the chunks: every content fragment, joined.
std::string answerOf(const Texts& chunks) {
    std::string answer;
    for (const auto& chunk : chunks)
        if (chunk.starts_with("content:")) answer += chunk.substr(8);
    return answer;
}

// The last tool-call list of the chunks; "" without one.
std::string callsOf(const Texts& chunks) {
    for (auto it = chunks.rbegin(); it != chunks.rend(); ++it)
        if (it->starts_with("calls:")) return *it;
    return "";
}

class VendorDialectTest : public VendorClientFixture {
protected:
    DrainedStream send(const Dialect& dialect, ScriptedResponse answer) {
        server.enqueue(std::move(answer));
        auto client = dialect.vendor.make(server.url(dialect.vendor.path), kKey, sleeper);
        return drain(client->send({LLMMessage::user("今天的计划是什么？", Date{0})}, {}, {}, nullptr));
    }

    std::vector<std::string> unparsableLines() const {
        std::vector<std::string> lines;
        for (const auto& record : logs.records())
            if (record.message.starts_with("unparsable stream payload: ")) {
                EXPECT_EQ(record.level, LogLevel::Error) << record.message;
                lines.push_back(record.message);
            }
        return lines;
    }
};

// U+2028 and U+2029 may stand unescaped inside JSON strings; they are text, never line ends, at
// whatever byte the network cuts the stream.
TEST_F(VendorDialectTest, LineAndParagraphSeparatorsStayTextAtEverySplit) {
    for (const auto& dialect : dialects()) {
        const auto body = eventBody(
            joined({{dialect.text("第一行\u2028第二行\u2029尾")},
                    dialect.toolCallStart,
                    {dialect.argumentsDelta("{\\\"t\\\":\\\"a\u2029"), dialect.argumentsDelta("\u2028b\\\"}")},
                    dialect.end}));
        const auto whole = readBody(dialect.reader, body);
        EXPECT_EQ(answerOf(whole), "第一行\u2028第二行\u2029尾") << dialect.name;
        EXPECT_EQ(callsOf(whole), "calls:call_1 f {\"t\":\"a\u2029\u2028b\"}") << dialect.name;
        for (std::size_t cut = 1; cut < body.size(); ++cut)
            ASSERT_EQ(readBody(dialect.reader, body, {cut}), whole) << dialect.name << ", split at byte " << cut;

        // The client reads the same when the server sends the stream one byte at a time.
        ScriptedResponse bytewise;
        for (const char byte : body) bytewise.parts.emplace_back(1, byte);
        const auto result = send(dialect, bytewise);
        EXPECT_EQ(result.error, std::nullopt) << dialect.name;
        EXPECT_EQ(chunkTexts(result.chunks), whole) << dialect.name;
    }
}

// A stream whose connection closes cleanly before the vendor's end of the answer was cut off: it
// fails as a lost connection after what it showed, and is sent again when it showed nothing.
TEST_F(VendorDialectTest, AStreamEndingBeforeTheAnswersEndIsALostConnection) {
    const Error lost = TransportError{TransportError::Kind::networkConnectionLost, 0,
                                      "the event stream ended before the answer's end mark"};
    for (const auto& dialect : dialects()) {
        const auto waits = sleeper.delays().size();
        const auto cut = send(dialect, ScriptedResponse::events({dialect.text("今天")}));
        EXPECT_EQ(chunkTexts(cut.chunks), (Texts{"content:今天", chunkText(LLMStreamChunk::error(lost))}))
            << dialect.name;
        EXPECT_EQ(cut.error, lost) << dialect.name;
        EXPECT_EQ(sleeper.delays().size(), waits) << dialect.name;

        server.enqueue(ScriptedResponse::events({}));
        const auto retried = send(dialect, ScriptedResponse::events(joined({{dialect.text("好")}, dialect.end})));
        EXPECT_EQ(retried.error, std::nullopt) << dialect.name;
        EXPECT_EQ(chunkTexts(retried.chunks).front(), "content:好") << dialect.name;
        EXPECT_EQ(chunkTexts(retried.chunks).back(), "done") << dialect.name;
        EXPECT_EQ(sleeper.delays().size(), waits + 1) << dialect.name;
    }
    EXPECT_EQ(server.requests().size(), 3 * dialects().size());

    // In the chat dialects a finish reason ends the answer; the "[DONE]" line after it may be lost.
    for (const auto& dialect : dialects()) {
        if (dialect.end.back() != "[DONE]") continue;
        const auto finished = send(dialect, ScriptedResponse::events({dialect.text("好"), dialect.end.front()}));
        EXPECT_EQ(chunkTexts(finished.chunks), (Texts{"content:好", "done"})) << dialect.name;
        EXPECT_EQ(finished.error, std::nullopt) << dialect.name;
    }
}

// A server that cuts an emoji between two events writes each half as an escape of its own: the
// halves pair up again, a half without its partner becomes U+FFFD, and the text around stays.
TEST_F(VendorDialectTest, ACharacterCutBetweenTwoEventsKeepsItsText) {
    struct Case {
        const char* name;
        std::vector<std::string> texts;  // escaped as the vendor writes them
        std::string answer;
    };
    const Case cases[] = {
        {"the halves of an emoji in two deltas pair up", {"好\\ud83c", "\\udf89了"}, "好🎉了"},
        {"a whole pair in one delta", {"\\ud83c\\udf89"}, "🎉"},
        {"a delta of only the high half", {"a", "\\ud83c", "\\udf89"}, "a🎉"},
        {"a high half without its partner", {"a\\ud83c", "b"}, "a\uFFFDb"},
        {"a low half without its partner", {"\\udf89x"}, "\uFFFDx"},
        {"a high half that ends the answer", {"z\\uD83C"}, "z\uFFFD"},
        {"two high halves", {"\\ud83c\\ud83c", "\\udf89"}, "\uFFFD🎉"},
    };
    for (const auto& dialect : dialects()) {
        for (const auto& c : cases) {
            std::vector<std::string> payloads;
            for (const auto& text : c.texts) payloads.push_back(dialect.text(text));
            EXPECT_EQ(answerOf(readBody(dialect.reader, eventBody(joined({payloads, dialect.end})))), c.answer)
                << dialect.name << ": " << c.name;
        }
        const auto calls = readBody(
            dialect.reader,
            eventBody(joined({dialect.toolCallStart,
                              {dialect.argumentsDelta(R"({\"t\":\"\ud83c)"), dialect.argumentsDelta(R"(\udf89\"})")},
                              dialect.end})));
        EXPECT_EQ(callsOf(calls), "calls:call_1 f {\"t\":\"🎉\"}") << dialect.name;
    }
    EXPECT_EQ(unparsableLines(), Texts{});

    // Through a client: the answer of a run keeps the emoji.
    for (const auto& dialect : dialects()) {
        const auto result = send(
            dialect,
            ScriptedResponse::events(joined({{dialect.text("完成\\ud83c"), dialect.text("\\udf89！")}, dialect.end})));
        EXPECT_EQ(answerOf(chunkTexts(result.chunks)), "完成🎉！") << dialect.name;
    }
}

// A payload that still does not parse is logged, masked and shortened, and the good ones around it
// are kept; a stream of nothing but such payloads fails the run as an invalid response.
TEST_F(VendorDialectTest, PayloadsThatDoNotParseAreLoggedAndNeverAnEmptySuccess) {
    const std::string broken =
        R"({"choices":[{"delta":{"content":"x"}}]  key=)" + std::string(kKey) + std::string(300, '.');
    for (const auto& dialect : dialects()) {
        const auto result = send(
            dialect, ScriptedResponse::events(joined({{dialect.text("前"), broken, dialect.text("后")}, dialect.end})));
        EXPECT_EQ(answerOf(chunkTexts(result.chunks)), "前后") << dialect.name;
        EXPECT_EQ(result.error, std::nullopt) << dialect.name;
    }
    const auto lines = unparsableLines();
    ASSERT_EQ(lines.size(), dialects().size());
    EXPECT_EQ(lines[0], "unparsable stream payload: " +
                            CorvaneLogger::truncate(
                                R"({"choices":[{"delta":{"content":"x"}}]  key=****)" + std::string(300, '.'), 200));

    for (const auto& dialect : dialects()) {
        server.enqueue(ScriptedResponse::events({"{oops", R"({"choices":[{"delta":)", "not json", "[DONE]"}));
        AgentRunner runner(dialect.vendor.make(server.url(dialect.vendor.path), kKey, sleeper), {},
                           AgentConfig("", 3, 10, {}, std::make_shared<NoOpFinalAnswerValidator>(), 0,
                                       std::make_shared<NoOpMessageSanitizer>()));
        const auto run = step_drain::drain(runner.run("hi"));
        ASSERT_TRUE(run.ended) << dialect.name;
        ASSERT_TRUE(run.error) << dialect.name;
        EXPECT_EQ(run.error->description(), "LLM 错误：无效的服务器响应") << dialect.name;
    }
}

}  // namespace
