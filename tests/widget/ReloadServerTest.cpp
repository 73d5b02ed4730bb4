#include "widget/host/ReloadServer.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QLocalSocket>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <cstring>
#include <memory>
#include <thread>
#include <vector>

#include "platform/LocalSocketWidgetCenter.h"
#include "tests/support/TemporaryDirectory.h"
#include "tests/support/platform/SilentConnections.h"
#include "widget/host/HostError.h"

using namespace pimo::widget;
using pimo::testing::SilentConnections;
using pimo::testing::spinUntil;
using pimo::testing::TemporaryDirectory;

namespace {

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
    SilentConnections silent(name, kSilent);
    EXPECT_EQ(silent.connected(), kSilent);

    pimo::platform::LocalSocketWidgetCenter center(name);
    center.reloadTimelines("TodayPlanWidget");
    spinUntil(30000, [&] { return kinds.size() == 1; });
    EXPECT_EQ(kinds, QStringList{"TodayPlanWidget"});

    // Every silent connection is closed by the server: a read sees its end.
    spinUntil(30000, [&] { return silent.closedByServer() == kSilent; });
    EXPECT_EQ(silent.closedByServer(), kSilent);
}

// The count bound on its own, with an idle time longer than any test: of 100 silent connections
// the 36 oldest are closed to make room, at no time are more than 64 open, and the rest stay.
TEST_F(ReloadServerTest, NeverMoreThanTheMostConnectionsAreOpen) {
    constexpr int kNeverIdle = 3600 * 1000;
    constexpr int kMost = static_cast<int>(pimo::platform::LocalRequestServer::kMostConnections);
    ReloadServer patient(QString::fromStdString((dir / "group.patient").string()), kNeverIdle);
    ASSERT_TRUE(patient.listen());
    std::size_t mostOpen = 0;
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, [&] { mostOpen = std::max(mostOpen, patient.openConnections()); });
    watch.start(0);

    SilentConnections silent(QString::fromStdString((dir / "group.patient").string()), 100);
    spinUntil(30000, [&] { return silent.closedByServer() >= 100 - kMost; });

    EXPECT_EQ(silent.closedByServer(), 100 - kMost) << "the extra ones end long before the idle time";
    EXPECT_EQ(patient.openConnections(), static_cast<std::size_t>(kMost));
    EXPECT_LE(mostOpen, static_cast<std::size_t>(kMost));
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
    peer.write(QByteArray(pimo::platform::LocalRequestServer::kLongestLine + 10, 'x') + "\nTodayPlanWidget\n");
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
