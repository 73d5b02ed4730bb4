#include "corvane/clients/LLMVendorClient.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <thread>

#include "corvane/runtime/AgentContext.h"
#include "corvane/runtime/AgentError.h"
#include "corvane/runtime/AgentRunner.h"
#include "corvane/runtime/LLMClientError.h"
#include "tests/support/clients/ChunkDrain.h"
#include "tests/support/clients/ChunkText.h"
#include "tests/support/clients/ConversationSample.h"
#include "tests/support/clients/EchoAtTheCut.h"
#include "tests/support/clients/KeyEncodings.h"
#include "tests/support/clients/RawSocketServer.h"
#include "tests/support/clients/ToolRoundTrip.h"
#include "tests/support/clients/VendorClientFixture.h"
#include "tests/support/clients/VendorDialects.h"
#include "tests/support/clients/VendorFixtures.h"

using namespace corvane;
using namespace corvane::testing;
using namespace std::chrono_literals;

namespace {

const std::vector<Vendor>& kVendors = vendors();

class LLMVendorClientTest : public VendorClientFixture {
protected:
    std::shared_ptr<LLMClient> client(const Vendor& vendor, const std::string& key = "sk-test-0123456789") {
        return vendor.make(server.url(vendor.path), key, sleeper);
    }
};

// A key as written and in every encoding a server may echo it in.
std::vector<std::string> keyForms(const std::string& key) {
    std::vector<std::string> forms{key};
    for (const auto& encoding : keyEncodings()) forms.push_back(encoding.encode(key));
    return forms;
}

// The places a failing answer repeats a key: a message, a JSON field, a header line, a query, each
// in the encodings that fit there.
std::vector<std::pair<int, std::string>> bodiesEchoing(const std::string& key) {
    std::vector<std::pair<int, std::string>> bodies;
    for (const int status : {401, 400}) {
        bodies.emplace_back(
            status,
            R"({"error":{"type":"authentication_error","message":"Incorrect API key provided: )" + key + R"("}})");
        bodies.emplace_back(status, R"({"error":{"message":"invalid credentials","apiKey":")" + key + R"("}})");
        bodies.emplace_back(status, "request rejected\nx-api-key: " + key + "\nrequest-id: 42");
        bodies.emplace_back(status, "GET https://api.example.com/v1/models?key=" + key + " returned 403");
    }
    for (const auto& encoding : keyEncodings()) {
        const auto echo = encoding.encode(key);
        if (!encoding.insideJsonString) {
            bodies.emplace_back(401, "GET https://api.example.com/v1/models?key=" + echo + "&alt=json returned 403");
            continue;
        }
        bodies.emplace_back(401, R"({"error":{"message":"key )" + echo + R"( is not valid"}})");
        bodies.emplace_back(401, R"({"error":{"message":"denied"},"api_key":")" + echo + R"(","id":7})");
    }
    return bodies;
}

// One vendor of the five: tests that make many runs for each, one test per vendor, so that each
// stays far within the guard against hangs.
class LLMVendorClientEachVendorTest : public LLMVendorClientTest, public ::testing::WithParamInterface<std::size_t> {
protected:
    const Vendor& vendor() const { return kVendors.at(GetParam()); }
};

// A vendor that echoes the key in a failing answer: whatever the key looks like, wherever the
// body repeats it and however it is encoded there, neither the text the user sees nor any log
// line (debug included) shows it.
TEST_P(LLMVendorClientEachVendorTest, AKeyEchoedInAFailingAnswerIsMaskedWhateverItsShape) {
    auto keys = keyShapes();
    keys.push_back("9f86d081884c7d659a2feaa0c55ad015");  // hex digits
    keys.push_back("Qp7x2K");                            // short
    for (const auto& key : keys) {
        const auto forms = keyForms(key);
        for (const auto& [status, body] : bodiesEchoing(key)) {
            server.enqueue(ScriptedResponse::failure(status, body));
            AgentRunner runner(client(vendor(), key), {},
                               AgentConfig("", 3, 10, {}, std::make_shared<NoOpFinalAnswerValidator>(), 0,
                                           std::make_shared<NoOpMessageSanitizer>()));
            const auto run = step_drain::drain(runner.run("hi"));
            ASSERT_TRUE(run.error);
            const auto shown = run.error->description();
            EXPECT_TRUE(shown.starts_with("请求失败 (" + std::to_string(status) + ")：")) << shown;
            for (const auto& form : forms) EXPECT_EQ(shown.find(form), std::string::npos) << shown;
            const auto* failed = run.steps.back().as<AgentStep::Failed>();
            ASSERT_NE(failed, nullptr);
            EXPECT_EQ(failed->error.description(), shown);
        }
        for (const auto& record : logs.records())
            for (const auto& form : forms) EXPECT_EQ(record.message.find(form), std::string::npos) << record.message;
    }
}

INSTANTIATE_TEST_SUITE_P(Vendors, LLMVendorClientEachVendorTest, ::testing::Range<std::size_t>(0, vendors().size()),
                         [](const auto& info) {
                             std::string name = vendors()[info.param].name;
                             std::replace(name.begin(), name.end(), ' ', '_');
                             return name;
                         });

// A vendor that echoes the key around the cut at its client's limit, whole echoes before the cut
// and one split where the read stops among them: the user sees the kept bytes with every echo
// masked and nothing from past the cut, and the run's failure lines quote exactly that.
TEST_F(LLMVendorClientTest, NoPartOfAKeyEchoedAroundTheCutShows) {
    const std::string key = "3f2a9c1e-7b4d-4e8a-9c6f-1d2e3f4a5b6c";
    for (const auto& vendor : kVendors) {
        for (const auto& form : {key, everyCharacterAs(key, "\\u%04x"), everyCharacterAs(key, "&#x%x;")}) {
            for (const auto& echo : EchoAtTheCut::around(form, vendor.errorBodyLimit)) {
                SCOPED_TRACE(std::string(vendor.name) + ", " + form.substr(0, 12) + ", " + echo.name);
                LogCapture caseLogs;
                server.enqueue(ScriptedResponse::failure(401, echo.body));
                AgentRunner runner(client(vendor, key), {},
                                   AgentConfig("", 3, 10, {}, std::make_shared<NoOpFinalAnswerValidator>(), 0,
                                               std::make_shared<NoOpMessageSanitizer>()));
                const auto run = step_drain::drain(runner.run("hi"));

                const auto shown = "请求失败 (401)：" + echo.kept;
                ASSERT_TRUE(run.error);
                EXPECT_EQ(run.error->description(), shown);
                std::vector<std::string> failureLines;
                for (const auto& record : caseLogs.records())
                    if (record.level >= LogLevel::Default) failureLines.push_back(record.message);
                const std::vector<std::string> expected = {
                    "[Corvane] error: " + Error(LLMClientError::httpError(401, echo.kept)).debugDescription(),
                    "[Corvane] run failed: " + shown};
                EXPECT_EQ(failureLines, expected);
            }
        }
    }
}

// A base URL that gives no endpoint ends the request at the check: nothing after it is logged,
// not even what building the body would log (the profile, a broken tool chain, strict tools).
TEST_F(LLMVendorClientTest, AnInvalidBaseURLEndsTheRequestWithNothingLoggedAfterTheCheck) {
    const std::pair<const Vendor&, std::vector<std::string>> cases[] = {
        {kVendors[0], {"Anthropic stream start model=claude-3-5-sonnet-20241022"}},
        {kVendors[1], {"DeepSeek stream start model=deepseek-v4-flash"}},
        {kVendors[2], {"compatible stream start endpoint=not a url model=gpt-4o"}},
        {kVendors[3], {"ark stream start model=doubao-seed-1-6-251015"}},
        {kVendors[4], {}},  // the gateway checks its endpoint before its start line
    };
    auto broken = conversation_sample::history();
    broken.pop_back();  // the second call has no result
    for (const auto& [vendor, startLines] : cases) {
        LogCapture caseLogs;
        const auto result = drain(vendor.make("not a url", "sk-test-0123456789", sleeper)
                                      ->send(broken, conversation_sample::tools(), {}, nullptr));
        ASSERT_TRUE(result.error && result.error->as<LLMClientError>()) << vendor.name;
        EXPECT_TRUE(result.error->as<LLMClientError>()->is<LLMClientError::InvalidURL>()) << vendor.name;
        EXPECT_TRUE(result.chunks.empty()) << vendor.name;
        std::vector<std::string> lines;
        for (const auto& record : caseLogs.records()) lines.push_back(record.message);
        EXPECT_EQ(lines, startLines) << vendor.name;
    }
    EXPECT_TRUE(server.requests().empty());
}

TEST_F(LLMVendorClientTest, AnErrorInsideASuccessfulStreamFailsTheRun) {
    const std::pair<const Vendor&, ScriptedResponse> cases[] = {
        {kVendors[0], transcript("clients/anthropic/overloaded-mid-answer.sse")},
        {kVendors[1],
         ScriptedResponse::events({R"({"choices":[{"delta":{"content":"今天"}}]})",
                                   R"({"error":{"message":"Service busy","code":"service_unavailable"}})"})},
        {kVendors[2], ScriptedResponse::events({R"({"choices":[{"delta":{"content":"今天"}}]})",
                                                R"({"error":{"message":"The server had an error"}})", "[DONE]"})},
        {kVendors[3],
         ScriptedResponse::events(
             {R"({"type":"response.output_text.delta","delta":"今天"})",
              R"({"type":"response.failed","response":{"error":{"code":"server_error","message":"boom"}}})"})},
        {kVendors[4],
         ScriptedResponse::events(
             {R"({"choices":[{"delta":{"content":"今天"}}]})",
              R"({"error":{"message":"upstream timed out","code":"gateway_timeout","status":504}})", "[DONE]"})},
    };
    const std::string expected[] = {
        "请求失败 (529)：[overloaded_error] Overloaded",
        "请求失败 (500)：[service_unavailable] Service busy",
        "请求失败 (400)：The server had an error",
        "请求失败 (500)：[server_error] boom",
        "请求失败 (504)：[gateway_timeout] upstream timed out",
    };
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const auto& [vendor, answer] = cases[i];
        server.enqueue(answer);
        AgentRunner runner(client(vendor), {},
                           AgentConfig("", 3, 10, {}, std::make_shared<NoOpFinalAnswerValidator>(), 0,
                                       std::make_shared<NoOpMessageSanitizer>()));
        const auto run = step_drain::drain(runner.run("hi"));
        ASSERT_TRUE(run.ended) << vendor.name;
        EXPECT_EQ(run.error, Error(AgentError::llmError(expected[i]))) << vendor.name;
        EXPECT_TRUE(step_drain::describe(run.steps).back().starts_with("failed:")) << vendor.name;
    }
}

TEST_F(LLMVendorClientTest, ARequestGoesOnAfterItsClientIsGone) {
    for (const auto& vendor : kVendors) {
        auto answer = ScriptedResponse::failure(404, "gone");
        answer.parts = {"g", "one"};
        answer.delayBetweenParts = 50ms;
        server.enqueue(answer);
        auto stream = client(vendor)->send({LLMMessage::user("hi", Date{0})}, {}, {}, nullptr);  // the client dies here
        EXPECT_EQ(drain(std::move(stream)).error, Error(LLMClientError::httpError(404, "gone"))) << vendor.name;
    }
}

// Some gateways take a key in the endpoint's query. The request dump and the gateway's request
// line show such a query as "(redacted)", and no log line shows the key.
TEST_F(LLMVendorClientTest, AKeyInTheEndpointsQueryIsNotLogged) {
    const std::string token = "tok-in-the-query-7f3a9c";
    for (const auto& vendor : kVendors) {
        server.enqueue(ScriptedResponse::events({"[DONE]"}));
        const auto base = server.url(vendor.path) + "?key=" + token;
        const auto result = drain(
            vendor.make(base, "sk-test-0123456789", sleeper)->send({LLMMessage::user("hi", Date{0})}, {}, {}, nullptr));
        EXPECT_EQ(result.error, std::nullopt) << vendor.name;
    }
    int redactedLines = 0;
    for (const auto& record : logs.records()) {
        EXPECT_EQ(record.message.find(token), std::string::npos) << record.message;
        redactedLines += record.message.find("?(redacted)") != std::string::npos;
    }
    EXPECT_EQ(redactedLines, 5);  // four request dumps and the gateway's request line
}

// An "api_key" member of a failing answer is masked in every log line, also in the run's failure
// line, which quotes the answer and so escapes its quotes.
TEST_F(LLMVendorClientTest, AnApiKeyMemberOfAFailingAnswerIsMaskedInEveryLogLine) {
    const std::string secret = "tok_9f86d081884c7d65";
    for (const auto& vendor : kVendors) {
        server.enqueue(
            ScriptedResponse::failure(400, R"({"error":{"message":"bad request","api_key":")" + secret + R"("}})"));
        AgentRunner runner(client(vendor), {},
                           AgentConfig("", 3, 10, {}, std::make_shared<NoOpFinalAnswerValidator>(), 0,
                                       std::make_shared<NoOpMessageSanitizer>()));
        const auto run = step_drain::drain(runner.run("hi"));
        ASSERT_TRUE(run.error) << vendor.name;
        EXPECT_EQ(run.error->description().find(secret), std::string::npos) << run.error->description();
    }
    for (const auto& record : logs.records())
        EXPECT_EQ(record.message.find(secret), std::string::npos) << record.message;
}

// A vendor that streams far faster than the run's consumer reads: the request stops reading while
// the consumer is behind, so at most a bounded backlog waits between the two, and a cancel reaches
// the consumer behind that backlog only: in less time than the consumer took, at the same pace, for
// the four times longer stretch it read before the cancel.
TEST_F(LLMVendorClientTest, ACancelUnderAFloodIsReportedAtOnceBehindABoundedBacklog) {
    using SteadyClock = std::chrono::steady_clock;
    constexpr std::size_t kBefore = 4 * 4 * runStreamCapacity;
    std::string events;
    while (events.size() < (64u << 10))
        events += "data: " + std::string(R"({"choices":[{"index":0,"delta":{"content":"流"}}]})") + "\n\n";
    RawSocketServer flood([&](RawConnection& c) {
        c.readRequest();
        c.send("HTTP/1.1 200 OK\r\nContent-Type: text/event-stream\r\nConnection: close\r\n\r\n");
        for (const auto until = SteadyClock::now() + 60s; SteadyClock::now() < until && c.send(events);) {
        }
    });
    const auto& vendor = kVendors[2];
    AgentRunner runner(vendor.make(flood.url(vendor.path), "sk-test-0123456789", sleeper), {},
                       AgentConfig("", 3, 10, {}, std::make_shared<NoOpFinalAnswerValidator>(), 0,
                                   std::make_shared<NoOpMessageSanitizer>()));
    const auto context = std::make_shared<AgentContext>();
    auto steps = runner.run("写一篇很长的文章", std::nullopt, context);
    // A consumer that spends a moment on each step, as a window that shows it does.
    const auto slowNext = [&] {
        auto step = steps.next(5s);
        std::this_thread::sleep_for(50us);
        return step;
    };

    ASSERT_TRUE(slowNext()) << "the vendor streamed";
    const auto readingStarted = SteadyClock::now();
    std::size_t before = 0;
    while (before < kBefore && slowNext()) ++before;
    const auto reading = SteadyClock::now() - readingStarted;
    ASSERT_EQ(before, kBefore) << "the vendor streamed";
    context->cancel();
    const auto cancelledAt = SteadyClock::now();
    std::size_t behind = 0;
    std::optional<AgentStep> last;
    for (const auto until = cancelledAt + 20s; SteadyClock::now() < until;) {
        auto step = slowNext();
        if (!step || step->is<AgentStep::Failed>()) {
            last = std::move(step);
            break;
        }
        ++behind;
    }
    const auto reported = SteadyClock::now() - cancelledAt;

    ASSERT_TRUE(last && last->is<AgentStep::Failed>());
    EXPECT_EQ(last->as<AgentStep::Failed>()->error, Error(AgentError::cancelled()));
    EXPECT_LT(behind, 4 * runStreamCapacity) << "steps still queued when the run was cancelled";
    EXPECT_LT(reported, reading) << "the cancel waited for more than the backlog";
    EXPECT_EQ(steps.next(5s), std::nullopt);
    EXPECT_EQ(steps.error(), Error(AgentError::cancelled()));
}

}  // namespace
