#pragma once

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QString>
#include <atomic>
#include <cstring>
#include <functional>
#include <thread>
#include <vector>

namespace pimo::testing {

// Runs the calling thread's Qt events until `done` holds or the deadline (against hangs) passes.
inline void spinUntil(int milliseconds, const std::function<bool()>& done) {
    QDeadlineTimer deadline(milliseconds);
    while (!done() && !deadline.hasExpired()) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
}

// Connections to a local socket that never say anything, as a hostile local program opens them.
// They are made from a thread of their own (each connect waits while the server's backlog is
// full) while this thread runs the server's events.
class SilentConnections {
public:
    SilentConnections(const QString& serverName, int count) : fds_(count, -1) {
        std::atomic<int> connected{0};
        const QByteArray path = serverName.toLocal8Bit();
        std::thread opener([&] {
            for (int& fd : fds_) {
                fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
                sockaddr_un address{};
                address.sun_family = AF_UNIX;
                std::strncpy(address.sun_path, path.constData(), sizeof(address.sun_path) - 1);
                if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0) ++connected;
            }
        });
        spinUntil(30000, [&] { return connected == count; });
        opener.join();
        connected_ = connected;
    }
    ~SilentConnections() {
        for (const int fd : fds_)
            if (fd >= 0) ::close(fd);
    }
    SilentConnections(const SilentConnections&) = delete;
    SilentConnections& operator=(const SilentConnections&) = delete;

    int connected() const { return connected_; }

    // How many of them the server has closed so far (a read sees their end).
    int closedByServer() {
        for (int& fd : fds_) {
            char byte = 0;
            if (fd >= 0 && ::recv(fd, &byte, 1, MSG_DONTWAIT) == 0) {
                ::close(fd);
                fd = -1;
                ++closed_;
            }
        }
        return closed_;
    }

private:
    std::vector<int> fds_;
    int connected_ = 0;
    int closed_ = 0;
};

}  // namespace pimo::testing
