#include "widget/host/ReloadServer.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QLocalSocket>
#include <atomic>
#include <cstring>
#include <memory>
#include <thread>
#include <vector>

#include "platform/LocalSocketWidgetCenter.h"
#include "tests/support/TemporaryDirectory.h"
#include "widget/host/HostError.h"

using namespace pimo::widget;
using pimo::testing::TemporaryDirectory;

namespace {

void spinUntil(int milliseconds, const std::function<bool()>& done) {
    QDeadlineTimer deadline(milliseconds);
    while (!done() && !deadline.hasExpired()) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
}

class ReloadServerTest : public ::testing::Test {
protected:
    TemporaryDirectory dir;
    QString name = QString::fromStdString((dir / "group.test").string());
    ReloadServer server{name};
    QStringList kinds;

    void SetUp() override {
        QObject::connect(&server, &ReloadServer::reloadRequested, [this](const QString& kind) { kinds.append(kind); });
    }
};

TEST_F(ReloadServerTest, EachLineTheApplicationSendsIsAKindToReload) {
    ASSERT_TRUE(server.listen());
    pimo::platform::LocalSocketWidgetCenter center(name);
    center.reloadTimelines("TodayPlanWidget");
    center.reloadTimelines("Other");
    spinUntil(5000, [&] { return kinds.size() >= 2; });
    kinds.sort();
    EXPECT_EQ(kinds, (QStringList{"Other", "TodayPlanWidget"}));

    // One line per connection: what follows it is not read, and the connection is closed.
    QLocalSocket peer;
    peer.connectToServer(name);
    ASSERT_TRUE(peer.waitForConnected(5000));
    peer.write("A\r\nB\n");
    peer.flush();
    spinUntil(5000, [&] { return peer.state() == QLocalSocket::UnconnectedState; });
    EXPECT_EQ(kinds.mid(2), QStringList{"A"}) << "line-end spaces are dropped";
    EXPECT_EQ(peer.state(), QLocalSocket::UnconnectedState);
}

// Connections that say nothing are closed after a short while, and the oldest make room for new
// ones, so the application's request gets through behind a hundred of them.
TEST_F(ReloadServerTest, SilentConnectionsNeverKeepTheApplicationOut) {
    ASSERT_TRUE(server.listen());
    constexpr int kSilent = 100;
    std::atomic<int> connected{0};
    std::vector<int> silent(kSilent, -1);
    std::thread opener([&] {  // blocking connects: each waits while the backlog is full
        for (int& fd : silent) {
            fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
            sockaddr_un address{};
            address.sun_family = AF_UNIX;
            std::strncpy(address.sun_path, name.toLocal8Bit().constData(), sizeof(address.sun_path) - 1);
            if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0) ++connected;
        }
    });
    spinUntil(30000, [&] { return connected == kSilent; });
    opener.join();
    EXPECT_EQ(connected, kSilent);

    pimo::platform::LocalSocketWidgetCenter center(name);
    center.reloadTimelines("TodayPlanWidget");
    spinUntil(30000, [&] { return kinds.size() == 1; });
    EXPECT_EQ(kinds, QStringList{"TodayPlanWidget"});

    // Every silent connection is closed by the server: a read sees its end.
    int closed = 0;
    spinUntil(30000, [&] {
        for (int& fd : silent) {
            char byte = 0;
            if (fd >= 0 && ::recv(fd, &byte, 1, MSG_DONTWAIT) == 0) {
                ::close(fd);
                fd = -1;
                ++closed;
            }
        }
        return closed == kSilent;
    });
    EXPECT_EQ(closed, kSilent);
    for (const int fd : silent)
        if (fd >= 0) ::close(fd);
}

TEST_F(ReloadServerTest, OnlyTheUserMayConnect) {
    ASSERT_TRUE(server.listen());
    struct stat status {};
    ASSERT_EQ(::stat(name.toLocal8Bit().constData(), &status), 0);
    EXPECT_TRUE(S_ISSOCK(status.st_mode));
    EXPECT_EQ(status.st_mode & 077, 0u);
}

TEST_F(ReloadServerTest, AnOverlongLineEndsTheConnection) {
    ASSERT_TRUE(server.listen());
    QLocalSocket peer;
    peer.connectToServer(name);
    ASSERT_TRUE(peer.waitForConnected(5000));
    peer.write(QByteArray(ReloadServer::kLongestLine + 10, 'x') + "\nTodayPlanWidget\n");
    peer.flush();
    spinUntil(5000, [&] { return peer.state() == QLocalSocket::UnconnectedState; });
    EXPECT_EQ(peer.state(), QLocalSocket::UnconnectedState);
    EXPECT_TRUE(kinds.isEmpty());
}

TEST_F(ReloadServerTest, ASecondHostIsRefusedButASocketLeftByADeadOneIsReplaced) {
    ASSERT_TRUE(server.listen());
    ReloadServer second(name);
    const auto refused = second.listen();
    ASSERT_FALSE(refused);
    EXPECT_TRUE(isHostError(refused.error(), HostErrorCode::AlreadyRunning));

    // A socket file nobody listens on any more, as a killed host leaves it.
    const QString stale = QString::fromStdString((dir / "group.stale").string());
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, stale.toLocal8Bit().constData(), sizeof(address.sun_path) - 1);
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
    ::close(fd);
    ReloadServer replacing(stale);
    EXPECT_TRUE(replacing.listen());
}

}  // namespace
