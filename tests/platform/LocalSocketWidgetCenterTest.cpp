#include "platform/LocalSocketWidgetCenter.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QLocalServer>
#include <QLocalSocket>

#include "tests/support/ScopedEnvironmentVariable.h"
#include "tests/support/TemporaryDirectory.h"

using namespace pimo::platform;
using pimo::testing::ScopedEnvironmentVariable;
using pimo::testing::TemporaryDirectory;

namespace {

QString uniqueServerName() { return QStringLiteral("pimo-widget-test-%1").arg(::getpid()); }

void spin(int milliseconds, const std::function<bool()>& done) {
    QDeadlineTimer deadline(milliseconds);
    while (!done() && !deadline.hasExpired()) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
}

// A host that collects every byte sent to it, and counts the connections that ended.
class Host {
public:
    explicit Host(const QString& name) {
        QLocalServer::removeServer(name);
        listening_ = server_.listen(name);
        QObject::connect(&server_, &QLocalServer::newConnection, [this] {
            QLocalSocket* peer = server_.nextPendingConnection();
            QObject::connect(peer, &QLocalSocket::readyRead, [this, peer] { received_ += peer->readAll(); });
            QObject::connect(peer, &QLocalSocket::disconnected, [this] { ++ended_; });
        });
    }
    bool isListening() const { return listening_; }
    const QByteArray& received() const { return received_; }
    int ended() const { return ended_; }

private:
    QLocalServer server_;
    bool listening_ = false;
    QByteArray received_;
    int ended_ = 0;
};

}  // namespace

TEST(LocalSocketWidgetCenterTest, SendsTheKindAsOneLineToTheListeningHost) {
    Host host(uniqueServerName());
    ASSERT_TRUE(host.isListening());
    LocalSocketWidgetCenter center(uniqueServerName());
    center.reloadTimelines("TodayPlanWidget");
    center.reloadTimelines("TodayPlanWidget");
    spin(5000, [&] { return host.received().size() >= 32; });
    EXPECT_EQ(host.received(), "TodayPlanWidget\nTodayPlanWidget\n");
}

TEST(LocalSocketWidgetCenterTest, ARequestWithoutAHostIsDroppedNotKept) {
    const QString name = uniqueServerName() + "-late";
    QLocalServer::removeServer(name);
    LocalSocketWidgetCenter center(name);
    center.reloadTimelines("Early");
    spin(100, [] { return false; });  // lets the failed connection clean up after itself

    Host host(name);
    ASSERT_TRUE(host.isListening());
    center.reloadTimelines("Late");
    spin(5000, [&] { return host.received().endsWith('\n'); });
    EXPECT_EQ(host.received(), "Late\n");
}

// A request still under way when the center ends (at a quit the event loop ends first, and runs no
// more of it) ends with the center: it is never sent afterwards, and nothing of it is left behind.
TEST(LocalSocketWidgetCenterTest, ARequestUnderWayEndsWithTheCenter) {
    const QString name = uniqueServerName() + "-end";
    Host host(name);
    ASSERT_TRUE(host.isListening());
    {
        LocalSocketWidgetCenter center(name);
        center.reloadTimelines("TodayPlanWidget");
    }
    spin(10000, [&] { return host.ended() == 1; });
    EXPECT_EQ(host.ended(), 1);
    EXPECT_EQ(host.received(), "");
}

TEST(LocalSocketWidgetCenterTest, TheSocketIsInTheUsersPrivateRuntimeFolder) {
    TemporaryDirectory dir;
    std::filesystem::create_directories(dir / "run");
    std::filesystem::permissions(dir / "run", std::filesystem::perms::owner_all);
    {
        ScopedEnvironmentVariable runtime("XDG_RUNTIME_DIR", (dir / "run").string());
        EXPECT_EQ(LocalSocketWidgetCenter::serverName("group.example").value(),
                  QString::fromStdString((dir / "run" / "group.example").string()));
    }
    ScopedEnvironmentVariable runtime("XDG_RUNTIME_DIR", std::nullopt);
    ScopedEnvironmentVariable cache("XDG_CACHE_HOME", (dir / "cache").string());
    EXPECT_EQ(LocalSocketWidgetCenter::serverName("group.example").value(),
              QString::fromStdString((dir / "cache" / "pimo-runtime" / "group.example").string()));
}
