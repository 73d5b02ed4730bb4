#include "tests/support/clients/RawSocketServer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <stdexcept>

namespace corvane::testing {
namespace {

using Clock = std::chrono::steady_clock;
constexpr std::chrono::milliseconds kPollSlice{50};  // how often waits look at the stop flag

std::size_t contentLength(const std::string& head) {
    std::string lower = head;
    std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
    const auto at = lower.find("\ncontent-length:");
    return at == std::string::npos ? 0 : std::strtoul(lower.c_str() + at + 16, nullptr, 10);
}

}  // namespace

bool RawConnection::waitReadable(Clock::time_point deadline) const {
    while (!server_.stopping_.load() && Clock::now() < deadline) {
        pollfd p{fd_, POLLIN, 0};
        if (poll(&p, 1, static_cast<int>(kPollSlice.count())) > 0) return true;
    }
    return false;
}

std::string RawConnection::readRequest(std::chrono::milliseconds limit) {
    const auto deadline = Clock::now() + limit;
    std::string data;
    char buffer[4096];
    for (;;) {
        const auto headEnd = data.find("\r\n\r\n");
        if (headEnd != std::string::npos && data.size() >= headEnd + 4 + contentLength(data.substr(0, headEnd))) break;
        if (!waitReadable(deadline)) break;
        const auto n = recv(fd_, buffer, sizeof buffer, 0);
        if (n <= 0) break;
        data.append(buffer, static_cast<std::size_t>(n));
    }
    std::lock_guard lock(server_.mutex_);
    server_.requests_.push_back(data);
    return data;
}

bool RawConnection::send(std::string_view bytes) {
    while (!bytes.empty()) {
        pollfd p{fd_, POLLOUT, 0};
        if (server_.stopping_.load()) return false;
        if (poll(&p, 1, static_cast<int>(kPollSlice.count())) <= 0) continue;  // a client that reads slowly
        const auto n = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) continue;
        if (n <= 0) return false;
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

bool RawConnection::holdOpen() {
    char buffer[512];
    while (waitReadable(Clock::time_point::max())) {
        if (recv(fd_, buffer, sizeof buffer, 0) <= 0) return true;  // the client closed it
    }
    return false;
}

RawSocketServer::RawSocketServer(Script script) : script_(std::move(script)) {
    listenFd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = 0;
    socklen_t length = sizeof address;
    if (listenFd_ < 0 || bind(listenFd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        listen(listenFd_, 8) != 0 || getsockname(listenFd_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        if (listenFd_ >= 0) close(listenFd_);
        throw std::runtime_error("the raw-socket server could not listen on the loopback address");
    }
    port_ = ntohs(address.sin_port);
    thread_ = std::thread([this] { acceptLoop(); });
}

RawSocketServer::~RawSocketServer() {
    stopping_ = true;
    thread_.join();
    close(listenFd_);
}

std::string RawSocketServer::url(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(port_) + path;
}

std::vector<std::string> RawSocketServer::requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
}

void RawSocketServer::acceptLoop() {
    while (!stopping_.load()) {
        pollfd p{listenFd_, POLLIN, 0};
        if (poll(&p, 1, static_cast<int>(kPollSlice.count())) <= 0) continue;
        const int fd = accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) continue;
        ++connections_;
        RawConnection connection(fd, *this);
        script_(connection);
        close(fd);
    }
}

}  // namespace corvane::testing
