#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace corvane::testing {

class RawSocketServer;

// One accepted connection of the raw-socket server. Every wait ends when the server stops.
class RawConnection {
public:
    RawConnection(int fd, RawSocketServer& server) : fd_(fd), server_(server) {}

    // Reads the request head and a body of its Content-Length; gives what arrived, possibly less
    // when the client went silent or away.
    std::string readRequest(std::chrono::milliseconds limit = std::chrono::seconds(5));
    // Writes bytes, waiting while the client does not read; false when the client has gone or the
    // server stops.
    bool send(std::string_view bytes);
    // Sends nothing and keeps the connection open until the client closes it or the server stops:
    // a client that waits for the server to close it never returns. True when the client closed it.
    bool holdOpen();

private:
    // Waits until the socket is readable; false after `limit` or when the server stops.
    bool waitReadable(std::chrono::steady_clock::time_point deadline) const;

    int fd_;
    RawSocketServer& server_;
};

// A TCP server on 127.0.0.1 at a free port that runs a script on each accepted connection, one
// connection at a time, on its own thread: for replies that no HTTP library makes (no HTTP at all,
// a close before the headers, silence, bytes in deliberately awkward pieces). It records each
// request it read.
class RawSocketServer {
public:
    using Script = std::function<void(RawConnection&)>;

    explicit RawSocketServer(Script script);
    ~RawSocketServer();
    RawSocketServer(const RawSocketServer&) = delete;
    RawSocketServer& operator=(const RawSocketServer&) = delete;

    int port() const { return port_; }
    std::string url(const std::string& path = "/") const;
    // The raw requests (head and body) that the scripts read, in order.
    std::vector<std::string> requests() const;
    int connectionCount() const { return connections_.load(); }

private:
    void acceptLoop();

    Script script_;
    int listenFd_ = -1;
    int port_ = 0;
    std::atomic<bool> stopping_{false};
    std::atomic<int> connections_{0};
    mutable std::mutex mutex_;
    std::vector<std::string> requests_;
    std::thread thread_;

    friend class RawConnection;
};

}  // namespace corvane::testing
