#pragma once

#include <chrono>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace corvane::testing {

// One scripted answer of the loopback server.
struct ScriptedResponse {
    int status = 200;
    std::vector<std::pair<std::string, std::string>> headers;  // sent besides Content-Type
    std::string contentType = "text/event-stream";
    // The body, written piece by piece as chunks of a chunked transfer.
    std::vector<std::string> parts;
    // Waited before each part after the first; the server's shutdown cuts a wait short.
    std::chrono::milliseconds delayBetweenParts{0};
    // After the last part the connection is cut instead of the body being ended properly.
    bool dropAfterParts = false;

    // A complete SSE body of "data: <payload>\n\n" events.
    static ScriptedResponse events(const std::vector<std::string>& payloads);
    // A non-2xx answer with a plain body.
    static ScriptedResponse failure(int status, std::string body);
};

// What the server received; header names as the client wrote them.
struct RecordedRequest {
    std::string method;
    std::string path;
    std::multimap<std::string, std::string> headers;
    std::string body;

    bool hasHeader(const std::string& name) const;  // name compared without regard to case
    std::string header(const std::string& name) const;
};

// An HTTP server on 127.0.0.1 at a free port, answering every request with the next scripted
// response (500 "no scripted response" when none is left) and recording what it received. It
// runs until it is destroyed.
class LoopbackSseServer {
public:
    LoopbackSseServer();
    ~LoopbackSseServer();
    LoopbackSseServer(const LoopbackSseServer&) = delete;
    LoopbackSseServer& operator=(const LoopbackSseServer&) = delete;

    int port() const;
    // "http://127.0.0.1:<port>" followed by `path`.
    std::string url(const std::string& path = "/") const;

    void enqueue(ScriptedResponse response);
    std::vector<RecordedRequest> requests() const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace corvane::testing
