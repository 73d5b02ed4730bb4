/*
 * Exercises the curl-based HTTP transport end to end against loopback servers: a scripted SSE
 * server, a raw socket server that can send malformed or stalled replies, and a TLS server.
 * CurlTransport::post sends the request, reports the status once through the handler's onStatus,
 * then streams body bytes through onBody until the handler returns false or the transfer ends, and
 * returns no error on success. The tests pin header order and the removal of the internal
 * streaming marker, origin-bound redirects that keep POST, the mapping of socket and protocol
 * failures to TransportError kinds, idle timeouts, cancellation through a stop token, and
 * certificate verification.
 */
#include "corvane/clients/CurlTransport.h"

#include <gtest/gtest.h>

#include <httplib.h>

#include <chrono>
#include <thread>
#include <tuple>

#include "corvane/base/Text.h"
#include "tests/support/clients/LoopbackSseServer.h"
#include "tests/support/clients/RawSocketServer.h"

using namespace corvane;
using namespace corvane::testing;
using namespace std::chrono_literals;
using Kind = TransportError::Kind;

namespace {

using SteadyClock = std::chrono::steady_clock;

// Records what the transport hands over; can stop the transfer after a number of body bytes.
class RecordingHandler final : public HttpResponseHandler {
public:
    // SIZE_MAX as the default means the handler never stops the transfer on its own.
    explicit RecordingHandler(std::size_t stopAfterBytes = SIZE_MAX) : stopAfterBytes_(stopAfterBytes) {}

    // These expectations enforce the handler contract: one status, delivered before any body
    // bytes.
    void onStatus(int s) override {
        EXPECT_FALSE(status) << "the status came twice";
        EXPECT_TRUE(body.empty()) << "body bytes came before the status";
        status = s;
    }
    // Counts deliveries so tests can tell a streamed body from a buffered one; returning false
    // asks the transport to stop, and with a limit of 1 any non-empty first delivery already
    // returns false.
    bool onBody(std::string_view bytes) override {
        EXPECT_TRUE(status) << "body bytes came before the status";
        body.append(bytes);
        ++pieces;
        return body.size() < stopAfterBytes_;
    }

    std::optional<int> status;
    std::string body;
    int pieces = 0;

private:
    std::size_t stopAfterBytes_;
};

// Carries the streaming marker header, which the transport must strip before sending; the tests
// check it never reaches the wire.
HttpRequest streamingRequest(std::string url, std::string body = R"({"stream":true})") {
    return HttpRequest{
        std::move(url),
        {{"Authorization", "Bearer sk-test"},
         {"Content-Type", "application/json"},
         {"Accept", "text/event-stream"},
         {std::string(HttpRequest::streamingMarkerName), std::string(HttpRequest::streamingMarkerValue)}},
        std::move(body)};
}

// With no Content-Length, Connection: close lets the raw server end the body simply by closing the
// socket.
const std::string kHttpOk = "HTTP/1.1 200 OK\r\nContent-Type: text/event-stream\r\nConnection: close\r\n\r\n";

// ADD_FAILURE keeps the test failing even when the fallback Kind::other happens to match the kind
// the caller expects.
TransportError::Kind kindOf(const std::optional<Error>& error) {
    if (!error || !error->as<TransportError>()) {
        ADD_FAILURE() << "expected a transport error, got " << (error ? error->debugDescription() : "none");
        return Kind::other;
    }
    return error->as<TransportError>()->kind;
}

}  // namespace

TEST(CurlTransportTest, StreamsTheBodyAfterTheStatusWithoutTheMarker) {
    LoopbackSseServer server;
    auto response = ScriptedResponse::events({"{\"n\":1}", "{\"n\":2}", "[DONE]"});
    // Spacing the events 30ms apart lets curl deliver them in separate callbacks, which the piece
    // count below relies on.
    response.delayBetweenParts = 30ms;
    server.enqueue(response);
    RecordingHandler handler;

    EXPECT_EQ(CurlTransport::post(streamingRequest(server.url("/v1/chat/completions")), handler), std::nullopt);

    EXPECT_EQ(handler.status, 200);
    EXPECT_EQ(handler.body, "data: {\"n\":1}\n\ndata: {\"n\":2}\n\ndata: [DONE]\n\n");
    EXPECT_GE(handler.pieces, 3) << "the body was buffered instead of streamed";
    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].method, "POST");
    EXPECT_EQ(requests[0].path, "/v1/chat/completions");
    EXPECT_EQ(requests[0].body, R"({"stream":true})");
    EXPECT_EQ(requests[0].header("Authorization"), "Bearer sk-test");
    EXPECT_EQ(requests[0].header("Accept"), "text/event-stream");
    EXPECT_FALSE(requests[0].hasHeader("X-Corvane-SSE-Stream"));
    EXPECT_FALSE(requests[0].hasHeader("Expect"));
}

// On the wire: headers in the given order, the marker in any spelling gone, an empty value sent.
TEST(CurlTransportTest, SendsHeadersInOrderAndNeverTheMarker) {
    RawSocketServer server([](RawConnection& c) {
        c.readRequest();
        c.send(kHttpOk + "data: ok\n\n");
    });
    // A 64 KiB body is large enough that curl would usually add Expect: 100-continue, so its
    // absence below is meaningful.
    auto request = streamingRequest(server.url("/v1/messages"), std::string(64 * 1024, 'x'));
    // An empty value must still go out as a bare header, and putting it first checks that order
    // holds from the very first header.
    request.headers.insert(request.headers.begin(), {"x-api-key", ""});
    // The lowercase spelling checks that the marker is matched case-insensitively.
    request.headers.emplace_back("x-corvane-sse-stream", "true");
    request.headers.emplace_back("anthropic-version", "2023-06-01");
    RecordingHandler handler;

    EXPECT_EQ(CurlTransport::post(request, handler), std::nullopt);

    EXPECT_EQ(handler.body, "data: ok\n\n");
    const auto raw = server.requests().at(0);
    const auto head = raw.substr(0, raw.find("\r\n\r\n"));
    // Everything after the blank line that ends the head is body; the 4 accounts for that
    // CRLFCRLF.
    EXPECT_EQ(raw.size() - head.size() - 4, 64u * 1024) << "the body did not arrive whole";
    EXPECT_EQ(text::asciiLowercased(head).find("x-corvane-sse-stream"), std::string::npos) << head;
    EXPECT_EQ(head.find("Expect"), std::string::npos) << head;
    const auto apiKey = head.find("\r\nx-api-key:\r\n");
    const auto authorization = head.find("\r\nAuthorization: Bearer sk-test\r\n");
    const auto contentType = head.find("\r\nContent-Type: application/json\r\n");
    const auto accept = head.find("\r\nAccept: text/event-stream\r\n");
    const auto version = head.find("\r\nanthropic-version: 2023-06-01\r\n");
    ASSERT_NE(apiKey, std::string::npos) << head;
    ASSERT_NE(version, std::string::npos) << head;
    EXPECT_LT(apiKey, authorization);
    EXPECT_LT(authorization, contentType);
    EXPECT_LT(contentType, accept);
    EXPECT_LT(accept, version);
}

TEST(CurlTransportTest, FollowsRedirectsKeepingThePost) {
    LoopbackSseServer server;
    // 307 keeps the method by definition while 302 commonly lets clients switch to GET; both must
    // still repeat the POST with the same body.
    for (int status : {307, 302}) {
        ScriptedResponse redirect;
        redirect.status = status;
        redirect.headers = {{"Location", server.url("/moved")}};
        redirect.parts = {"redirect body"};
        server.enqueue(redirect);
        server.enqueue(ScriptedResponse::events({"{}"}));
        RecordingHandler handler;

        EXPECT_EQ(CurlTransport::post(streamingRequest(server.url("/v1")), handler), std::nullopt);
        EXPECT_EQ(handler.status, 200);
        EXPECT_EQ(handler.body, "data: {}\n\n");
    }
    const auto requests = server.requests();
    // Two redirects and two followed requests, all of them POSTs with the original body and
    // without the marker.
    ASSERT_EQ(requests.size(), 4u);
    for (const auto& r : requests) {
        EXPECT_EQ(r.method, "POST");
        EXPECT_EQ(r.body, R"({"stream":true})");
        EXPECT_FALSE(r.hasHeader("X-Corvane-SSE-Stream"));
    }
    // The second request is the one that followed the first redirect.
    EXPECT_EQ(requests[1].path, "/moved");
}

// Credentials never leave the origin they were configured for: a redirect to another host or
// port, or from https to plain http, is refused before anything is sent there.
TEST(CurlTransportTest, RedirectsStayWithinTheOrigin) {
    // Scheme and host compare case-insensitively, and a default port (443 for https, 80 for http)
    // equals an omitted one; a change of scheme, host or port, or an empty target, is not the same
    // origin.
    const std::tuple<const char*, const char*, bool> origins[] = {
        {"https://api.example.com/v1/messages", "https://API.example.com:443/v2/messages?x=1", true},
        {"http://127.0.0.1:8080/a", "http://127.0.0.1:8080/b", true},
        {"http://example.com/a", "http://example.com:80/b", true},
        {"https://api.example.com/v1", "http://api.example.com/v1", false},
        {"http://api.example.com/v1", "https://api.example.com/v1", false},
        {"https://api.example.com/v1", "https://evil.example.net/v1", false},
        {"https://api.example.com/v1", "https://api.example.com:8443/v1", false},
        {"https://api.example.com/v1", "", false},
    };
    for (const auto& [from, to, same] : origins)
        EXPECT_EQ(CurlTransport::sameOrigin(from, to), same) << from << " " << to;

    LoopbackSseServer server, elsewhere;
    // One target is another server and the other is this server's own port under https, a scheme
    // change, so both must be refused.
    for (const auto& target : {elsewhere.url("/v1"), "https://127.0.0.1:" + std::to_string(server.port()) + "/v1"}) {
        ScriptedResponse moved;
        moved.status = 308;
        moved.headers = {{"Location", target}};
        server.enqueue(moved);
        RecordingHandler handler;

        const auto error = CurlTransport::post(streamingRequest(server.url("/v1")), handler);

        ASSERT_TRUE(error) << target;
        // A refused redirect is kind other, and no status is reported because the 308 answer never
        // reaches the handler.
        EXPECT_EQ(kindOf(error), Kind::other) << target;
        EXPECT_EQ(handler.status, std::nullopt) << target;
        EXPECT_NE(error->description().find("为保护密钥未跟随"), std::string::npos) << error->description();
    }
    EXPECT_TRUE(elsewhere.requests().empty());
}

TEST(CurlTransportTest, FailingStatusesAndEmptyBodiesStillReportTheirStatus) {
    LoopbackSseServer server;
    // A failing status is no transport error: the handler still gets the status and body so the
    // caller can read the vendor's message.
    server.enqueue(ScriptedResponse::failure(503, R"({"error":"busy"})"));
    server.enqueue(ScriptedResponse::failure(200, ""));
    RecordingHandler failing, empty;

    EXPECT_EQ(CurlTransport::post(streamingRequest(server.url()), failing), std::nullopt);
    EXPECT_EQ(CurlTransport::post(streamingRequest(server.url()), empty), std::nullopt);

    EXPECT_EQ(failing.status, 503);
    EXPECT_EQ(failing.body, R"({"error":"busy"})");
    EXPECT_EQ(empty.status, 200);
    EXPECT_EQ(empty.body, "");
}

TEST(CurlTransportTest, TheHandlerCanStopEarlyWithoutAFailure) {
    LoopbackSseServer server;
    // Fifty events 200ms apart would take about ten seconds, so only an early stop keeps this test
    // quick.
    auto endless = ScriptedResponse::events(std::vector<std::string>(50, "{\"more\":true}"));
    endless.delayBetweenParts = 200ms;
    server.enqueue(endless);
    RecordingHandler handler(1);

    // A transfer that went on after the handler's stop would hand it the later events too.
    EXPECT_EQ(CurlTransport::post(streamingRequest(server.url()), handler), std::nullopt);
    EXPECT_EQ(handler.body, "data: {\"more\":true}\n\n");
}

TEST(CurlTransportTest, BrokenRepliesBecomeTransportErrors) {
    struct Case {
        const char* name;
        RawSocketServer::Script script;
        Kind kind;
    };
    // Each script reads the request and then breaks the reply at a different point.
    const Case cases[] = {
        {"not HTTP at all",
         [](RawConnection& c) {
             c.readRequest();
             c.send("SSH-2.0-OpenSSH_9.2\r\n\r\nhello\r\n");
         },
         Kind::badServerResponse},
        {"closed before the headers", [](RawConnection& c) { c.readRequest(); }, Kind::networkConnectionLost},
        {"closed inside the headers",
         [](RawConnection& c) {
             c.readRequest();
             c.send("HTTP/1.1 200 OK\r\nContent-Type: text/ev");
         },
         Kind::networkConnectionLost},
        {"closed inside the body",
         [](RawConnection& c) {
             c.readRequest();
             // Content-Length promises 100 bytes, but only the 10-byte event arrives before the
             // close.
             c.send("HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\ndata: {}\n\n");
         },
         Kind::networkConnectionLost},
    };
    for (const auto& c : cases) {
        RawSocketServer server(c.script);
        RecordingHandler handler;
        EXPECT_EQ(kindOf(CurlTransport::post(streamingRequest(server.url()), handler)), c.kind) << c.name;
    }

    // Binding a server and then dropping it leaves a port with nothing listening, so the
    // connection is refused.
    int freePort;
    {
        RawSocketServer closed([](RawConnection&) {});
        freePort = closed.port();
    }
    RecordingHandler refused;
    EXPECT_EQ(
        kindOf(CurlTransport::post(streamingRequest("http://127.0.0.1:" + std::to_string(freePort) + "/"), refused)),
        Kind::cannotConnectToHost);

    RecordingHandler unsupported;
    // An unsupported scheme fails before any status, as kind other.
    EXPECT_EQ(kindOf(CurlTransport::post(streamingRequest("file:///etc/hostname"), unsupported)), Kind::other);
    EXPECT_FALSE(unsupported.status);
}

// Cut off after the idle time: the server never closes the stream by itself.
TEST(CurlTransportTest, ASilentServerTimesOutAfterTheIdleTime) {
    RawSocketServer server([&](RawConnection& c) {
        c.readRequest();
        c.send(kHttpOk + "data: first\n\n");
        // The socket stays open without sending, so only the idle timeout can end the transfer.
        c.holdOpen();
    });
    auto request = streamingRequest(server.url());
    request.idleTimeout = 1s;
    RecordingHandler handler;

    const auto start = SteadyClock::now();
    EXPECT_EQ(kindOf(CurlTransport::post(request, handler)), Kind::timedOut);
    const auto elapsed = SteadyClock::now() - start;
    // 900ms rather than the full second leaves slack for timer granularity.
    EXPECT_GE(elapsed, 900ms);
    EXPECT_EQ(handler.body, "data: first\n\n");
}

// The transfer ends on the cancel: the server never closes it by itself.
TEST(CurlTransportTest, CancellationEndsASilentTransferWithoutWaitingForTheServer) {
    struct Case {
        const char* name;
        std::string sentBeforeSilence;
    };
    // Silence before the headers and silence inside the body must both end on the cancel.
    const Case cases[] = {{"silent before the headers", ""}, {"silent in the body", kHttpOk + "data: first\n\n"}};
    for (const auto& c : cases) {
        RawSocketServer server([&](RawConnection& connection) {
            connection.readRequest();
            connection.send(c.sentBeforeSilence);
            connection.holdOpen();
        });
        std::stop_source stop;
        // Requests the stop from another thread after 300ms; the jthread joins at the end of the
        // iteration, so it outlives the post call.
        std::jthread canceller([&] {
            std::this_thread::sleep_for(300ms);
            stop.request_stop();
        });
        RecordingHandler handler;

        const auto error = CurlTransport::post(streamingRequest(server.url()), handler, stop.get_token());

        // A cancel is reported as the agent's cancelled error, not as a transport error.
        EXPECT_EQ(error, std::optional<Error>(AgentError::cancelled())) << c.name;
    }
}

TEST(CurlTransportTest, TlsPeersAreAlwaysVerified) {
    const std::string dir = std::string(PIMO_FIXTURES_DIR) + "/tls/";
    httplib::SSLServer server((dir + "loopback-cert.pem").c_str(), (dir + "loopback-key.pem").c_str());
    ASSERT_TRUE(server.is_valid());
    server.Post(".*", [](const httplib::Request&, httplib::Response& r) {
        r.set_content("data: {}\n\n", "text/event-stream");
    });
    const int port = server.bind_to_any_port("127.0.0.1");
    std::thread listener([&] { server.listen_after_bind(); });
    // Waits up to five seconds (500 × 10ms) for the listener thread to start serving.
    for (int i = 0; i < 500 && !server.is_running(); ++i) std::this_thread::sleep_for(10ms);
    RecordingHandler handler;

    const auto error =
        CurlTransport::post(streamingRequest("https://127.0.0.1:" + std::to_string(port) + "/"), handler);

    // Stopping and joining before the assertions keeps the listener thread from outliving a failed
    // ASSERT.
    server.stop();
    listener.join();
    ASSERT_TRUE(error && error->as<TransportError>());
    EXPECT_EQ(error->as<TransportError>()->kind, Kind::other) << error->debugDescription();
    // 60 is libcurl's code for a failed peer certificate verification, so any other failure kind
    // is caught here.
    EXPECT_EQ(error->as<TransportError>()->code, 60) << "not a certificate failure: " << error->debugDescription();
    EXPECT_FALSE(handler.status);
}
