#include "app/shell/SingleInstance.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <QElapsedTimer>
#include <QLocalServer>
#include <QLocalSocket>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <cstring>
#include <filesystem>
#include <functional>
#include <optional>
#include <thread>

#include "platform/InstanceLock.h"
#include "tests/support/ScopedEnvironmentVariable.h"
#include "tests/support/TemporaryDirectory.h"
#include "tests/support/platform/SilentConnections.h"

using pimo::SingleInstance;
using pimo::testing::ScopedEnvironmentVariable;
using pimo::testing::SilentConnections;
using pimo::testing::spinUntil;
using pimo::testing::TemporaryDirectory;

namespace {

class SingleInstanceTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::filesystem::create_directories(dir / "run");
        std::filesystem::permissions(dir / "run", std::filesystem::perms::owner_all);
    }

    // A later start, made on a thread of its own while this one runs the first start's events.
    SingleInstance::Claim laterStart(
        int reachMilliseconds = SingleInstance::kReachMilliseconds,
        const std::function<bool()>& abandoned = [] { return false; }) {
        std::optional<SingleInstance::Claim> claim;
        std::atomic<bool> done{false};
        std::thread later([&] {
            claim = SingleInstance::claim(name, reachMilliseconds, abandoned);
            done = true;
        });
        spinUntil(60000, [&] { return done.load(); });
        later.join();
        return std::move(*claim);
    }

    TemporaryDirectory dir;
    ScopedEnvironmentVariable runtime{"XDG_RUNTIME_DIR", (dir / "run").string()};
    QString name = QString::fromStdString((dir / "run" / "pimo-mac").string());
};

TEST_F(SingleInstanceTest, TheSocketAndLockAreInThePrivateRuntimeFolder) {
    const auto serverName = SingleInstance::defaultServerName();
    ASSERT_TRUE(serverName);
    EXPECT_EQ(serverName.value(), name);
    const auto first = SingleInstance::claim(name);
    ASSERT_TRUE(first.instance);
    EXPECT_TRUE(std::filesystem::exists(dir / "run" / "pimo-mac.lock"));
    EXPECT_EQ(std::filesystem::status(dir / "run" / "pimo-mac").type(), std::filesystem::file_type::socket);
}

TEST_F(SingleInstanceTest, ALaterStartIsAnsweredWhenTheRunningOneShowsItsPanel) {
    const auto first = SingleInstance::claim(name);
    ASSERT_TRUE(first.instance);
    int shown = 0;
    QObject::connect(first.instance.get(), &SingleInstance::showRequested, [&] { ++shown; });

    const auto later = laterStart();

    EXPECT_FALSE(later.instance);
    EXPECT_TRUE(later.answered);
    EXPECT_EQ(shown, 1);
}

// A running start that holds the lock but never answers (hung, or an impostor that closes the
// connection): the later start says it got no answer. One that is abandoned meanwhile (a quit
// signal) stops waiting once it is, long before its time is up.
TEST_F(SingleInstanceTest, ALaterStartThatGetsNoAnswerSaysSo) {
    struct Case {
        const char* name;
        bool closes;
        int reachMilliseconds;
        bool abandonedOnceItAsked;
    };
    auto lock = pimo::platform::InstanceLock::acquire(pimo::platform::InstanceLock::fileGuarding(name.toStdString()));
    ASSERT_TRUE(lock);
    for (const Case& row : {Case{"never answers", false, 500, false},
                            Case{"closes without a word", true, SingleInstance::kReachMilliseconds, false},
                            Case{"never answers, abandoned", false, SingleInstance::kReachMilliseconds, true}}) {
        SCOPED_TRACE(row.name);
        QLocalServer::removeServer(name);
        QLocalServer mute;
        ASSERT_TRUE(mute.listen(name));
        std::atomic<bool> asked{false};
        QObject::connect(&mute, &QLocalServer::newConnection, [&] {
            while (QLocalSocket* peer = mute.nextPendingConnection()) {
                if (row.closes) peer->abort();
                if (!row.closes) QObject::connect(peer, &QLocalSocket::readyRead, [&] { asked = true; });
            }
        });
        QElapsedTimer waited;
        waited.start();

        const auto later = laterStart(row.reachMilliseconds, [&] { return row.abandonedOnceItAsked && asked.load(); });

        EXPECT_FALSE(later.instance);
        EXPECT_FALSE(later.answered);
        if (row.reachMilliseconds == SingleInstance::kReachMilliseconds) {
            EXPECT_LT(waited.elapsed(), SingleInstance::kReachMilliseconds) << "it waits no longer";
        }
    }
}

// A hundred connections that say nothing: at no time more than the bound are open, and after the
// idle time all are closed, so they neither use up descriptors nor keep a later start out.
TEST_F(SingleInstanceTest, SilentConnectionsAreBoundedAndClosed) {
    const auto first = SingleInstance::claim(name);
    ASSERT_TRUE(first.instance);
    std::size_t mostOpen = 0;
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout,
                     [&] { mostOpen = std::max(mostOpen, first.instance->openConnections()); });
    watch.start(0);

    SilentConnections silent(name, 100);
    spinUntil(30000, [&] { return silent.closedByServer() == 100; });

    EXPECT_EQ(silent.closedByServer(), 100);
    EXPECT_LE(mostOpen, pimo::platform::LocalRequestServer::kMostConnections);
    EXPECT_EQ(first.instance->openConnections(), 0u);
}

}  // namespace
