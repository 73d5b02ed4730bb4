/*
 * These tests pin down withLLMRetry's policy: which failures it retries, how its waits grow up to
 * a cap as seen through a recording sleeper, how cancellation acts before the first attempt and
 * during a wait, and what each retry logs. Scripted attempts drive the function directly. The same
 * rules are then checked end to end through sendThroughPipeline and startThroughPipeline, against
 * loopback and raw-socket servers that count requests and connections. Teardown waits for detached
 * tasks, so a request still running after its test fails that test instead of leaking into the
 * next one.
 */
#include "corvane/clients/LLMRetry.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <thread>

#include "corvane/base/DetachedTask.h"
#include "tests/support/base/LogCapture.h"
#include "tests/support/clients/LoopbackSseServer.h"
#include "tests/support/clients/PipelineHarness.h"
#include "tests/support/clients/RawSocketServer.h"
#include "tests/support/clients/RecordingSleeper.h"

using namespace corvane;
using namespace corvane::testing;
using namespace std::chrono_literals;

namespace {

using SteadyClock = std::chrono::steady_clock;
using Outcome = std::optional<LLMAttemptFailure>;

// kBusy, a 503 answer, and kLost, a dropped connection, are both retried by the default policy,
// but only while the failed attempt has delivered nothing.
const Error kBusy = LLMClientError::httpError(503, "busy");
const Error kLost = TransportError{TransportError::Kind::networkConnectionLost, 56, "Recv failure"};

// Setting delivered marks an attempt that already passed output on; the cases below show such a
// failure is returned at once, whatever its error.
Outcome failed(Error error, bool delivered = false) { return LLMAttemptFailure{std::move(error), delivered}; }

// Plays the scripted outcomes one per attempt and counts the attempts.
struct ScriptedAttempts {
    std::vector<Outcome> outcomes;
    int runs = 0;

    // Each call of the returned attempt plays the next scripted outcome. Past the end it still
    // counts the run and reports success, so extra attempts show up in runs rather than as
    // out-of-range reads. The lambda captures this, so the ScriptedAttempts must outlive the retry
    // call.
    LLMAttempt attempt() {
        return [this] { return runs < static_cast<int>(outcomes.size()) ? outcomes[runs++] : (++runs, Outcome()); };
    }
};

// Only "[LLM retry]" messages of category llm are kept, in log order, and each must be logged at
// Default level.
std::vector<std::string> retryLines(const LogCapture& logs) {
    std::vector<std::string> lines;
    for (const auto& record : logs.records())
        if (record.category == "llm" && record.message.starts_with("[LLM retry]")) {
            EXPECT_EQ(record.level, LogLevel::Default);
            lines.push_back(record.message);
        }
    return lines;
}

std::vector<LLMStreamChunk> contentThenDone(const std::string& text) {
    return {LLMStreamChunk::content(text), LLMStreamChunk::done()};
}

class LLMRetryTest : public ::testing::Test {
protected:
    // The five-second limit bounds teardown, so a request that never finishes fails the test
    // rather than hanging it.
    void TearDown() override { EXPECT_TRUE(waitForDetachedTasks(5s)); }

    RecordingSleeper sleeper;
    LogCapture logs;
};

// The LLMRetryConfig arguments act as retries, first wait and largest wait. With (5, 1, 3), six
// attempts fail and the five waits are 1, 2, then 4 capped to 3, then 3 and 3. The default config
// allows three retries, giving waits of 1, 2 and 4.
TEST_F(LLMRetryTest, RetriesTransientFailuresWithDoublingWaits) {
    const auto defaults = LLMRetryConfig::defaultConfig();
    struct Case {
        const char* name;
        std::optional<LLMRetryConfig> policy;
        std::vector<Outcome> outcomes;
        int runs;
        std::optional<Error> result;
        std::vector<double> delays;
    };
    const Case cases[] = {
        {"no policy: one attempt", std::nullopt, {failed(kBusy)}, 1, kBusy, {}},
        {"no retries: one attempt",
         LLMRetryConfig(0, 1, 30),
         {failed(LLMClientError::httpError(429, ""))},
         1,
         LLMClientError::httpError(429, ""),
         {}},
        {"three busy answers, then success",
         defaults,
         {failed(kBusy), failed(kBusy), failed(kBusy), {}},
         4,
         std::nullopt,
         {1, 2, 4}},
        {"four busy answers",
         defaults,
         {failed(kBusy), failed(kBusy), failed(kBusy), failed(kBusy)},
         4,
         kBusy,
         {1, 2, 4}},
        {"a bad request is final",
         defaults,
         {failed(LLMClientError::httpError(400, "bad"))},
         1,
         LLMClientError::httpError(400, "bad"),
         {}},
        {"a lost connection is retried", defaults, {failed(kLost), {}}, 2, std::nullopt, {1}},
        {"an attempt that delivered output is final", defaults, {failed(kBusy, true)}, 1, kBusy, {}},
        {"a lost connection after output is final", defaults, {failed(kLost, true)}, 1, kLost, {}},
        {"a cancelled run is final", defaults, {failed(AgentError::cancelled())}, 1, AgentError::cancelled(), {}},
        {"other errors are final", defaults, {failed(OtherError{"x", "y"})}, 1, OtherError{"x", "y"}, {}},
        {"waits stop growing at the maximum",
         LLMRetryConfig(5, 1, 3),
         {failed(kBusy), failed(kBusy), failed(kBusy), failed(kBusy), failed(kBusy), failed(kBusy)},
         6,
         kBusy,
         {1, 2, 3, 3, 3}},
    };
    for (const auto& c : cases) {
        // A fresh sleeper and script for each case keep its delays and run count apart from the
        // other cases.
        RecordingSleeper recording;
        ScriptedAttempts script{c.outcomes};
        // The empty stop token never reports a stop, so only the scripted outcomes decide when
        // retrying ends.
        EXPECT_EQ(withLLMRetry(c.policy, {}, recording, script.attempt()), c.result) << c.name;
        EXPECT_EQ(script.runs, c.runs) << c.name;
        EXPECT_EQ(recording.delays(), c.delays) << c.name;
    }
}

TEST_F(LLMRetryTest, LogsEachRetryWithTheRedactedError) {
    // The denominator in each line is the number of retries the policy allows, not the number of
    // attempts. The fourth attempt succeeds, so three lines are logged. The 502 line shows the
    // Bearer token masked as ****.
    ScriptedAttempts script{
        {failed(kBusy), failed(kLost), failed(LLMClientError::httpError(502, "upstream said Bearer abc.def.ghi")), {}}};
    EXPECT_EQ(withLLMRetry(LLMRetryConfig::defaultConfig(), {}, sleeper, script.attempt()), std::nullopt);
    EXPECT_EQ(retryLines(logs),
              (std::vector<std::string>{
                  "[LLM retry] attempt 1/3 failed: 请求失败 (503)：busy, retry in 1.0s",
                  "[LLM retry] attempt 2/3 failed: 网络连接已中断。, retry in 2.0s",
                  "[LLM retry] attempt 3/3 failed: 请求失败 (502)：upstream said Bearer ****, retry in 4.0s",
              }));
}

// With a policy, a stop requested beforehand returns cancelled without running any attempt. With
// no policy, the one attempt runs whatever the token says.
TEST_F(LLMRetryTest, CancellationIsCheckedBeforeTheFirstAttemptOnlyWithAPolicy) {
    std::stop_source stop;
    stop.request_stop();
    ScriptedAttempts withPolicy{{failed(kBusy)}};
    EXPECT_EQ(withLLMRetry(LLMRetryConfig::defaultConfig(), stop.get_token(), sleeper, withPolicy.attempt()),
              std::optional<Error>(AgentError::cancelled()));
    EXPECT_EQ(withPolicy.runs, 0);

    ScriptedAttempts withoutPolicy{{{}}};
    EXPECT_EQ(withLLMRetry(std::nullopt, stop.get_token(), sleeper, withoutPolicy.attempt()), std::nullopt);
    EXPECT_EQ(withoutPolicy.runs, 1);
}

// A wait that was not cut short would end in a second attempt.
TEST_F(LLMRetryTest, CancellationCutsAWaitShort) {
    std::stop_source stop;
    ScriptedAttempts script{{failed(kBusy), {}}};
    // The stop arrives 200ms into a 60-second wait. The jthread joins when it goes out of scope,
    // after withLLMRetry has returned.
    std::jthread canceller([&] {
        std::this_thread::sleep_for(200ms);
        stop.request_stop();
    });
    // Sleeper::system really sleeps. Only the stop cutting the wait short keeps runs at 1 and
    // keeps the test fast.
    EXPECT_EQ(withLLMRetry(LLMRetryConfig(3, 60, 60), stop.get_token(), Sleeper::system(), script.attempt()),
              std::optional<Error>(AgentError::cancelled()));
    EXPECT_EQ(script.runs, 1);
}

// The same rules end to end: the shared request path against a loopback server.
TEST_F(LLMRetryTest, BusyServerIsAskedAgainUntilItAnswers) {
    LoopbackSseServer server;
    // Three 503 answers use up the default three retries, so the fourth request gets the stream.
    for (int i = 0; i < 3; ++i) server.enqueue(ScriptedResponse::failure(503, "busy"));
    server.enqueue(ScriptedResponse::events({R"({"content":"ok"})", "[DONE]"}));

    const auto result =
        sendThroughPipeline(testRequest(server.url("/v1/chat")), LLMRetryConfig::defaultConfig(), nullptr, sleeper);

    EXPECT_TRUE(result.ended);
    EXPECT_EQ(result.error, std::nullopt);
    EXPECT_EQ(result.chunks, contentThenDone("ok"));
    EXPECT_EQ(sleeper.delays(), (std::vector<double>{1, 2, 4}));
    EXPECT_EQ(retryLines(logs), (std::vector<std::string>{
                                    "[LLM retry] attempt 1/3 failed: 请求失败 (503)：busy, retry in 1.0s",
                                    "[LLM retry] attempt 2/3 failed: 请求失败 (503)：busy, retry in 2.0s",
                                    "[LLM retry] attempt 3/3 failed: 请求失败 (503)：busy, retry in 4.0s",
                                }));
    // Each of the four requests has the same body and lacks the X-Corvane-SSE-Stream header, so a
    // retry resends the request unchanged.
    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 4u);
    for (const auto& request : requests) {
        EXPECT_FALSE(request.hasHeader("X-Corvane-SSE-Stream"));
        EXPECT_EQ(request.body, R"({"model":"test-model","stream":true})");
    }
}

TEST_F(LLMRetryTest, FailuresThatOutliveTheRetriesTakeTheErrorExit) {
    struct Case {
        const char* name;
        std::optional<LLMRetryConfig> policy;
        int status;
        std::size_t requests;
        std::vector<double> delays;
    };
    // Running out of retries, having no policy, or allowing zero retries all end the same way. The
    // pipeline emits an error chunk and logs a "stream error:" line with the error's description.
    const Case cases[] = {
        {"four busy answers", LLMRetryConfig::defaultConfig(), 503, 4, {1, 2, 4}},
        {"rate limited without a policy", std::nullopt, 429, 1, {}},
        {"rate limited with no retries", LLMRetryConfig(0, 1, 1), 429, 1, {}},
    };
    for (const auto& c : cases) {
        LoopbackSseServer server;
        // Four failures are queued so that even the longest case has one for each request. Cases
        // that stop earlier leave the rest unused.
        for (int i = 0; i < 4; ++i) server.enqueue(ScriptedResponse::failure(c.status, "slow down"));
        RecordingSleeper recording;
        LogCapture caseLogs;

        const auto result = sendThroughPipeline(testRequest(server.url()), c.policy, nullptr, recording);

        const Error expected = LLMClientError::httpError(c.status, "slow down");
        EXPECT_EQ(result.chunks, std::vector<LLMStreamChunk>{LLMStreamChunk::error(expected)}) << c.name;
        EXPECT_EQ(result.error, expected) << c.name;
        EXPECT_EQ(server.requests().size(), c.requests) << c.name;
        EXPECT_EQ(recording.delays(), c.delays) << c.name;
        const auto llm = caseLogs.messages("llm");
        EXPECT_NE(std::find(llm.begin(), llm.end(), "stream error: " + expected.description()), llm.end()) << c.name;
    }
}

// A 400 is final and takes a different exit from exhausted retries. It emits no error chunk and
// logs no "stream error" line, yet the result still carries the error.
TEST_F(LLMRetryTest, ABadRequestEndsTheStreamWithoutRetryOrErrorChunk) {
    LoopbackSseServer server;
    server.enqueue(ScriptedResponse::failure(400, R"({"error":{"message":"bad tool schema"}})"));

    const auto result =
        sendThroughPipeline(testRequest(server.url()), LLMRetryConfig::defaultConfig(), nullptr, sleeper);

    EXPECT_TRUE(result.chunks.empty());
    EXPECT_EQ(result.error, Error(LLMClientError::httpError(400, R"({"error":{"message":"bad tool schema"}})")));
    EXPECT_EQ(server.requests().size(), 1u);
    EXPECT_TRUE(sleeper.delays().empty());
    for (const auto& line : logs.messages("llm")) EXPECT_FALSE(line.starts_with("stream error")) << line;
}

TEST_F(LLMRetryTest, AConnectionDroppedBeforeAnyChunkIsRetried) {
    LoopbackSseServer server;
    ScriptedResponse dropped;
    dropped.parts = {R"(data: {"content":"par)"};  // half a line: nothing reached the consumer yet
    dropped.dropAfterParts = true;
    server.enqueue(dropped);
    server.enqueue(ScriptedResponse::events({R"({"content":"whole"})", "[DONE]"}));
    // This server reads the request and returns, which closes the connection before any status
    // line is sent.
    RawSocketServer closing([](RawConnection& c) { c.readRequest(); });  // closes before the headers

    const auto viaDrop =
        sendThroughPipeline(testRequest(server.url()), LLMRetryConfig::defaultConfig(), nullptr, sleeper);
    EXPECT_EQ(viaDrop.chunks, contentThenDone("whole"));
    EXPECT_EQ(viaDrop.error, std::nullopt);
    EXPECT_EQ(server.requests().size(), 2u);

    RecordingSleeper recording;
    // LLMRetryConfig(1, 1, 1) allows one retry. That gives two connections and a single 1-second
    // wait before the lost connection becomes the result.
    const auto viaClose = sendThroughPipeline(testRequest(closing.url()), LLMRetryConfig(1, 1, 1), nullptr, recording);
    EXPECT_EQ(closing.connectionCount(), 2);
    EXPECT_EQ(recording.delays(), std::vector<double>{1});
    ASSERT_TRUE(viaClose.error && viaClose.error->as<TransportError>());
    EXPECT_EQ(viaClose.error->as<TransportError>()->kind, TransportError::Kind::networkConnectionLost);
}

// Sending the request again after chunks went out would show the user the text twice.
TEST_F(LLMRetryTest, AConnectionDroppedAfterAChunkIsNotRetried) {
    LoopbackSseServer server;
    ScriptedResponse dropped;
    // The first part is a whole event and reaches the consumer as a chunk. The second part is cut
    // mid-line when the server drops the connection.
    dropped.parts = {"data: {\"content\":\"first\"}\n\n", "data: {\"content\":\"sec"};
    dropped.dropAfterParts = true;
    server.enqueue(dropped);
    // This answer is queued but must never be requested; the single request counted below proves
    // no retry happened.
    server.enqueue(ScriptedResponse::events({R"({"content":"first"})", R"({"content":"second"})"}));

    const auto result =
        sendThroughPipeline(testRequest(server.url()), LLMRetryConfig::defaultConfig(), nullptr, sleeper);

    ASSERT_EQ(result.chunks.size(), 2u);
    EXPECT_EQ(result.chunks[0], LLMStreamChunk::content("first"));
    ASSERT_TRUE(result.chunks[1].is<LLMStreamChunk::Failure>());
    const auto& error = result.chunks[1].as<LLMStreamChunk::Failure>()->error;
    ASSERT_TRUE(error.as<TransportError>());
    EXPECT_EQ(error.as<TransportError>()->kind, TransportError::Kind::networkConnectionLost);
    EXPECT_EQ(result.error, error);
    EXPECT_EQ(server.requests().size(), 1u);
    EXPECT_TRUE(sleeper.delays().empty());
}

// The wait is cut short (the busy server is asked once only) and the silent server, which never
// closes the stream by itself, is left on the cancel. The cancel comes once the request is known to
// be where the case puts it: its retry line logged, or the server's words read. The wait is longer
// than the test's guard against hangs, so only the cancel can end it.
TEST_F(LLMRetryTest, CancellingDuringAWaitOrASilentStreamEndsWithoutWaitingForTheServer) {
    constexpr auto kHangGuard = 60s;
    // Waits of 600 seconds outlast kHangGuard, so a test that finishes at all shows the cancel
    // ended the wait.
    const LLMRetryConfig longWaits(3, 600, 600);
    LoopbackSseServer busy;
    busy.enqueue(ScriptedResponse::failure(503, "busy"));
    RawSocketServer silent([&](RawConnection& c) {
        c.readRequest();
        c.send("HTTP/1.1 200 OK\r\nContent-Type: text/event-stream\r\n\r\ndata: {\"content\":\"thinking…\"}\n\n");
        c.holdOpen();
    });
    struct Case {
        const char* name;
        std::string url;
        std::vector<LLMStreamChunk> before;  // chunks before the error chunk, read before the cancel
        std::function<bool()> waiting;       // the request waits where the cancel should find it
    };
    const Case cases[] = {
        {"during the wait after a busy answer", busy.url(), {}, [&] { return retryLines(logs).size() == 1; }},
        {"while the server is silent", silent.url(), {LLMStreamChunk::content("thinking…")}, [] { return true; }},
    };
    for (const auto& c : cases) {
        auto context = std::make_shared<AgentContext>();
        auto stream = startThroughPipeline(testRequest(c.url), longWaits, context, Sleeper::system());
        std::vector<LLMStreamChunk> read;
        // Chunks are polled in 10ms steps until the case's expected chunks are in and its waiting
        // check holds. The hang guard bounds the loop if neither happens.
        for (const auto hang = SteadyClock::now() + kHangGuard;
             (read.size() < c.before.size() || !c.waiting()) && SteadyClock::now() < hang;) {
            if (auto chunk = stream.next(10ms)) read.push_back(std::move(*chunk));
        }
        context->cancel();
        // What remains after the cancel must be exactly one error chunk saying cancelled, and the
        // stream must report that it ended.
        const auto rest = drain(std::move(stream));

        read.insert(read.end(), rest.chunks.begin(), rest.chunks.end());
        auto expected = c.before;
        expected.push_back(LLMStreamChunk::error(AgentError::cancelled()));
        EXPECT_EQ(read, expected) << c.name;
        EXPECT_TRUE(rest.ended) << c.name;
        EXPECT_EQ(rest.error, Error(AgentError::cancelled())) << c.name;
    }
    // One request to the busy server means the cut-short wait never led to a retry. One connection
    // to the silent server means the cancel did not reconnect.
    EXPECT_EQ(busy.requests().size(), 1u);
    EXPECT_EQ(silent.connectionCount(), 1);
}

}  // namespace
