#include "platform/WakeMonitor.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDBusMessage>
#include <QDeadlineTimer>
#include <functional>

#include "tests/support/base/LogCapture.h"

using pimo::platform::WakeMonitor;

namespace {

bool spinUntil(const std::function<bool()>& condition, int milliseconds = 5000) {
    QDeadlineTimer deadline(milliseconds);
    while (!condition() && !deadline.hasExpired()) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    return condition();
}

// A peer on the session bus under its own connection, which sends signals as it is told.
class Peer {
public:
    explicit Peer(const char* name) : name_(QString::fromLatin1(name) + QString::number(::getpid())) {
        bus_ = QDBusConnection::connectToBus(QDBusConnection::SessionBus, name_);
    }
    ~Peer() { QDBusConnection::disconnectFromBus(name_); }

    bool isConnected() const { return bus_.isConnected(); }
    bool own(const char* service) { return bus_.registerService(QString::fromLatin1(service)); }
    void send(const char* path, const char* interface, const char* signal, bool value) {
        QDBusMessage message = QDBusMessage::createSignal(path, interface, signal);
        message << value;
        ASSERT_TRUE(bus_.send(message));
    }

private:
    QString name_;
    QDBusConnection bus_{QString()};
};

// The session bus stands in for the system bus here: a test cannot speak for logind on the real one.
TEST(WakeMonitorTest, WakesWhenLogindOrTheScreenSaverSaySoAndOnlyThen) {
    Peer logind("pimo-test-logind-");
    if (!logind.isConnected()) GTEST_SKIP() << "no session bus";
    if (!logind.own("org.freedesktop.login1") || !logind.own("org.freedesktop.ScreenSaver")) {
        GTEST_SKIP() << "the names are taken on this bus";
    }
    Peer stranger("pimo-test-stranger-");

    WakeMonitor monitor;
    int wakes = 0;
    QObject::connect(&monitor, &WakeMonitor::didWake, [&] { ++wakes; });
    monitor.startListening(QDBusConnection::sessionBus(), QDBusConnection::sessionBus());
    spinUntil([] { return false; }, 200);  // the subscriptions reach the bus

    logind.send("/org/freedesktop/login1", "org.freedesktop.login1.Manager", "PrepareForSleep", true);
    stranger.send("/org/freedesktop/login1", "org.freedesktop.login1.Manager", "PrepareForSleep", false);
    logind.send("/org/freedesktop/ScreenSaver", "org.freedesktop.ScreenSaver", "ActiveChanged", true);
    spinUntil([] { return false; }, 300);
    EXPECT_EQ(wakes, 0) << "going to sleep, a screen saver starting and a peer that is not logind wake nothing";

    logind.send("/org/freedesktop/login1", "org.freedesktop.login1.Manager", "PrepareForSleep", false);
    EXPECT_TRUE(spinUntil([&] { return wakes == 1; }));
    logind.send("/org/freedesktop/ScreenSaver", "org.freedesktop.ScreenSaver", "ActiveChanged", false);
    EXPECT_TRUE(spinUntil([&] { return wakes == 2; }));
}

// logind sends PrepareForSleep(true) before a suspend and PrepareForSleep(false) after the wake;
// only the second is a wake. The test calls the handler as the bus would.
TEST(WakeMonitorTest, OnlyTheEndOfASleepIsAWake) {
    WakeMonitor monitor;
    int wakes = 0;
    QObject::connect(&monitor, &WakeMonitor::didWake, [&] { ++wakes; });
    ASSERT_TRUE(QMetaObject::invokeMethod(&monitor, "prepareForSleep", Q_ARG(bool, true)));
    EXPECT_EQ(wakes, 0);
    ASSERT_TRUE(QMetaObject::invokeMethod(&monitor, "prepareForSleep", Q_ARG(bool, false)));
    EXPECT_EQ(wakes, 1);
}

TEST(WakeMonitorTest, WithoutASystemBusItSaysSoOnceAndStaysSilent) {
    LogCapture logs;
    WakeMonitor monitor;
    const QDBusConnection none(QStringLiteral("pimo-test-no-bus"));
    monitor.startListening(none, none);
    monitor.startListening(none, none);
    EXPECT_EQ(logs.messages("wake"),
              std::vector<std::string>{"[Wake] no system bus; waking from sleep goes unnoticed"});
}

}  // namespace
