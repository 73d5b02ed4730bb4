/*
 * Tests LLMRequestPipeline, which sends a streaming request, reads the SSE reply and turns it into
 * chunks or an error. Requests built by testRequest go through sendThroughPipeline to a loopback
 * server, or to raw socket servers for replies that are not proper HTTP. The tests cover error
 * bodies read up to a byte limit with UTF-8-aware cuts and key masking across the cut, tool call
 * assembly, the end marker, a last line without a break, bad URLs, replies that are not HTTP, the
 * masked curl dump, unlogged requests, text that is not UTF-8, the model choice and the memory
 * bound on an endless line.
 */
#include "corvane/clients/LLMRequestPipeline.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <fstream>
#include <thread>

#include "corvane/base/DetachedTask.h"
#include "corvane/base/Regex.h"
#include "tests/support/base/LogCapture.h"
#include "tests/support/clients/EchoAtTheCut.h"
#include "tests/support/clients/KeyEncodings.h"
#include "tests/support/clients/LoopbackSseServer.h"
#include "tests/support/clients/PipelineHarness.h"
#include "tests/support/clients/RawSocketServer.h"
#include "tests/support/clients/RecordingSleeper.h"
#include "tests/support/clients/VendorClientFixture.h"

using namespace corvane;
using namespace corvane::testing;
using namespace std::chrono_literals;

namespace {

class LLMRequestPipelineTest : public VendorClientFixture {
protected:
    // Uses the default retry config and the fixture's sleeper, so retry waits are recorded rather
    // than slept.
    DrainedStream send(const LLMStreamingRequest& request) {
        return sendThroughPipeline(request, LLMRetryConfig::defaultConfig(), nullptr, sleeper);
    }
};

// A cut that falls inside a character moves back to its start, so a server's words in Chinese
// (where two cuts of three fall inside a character) show instead of the status alone.
TEST_F(LLMRequestPipelineTest, ErrorBodiesAreReadUpToTheClientsLimit) {
    const std::string cjk = "字";  // three bytes
    std::string chinese;           // 3000 bytes
    while (chinese.size() < 3000) chinese += "密钥无效，请检查";
    struct Case {
        const char* name;
        std::size_t limit;
        std::string body;
        std::string message;
    };
    // Traces: 2047 'e's plus a three-byte character puts the 2048 cut one byte in, leaving 2047
    // bytes. 2045 plus 3 ends exactly at 2048. For the Chinese text, 2048 mod 3 = 2, so it keeps
    // 2046 bytes. With one 'e' prefixed, the cut lands one byte in and keeps 2047 bytes. A
    // four-byte character cut three bytes in leaves 2045 bytes.
    const Case cases[] = {
        {"cut at the limit", 2048, std::string(3000, 'e'), std::string(2048, 'e')},
        {"a larger limit", 4096, std::string(5000, 'e'), std::string(4096, 'e')},
        {"shorter than the limit", 2048, "quota exceeded", "quota exceeded"},
        {"an empty body", 2048, "", ""},
        {"the cut falls inside a character", 2048, std::string(2047, 'e') + cjk + "tail", std::string(2047, 'e')},
        {"the character fits exactly", 2048, std::string(2045, 'e') + cjk + "tail", std::string(2045, 'e') + cjk},
        {"Chinese, cut two bytes into a character", 2048, chinese, chinese.substr(0, 2046)},
        {"Chinese, cut one byte into a character", 2048, "e" + chinese, "e" + chinese.substr(0, 2046)},
        {"cut three bytes into a four-byte character", 2048, std::string(2045, 'e') + "🔑tail", std::string(2045, 'e')},
    };
    for (const auto& c : cases) {
        server.enqueue(ScriptedResponse::failure(403, c.body));
        const auto result = send(testRequest(server.url(), c.limit));
        EXPECT_EQ(result.error, Error(LLMClientError::httpError(403, c.message))) << c.name;
        EXPECT_TRUE(result.chunks.empty()) << c.name;
    }

    // A client's own rule sees exactly the bytes read.
    std::string seen;
    auto request = testRequest(server.url(), 100);
    // The hook receives the body already cut to the limit along with the status, and its return
    // value becomes the error message.
    request.errorMessage = [&](std::string_view body, int status) {
        seen = body;
        return "rule " + std::to_string(status);
    };
    server.enqueue(ScriptedResponse::failure(401, std::string(300, 'k')));
    EXPECT_EQ(send(request).error, Error(LLMClientError::httpError(401, "rule 401")));
    EXPECT_EQ(seen, std::string(100, 'k'));
}

// A server that echoes the key in its 401 answer around the cut at the client's limit: an echo
// across the cut is masked whole, and no part of an echo that lay past the cut is kept, in any key
// shape or encoding, also where the echo's references are padded so far that the read past the cut
// stops inside it.
TEST_F(LLMRequestPipelineTest, AKeyEchoedAcrossTheCutOfAnErrorBodyIsMaskedWhole) {
    constexpr std::size_t kLimit = 2048;
    // Three key shapes, the last 4096 bytes long so that it is longer than the limit itself.
    const std::string keys[] = {"sk-proj-4fQ9zT7wXc2LmN8bV1kR5yH3jD6pA0", "3f2b8c1e-9a4d-4e7f-b6c5-0d1a2e3f4b5c",
                                std::string(4096, 'K').replace(0, 10, "longkey-01")};
    for (const auto& key : keys) {
        for (const auto& form : {key, everyCharacterAs(key, "%%%02X"), everyCharacterAs(key, "\\u%04x"),
                                 everyCharacterAs(key, "&#%042u;")}) {
            // Each echo places the form at a different offset around the limit and carries the
            // text expected to survive masking.
            for (const auto& echo : EchoAtTheCut::around(form, kLimit)) {
                SCOPED_TRACE(form.substr(0, 12) + ", " + echo.name);
                server.enqueue(ScriptedResponse::failure(401, echo.body));
                auto request = testRequest(server.url(), kLimit);
                // The mask is built from the raw key only, yet every encoded form must still be
                // hidden.
                request.secrets = SecretMask({key});

                const auto result = send(request);

                EXPECT_EQ(result.error, Error(LLMClientError::httpError(401, echo.kept)));
            }
        }
    }
}

TEST_F(LLMRequestPipelineTest, ToolCallsAreAssembledAtTheEnd) {
    // Index 1 arrives first, and index 2 never gets a name.
    server.enqueue(ScriptedResponse::events({
        R"({"tool":{"index":1,"id":"call_b","name":"search"}})",
        R"({"tool":{"index":0,"name":"icloud_file"}})",
        R"({"tool":{"index":0,"arguments":"{\"path\":"}})",
        R"({"tool":{"index":0,"arguments":"\"a.md\"}"}})",
        R"({"tool":{"index":2,"id":"call_nameless","arguments":"{}"}})",
        R"({"tool":{"index":1,"arguments":"{}"}})",
        "[DONE]",
    }));

    const auto result = send(testRequest(server.url()));

    // Eight chunks: two name chunks, four argument fragments, one calls chunk and done.
    ASSERT_EQ(result.chunks.size(), 8u);
    EXPECT_EQ(result.chunks[0], LLMStreamChunk::toolCallName(1, "search"));
    EXPECT_EQ(result.chunks[1], LLMStreamChunk::toolCallName(0, "icloud_file"));
    const auto* calls = result.chunks[6].as<LLMStreamChunk::ToolCalls>();
    ASSERT_TRUE(calls);
    // The calls are ordered by index, not by arrival. Index 0 had no id, so it gets a generated
    // "call_" plus eight uppercase hex digits.
    ASSERT_EQ(calls->calls.size(), 2u);  // the call whose name never came is dropped
    EXPECT_EQ(calls->calls[0].function().name(), "icloud_file");
    EXPECT_EQ(calls->calls[0].function().arguments(), R"({"path":"a.md"})");
    EXPECT_EQ(calls->calls[0].type(), "function");
    const auto generatedId = Regex::compile("call_[0-9A-F]{8}");
    ASSERT_TRUE(generatedId);
    EXPECT_TRUE(generatedId->fullMatch(calls->calls[0].id())) << calls->calls[0].id();
    EXPECT_EQ(calls->calls[1], LLMToolCall("call_b", "function", LLMToolCall::FunctionCall("search", "{}")));
    EXPECT_EQ(result.chunks[7], LLMStreamChunk::done());
    EXPECT_EQ(result.error, std::nullopt);
    EXPECT_TRUE(logged("toolCalls: [icloud_file, search]"));
    EXPECT_TRUE(logged("stream done"));
}

TEST_F(LLMRequestPipelineTest, TheEndMarkerFirstGivesOnlyDone) {
    // The payload after the end marker is never read, and with no calls no toolCalls line is
    // logged.
    server.enqueue(ScriptedResponse::events({"[DONE]", R"({"content":"never read"})"}));
    const auto result = send(testRequest(server.url()));
    EXPECT_EQ(result.chunks, std::vector<LLMStreamChunk>{LLMStreamChunk::done()});
    EXPECT_EQ(result.error, std::nullopt);
    EXPECT_TRUE(logged("stream done"));
    for (const auto& line : logs.messages("llm")) EXPECT_FALSE(line.starts_with("toolCalls")) << line;
}

TEST_F(LLMRequestPipelineTest, ALastLineWithoutALineBreakIsRead) {
    ScriptedResponse response;
    // The parts go out as raw pieces; the second has no line break at all, yet its content still
    // arrives before done.
    response.parts = {"data: {\"content\":\"a\"}\r\n\r\n", "data: {\"content\":\"b\",\"end\":true}"};
    server.enqueue(response);
    const auto result = send(testRequest(server.url()));
    EXPECT_EQ(result.chunks, (std::vector<LLMStreamChunk>{LLMStreamChunk::content("a"), LLMStreamChunk::content("b"),
                                                          LLMStreamChunk::done()}));
}

TEST_F(LLMRequestPipelineTest, AnEndpointThatIsNoURLEndsTheStreamBeforeSending) {
    // None of these has a scheme, so each fails with invalidURL carrying the exact text. No
    // request reaches the server and nothing is logged.
    for (const std::string url : {"", "not a url", "api.example.com/v1/chat/completions"}) {
        const auto result = send(testRequest(url));
        EXPECT_TRUE(result.ended);
        EXPECT_TRUE(result.chunks.empty()) << url;
        EXPECT_EQ(result.error, Error(LLMClientError::invalidURL(url))) << url;
    }
    EXPECT_TRUE(server.requests().empty());
    EXPECT_TRUE(logs.messages("llm").empty());
}

TEST_F(LLMRequestPipelineTest, AReplyThatIsNotHTTPIsAnInvalidResponseAndNotRetried) {
    // The raw server answers with a line that is not an HTTP status line.
    RawSocketServer garbage([](RawConnection& c) {
        c.readRequest();
        c.send("220 smtp.example ESMTP ready\r\n");
    });
    const auto result = send(testRequest(garbage.url()));
    // Unlike an HTTP status failure, this error is delivered both as a chunk and as the result's
    // error.
    EXPECT_EQ(result.chunks, std::vector<LLMStreamChunk>{LLMStreamChunk::error(LLMClientError::invalidResponse())});
    EXPECT_EQ(result.error, Error(LLMClientError::invalidResponse()));
    // A single connection shows the invalid response was not retried.
    EXPECT_EQ(garbage.connectionCount(), 1);
    EXPECT_TRUE(logged("stream error: 无效的服务器响应"));
}

TEST_F(LLMRequestPipelineTest, TheRequestIsDumpedWithItsSecretsMasked) {
    server.enqueue(ScriptedResponse::events({"[DONE]"}));
    send(testRequest(server.url("/v1/chat")));

    const auto llm = logs.messages("llm");
    const auto dump =
        std::find_if(llm.begin(), llm.end(), [](const auto& l) { return l.starts_with("curl equivalent:"); });
    ASSERT_NE(dump, llm.end());
    EXPECT_NE(dump->find("curl -X POST '" + server.url("/v1/chat") + "'"), std::string::npos) << *dump;
    // The dumped header shows only the key's last four characters, and the full key from
    // testRequest never appears anywhere in the dump.
    EXPECT_NE(dump->find("-H 'Authorization: Bearer ****6789'"), std::string::npos) << *dump;
    EXPECT_NE(dump->find("-H 'X-Corvane-SSE-Stream: 1'"), std::string::npos) << *dump;
    EXPECT_NE(dump->find(R"(-d '{"model":"test-model","stream":true}')"), std::string::npos) << *dump;
    EXPECT_EQ(dump->find("sk-test-0123456789"), std::string::npos) << *dump;
}

TEST_F(LLMRequestPipelineTest, AnUnloggedRequestWritesNoRequestOrOutcomeLines) {
    server.enqueue(ScriptedResponse::events({R"({"tool":{"name":"x"}})", "[DONE]"}));
    server.enqueue(ScriptedResponse::failure(502, "down"));
    auto request = testRequest(server.url());
    // With logging off, the success and the 502 both leave the "llm" category empty. Each send
    // consumes one of the two enqueued answers.
    request.logged = false;

    EXPECT_EQ(sendThroughPipeline(request, std::nullopt, nullptr, sleeper).chunks.back(), LLMStreamChunk::done());
    EXPECT_EQ(sendThroughPipeline(request, std::nullopt, nullptr, sleeper).error,
              Error(LLMClientError::httpError(502, "down")));
    EXPECT_TRUE(logs.messages("llm").empty());
}

TEST_F(LLMRequestPipelineTest, TextThatIsNotUTF8IsSentAsReplacementCharacters) {
    server.enqueue(ScriptedResponse::events({"[DONE]"}));
    auto request = testRequest(server.url());
    request.makeBody = [] {
        nlohmann::json body;
        // The literal is split because a hex escape takes every following hex digit, so "\xFEary"
        // would swallow the 'a'. Each invalid byte is sent as U+FFFD.
        body["messages"] = {{{"role", "tool"},
                             {"content",
                              "bin\xFF\xFE"
                              "ary"}}};
        return body;
    };

    EXPECT_EQ(send(request).error, std::nullopt);
    const auto sent = nlohmann::json::parse(server.requests().at(0).body);
    EXPECT_EQ(sent["messages"][0]["content"], "bin\uFFFD\uFFFDary");
}

TEST_F(LLMRequestPipelineTest, TheModelComesFromTheRequestThenTheProviderThenTheClient) {
    LLMConfig named;
    named.model = "";
    const LLMConfig unnamed;
    const LLMProviderConfig deepseek(LLMProvider::deepseek, "k");
    const LLMProviderConfig ark(LLMProvider::ark, "k");
    // An explicitly set empty model still counts as chosen.
    EXPECT_EQ(LLMRequestPipeline::chooseModel(named, deepseek, "client"), "");  // an empty name counts as set
    // With no request model, a provider's default comes next. deepseek has one; ark has none, so
    // the client's model is used, and with no client model the result is nullopt.
    EXPECT_EQ(LLMRequestPipeline::chooseModel(unnamed, deepseek, "client"), "deepseek-v4-flash");
    EXPECT_EQ(LLMRequestPipeline::chooseModel(unnamed, ark, "client"), "client");
    EXPECT_EQ(LLMRequestPipeline::chooseModel(unnamed, ark, std::nullopt), std::nullopt);
}

// The resident memory of this process, in bytes.
std::size_t residentBytes() {
    std::ifstream statm("/proc/self/statm");
    std::size_t pages = 0, resident = 0;
    statm >> pages >> resident;
    return resident * static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
}

// A server that sends one line without end (here up to 1 GiB) costs the line cap, not the line: the
// request fails as soon as the cap is passed (the server gets to send little more than the cap and
// what the sockets buffer), and memory stays flat.
TEST_F(LLMRequestPipelineTest, AnEndlessLineFailsAtTheCapWithMemoryFlat) {
    // 1024 blocks of 1 MiB make up to 1 GiB.
    constexpr int kBlocks = 1024;
    std::atomic<int> sent = 0;
    RawSocketServer flood([&](RawConnection& c) {
        c.readRequest();
        // Opens a data line with a JSON string that is never closed and never followed by a line
        // break.
        c.send("HTTP/1.1 200 OK\r\nContent-Type: text/event-stream\r\nConnection: close\r\n\r\ndata: {\"content\":\"");
        // The server stops once its blocks run out or a send fails, which happens when the client
        // drops the connection.
        const std::string block(1 << 20, 'x');
        while (sent < kBlocks && c.send(block)) ++sent;
    });
    std::atomic<bool> done = false;
    std::atomic<std::size_t> peak = 0;
    const auto baseline = residentBytes();
    // Samples the resident size every 5 ms, keeping the peak seen while the request runs.
    std::thread sampler([&] {
        while (!done) {
            peak = std::max(peak.load(), residentBytes());
            std::this_thread::sleep_for(5ms);
        }
    });

    const auto result = send(testRequest(flood.url()));

    done = true;
    sampler.join();
    // The growth is measured over the baseline, and the min keeps the subtraction from wrapping
    // when the peak is lower. It must stay under 64 MiB.
    EXPECT_LT(peak.load() - std::min(peak.load(), baseline), std::size_t(64) << 20);
    ASSERT_TRUE(result.error && result.error->as<TransportError>());
    // The transport error names the 8 MB line cap.
    EXPECT_EQ(result.error->description(), "网络请求失败：服务器发来的一行数据超过 8 MB，已停止接收");
    EXPECT_EQ(result.chunks, std::vector<LLMStreamChunk>{LLMStreamChunk::error(*result.error)});
    EXPECT_EQ(flood.connectionCount(), 1);
    // Fewer than 64 blocks sent means reading stopped soon after the cap, not at the end of the
    // flood.
    EXPECT_LT(sent.load(), kBlocks / 16) << "the request read on past the cap";
}

}  // namespace
