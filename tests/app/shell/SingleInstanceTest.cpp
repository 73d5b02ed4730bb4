#include "app/shell/SingleInstance.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <QLocalServer>
#include <QLocalSocket>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>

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

// Against a hang only: a start here ends within milliseconds of what it waits for.
constexpr int kHangSeconds = 60;

// Ends the test process, saying why, when what it guards has not ended within kHangSeconds. It
// rests on nothing of the code under test: a start that no longer looks at what should end its
// wait fails at the guard, instead of hanging until the test runner's own limit.
class HangGuard {
public:
    explicit HangGuard(std::string what)
        : what_(std::move(what)), watch_([this] {
              std::unique_lock lock(mutex_);
              if (ended_.wait_for(lock, std::chrono::seconds(kHangSeconds), [this] { return done_; })) return;
              std::fprintf(stderr, "FAILED %s: it kept waiting for %d s, and the hang guard ended the test\n",
                           what_.c_str(), kHangSeconds);
              std::fflush(stderr);
              std::_Exit(EXIT_FAILURE);
          }) {}
    ~HangGuard() {
        {
            const std::lock_guard lock(mutex_);
            done_ = true;
        }
        ended_.notify_one();
        watch_.join();
    }
    HangGuard(const HangGuard&) = delete;
    HangGuard& operator=(const HangGuard&) = delete;

private:
    const std::string what_;
    std::mutex mutex_;
    std::condition_variable ended_;
    bool done_ = false;
    std::thread watch_;  // last: it starts on the members above
};

// The current test's name and the row's, for the hang guard to say.
std::string rowName(const char* row) {
    return std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()) + " (" + row + ")";
}

class SingleInstanceTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::filesystem::create_directories(dir / "run");
        std::filesystem::permissions(dir / "run", std::filesystem::perms::owner_all);
    }

    // A wait of the start's own that outlasts the hang guard: a start given it ends only by what it
    // waits for, or fails at the guard.
    static constexpr int kNeverMilliseconds = 3'600'000;

    // A later start, made on a thread of its own while this one runs the first start's events.
    SingleInstance::Claim laterStart(const SingleInstance::Patience& patience = {}) {
        std::optional<SingleInstance::Claim> claim;
        std::atomic<bool> done{false};
        std::thread later([&] {
            claim = SingleInstance::claim(name, patience);
            done = true;
        });
        spinUntil(kHangSeconds * 1000, [&] { return done.load(); });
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
    EXPECT_EQ(later.held, SingleInstance::Held::PanelShown);
    EXPECT_EQ(shown, 1);
}

// A running start that holds the lock but never answers (hung, or an impostor that closes the
// connection, or one that does not listen): the later start says it got no answer. One that is
// abandoned meanwhile (a quit signal), once it has asked or while it keeps trying to connect,
// stops waiting once it is. A start whose running one closes, or that is abandoned, is given a wait
// of its own that never runs out, so that it can end only by what it waits for.
TEST_F(SingleInstanceTest, ALaterStartThatGetsNoAnswerSaysSo) {
    enum class Abandoned { Never, OnceItAsked, WhileItTries };
    struct Case {
        const char* name;
        bool listens;
        bool closes;
        int reachMilliseconds;
        Abandoned abandoned;
    };
    auto lock = pimo::platform::InstanceLock::acquire(pimo::platform::InstanceLock::fileGuarding(name.toStdString()));
    ASSERT_TRUE(lock);
    for (const Case& row :
         {Case{"never answers", true, false, 500, Abandoned::Never},
          Case{"closes without a word", true, true, kNeverMilliseconds, Abandoned::Never},
          Case{"never answers, abandoned", true, false, kNeverMilliseconds, Abandoned::OnceItAsked},
          Case{"does not listen, abandoned", false, false, kNeverMilliseconds, Abandoned::WhileItTries}}) {
        SCOPED_TRACE(row.name);
        QLocalServer::removeServer(name);
        QLocalServer mute;
        ASSERT_TRUE(!row.listens || mute.listen(name));
        std::atomic<bool> asked{false};
        QObject::connect(&mute, &QLocalServer::newConnection, [&] {
            while (QLocalSocket* peer = mute.nextPendingConnection()) {
                if (row.closes) peer->abort();
                if (!row.closes) QObject::connect(peer, &QLocalSocket::readyRead, [&] { asked = true; });
            }
        });
        std::atomic<int> looks{0};  // at whether it was abandoned: past the second, it keeps trying
        SingleInstance::Patience patience;
        patience.reachMilliseconds = row.reachMilliseconds;
        patience.abandoned = [&] {
            ++looks;
            return (row.abandoned == Abandoned::OnceItAsked && asked.load()) ||
                   (row.abandoned == Abandoned::WhileItTries && looks > 2);
        };

        const auto later = [&] {
            const HangGuard guard(rowName(row.name));
            return laterStart(patience);
        }();

        EXPECT_FALSE(later.instance);
        EXPECT_EQ(later.held, SingleInstance::Held::NoAnswer);
    }
}

// A start while the running Pimo quits (its event loop has ended, so it answers nothing, but it
// holds the instance until its quit's work is done; here the start runs on the thread whose events
// the quitting one no longer runs): the start says once that it waits, and runs once the quitting
// one has ended, as the one Pimo that a later start then asks for its panel. A quit that never ends
// is given up on when the wait is up; a start abandoned while it waits stops at once. Where the quit
// ends or the start is abandoned, its wait never runs out, so that only that can end it.
TEST_F(SingleInstanceTest, AStartDuringAQuitWaitsForItToEnd) {
    enum class WhileItWaits { TheQuitEnds, NothingHappens, ItIsAbandoned };
    struct Case {
        const char* name;
        WhileItWaits then;
        int quitMilliseconds;
        std::optional<SingleInstance::Held> held;  // nothing: it runs
    };
    for (const Case& row :
         {Case{"the quit ends", WhileItWaits::TheQuitEnds, kNeverMilliseconds, {}},
          Case{"the quit never ends", WhileItWaits::NothingHappens, 300, SingleInstance::Held::StillQuitting},
          Case{"abandoned while it waits", WhileItWaits::ItIsAbandoned, kNeverMilliseconds,
               SingleInstance::Held::NoAnswer}}) {
        SCOPED_TRACE(row.name);
        auto quitting = SingleInstance::claim(name);
        ASSERT_TRUE(quitting.instance);
        quitting.instance->markQuitting();
        int told = 0;
        bool abandoned = false;
        SingleInstance::Patience patience;
        patience.quitMilliseconds = row.quitMilliseconds;
        patience.abandoned = [&] { return abandoned; };
        patience.waitingForQuit = [&] {
            ++told;
            if (row.then == WhileItWaits::TheQuitEnds) quitting.instance.reset();
            abandoned = row.then == WhileItWaits::ItIsAbandoned;
        };

        const auto start = [&] {
            const HangGuard guard(rowName(row.name));
            return SingleInstance::claim(name, patience);
        }();

        EXPECT_EQ(told, 1);
        if (row.held) {
            EXPECT_FALSE(start.instance);
            EXPECT_EQ(start.held, *row.held);
            continue;
        }
        ASSERT_TRUE(start.instance);
        int shown = 0;
        QObject::connect(start.instance.get(), &SingleInstance::showRequested, [&] { ++shown; });
        EXPECT_EQ(laterStart().held, SingleInstance::Held::PanelShown) << "the quit's mark went with it";
        EXPECT_EQ(shown, 1);
    }
}

// A running Pimo that holds the lock and takes a start's request, but answers nothing: it begins to
// quit instead, as one whose quit comes just then, or it hangs up. It listens on a thread of its
// own, so that the start runs on this one, and ends when told.
class PimoElsewhere {
public:
    enum class WhenAsked { Quits, HangsUp };

    PimoElsewhere(const QString& name, WhenAsked whenAsked)
        : whenAsked_(whenAsked), listener_(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
        if (auto lock =
                pimo::platform::InstanceLock::acquire(pimo::platform::InstanceLock::fileGuarding(name.toStdString()))) {
            lock_.emplace(std::move(lock.value()));
        }
        QLocalServer::removeServer(name);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strncpy(address.sun_path, name.toLocal8Bit().constData(), sizeof(address.sun_path) - 1);
        listening_ = lock_ && ::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0 &&
                     ::listen(listener_, 1) == 0;
        if (listening_) thread_ = std::thread([this] { run(); });
    }
    ~PimoElsewhere() {
        end();
        ::close(listener_);
    }
    PimoElsewhere(const PimoElsewhere&) = delete;
    PimoElsewhere& operator=(const PimoElsewhere&) = delete;

    bool listening() const { return listening_; }
    bool asked() const { return asked_; }
    // Ends it: once this returns, the lock is free.
    void end() {
        ended_ = true;
        ended_.notify_all();
        ::shutdown(listener_, SHUT_RDWR);  // an accept still waiting gives up
        if (thread_.joinable()) thread_.join();
    }

private:
    void run() {
        int peer = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
        char byte = 0;
        while (peer >= 0 && ::read(peer, &byte, 1) == 1 && byte != '\n') {
        }
        asked_ = peer >= 0;
        if (asked_ && whenAsked_ == WhenAsked::Quits) {
            EXPECT_TRUE(lock_->markQuitting());
        } else if (asked_) {
            ::close(std::exchange(peer, -1));
        }
        ended_.wait(false);
        lock_.reset();
        if (peer >= 0) ::close(peer);
    }

    WhenAsked whenAsked_;
    int listener_;
    std::optional<pimo::platform::InstanceLock> lock_;
    bool listening_ = false;
    std::atomic<bool> asked_{false};
    std::atomic<bool> ended_{false};
    std::thread thread_;
};

// A start whose request meets a quit stops waiting for an answer that will not come and waits for
// the quit instead (its own waits here never run out, so that only the quit can end them): once the
// quitting one has ended it runs, or asks the start that took its place meanwhile (which here hangs
// up).
TEST_F(SingleInstanceTest, AStartWhoseRequestMeetsAQuitWaitsForIt) {
    struct Case {
        const char* name;
        bool anotherTakesItsPlace;
    };
    for (const Case& row : {Case{"it runs", false}, Case{"another took its place", true}}) {
        SCOPED_TRACE(row.name);
        std::optional<PimoElsewhere> next;
        PimoElsewhere quitting(name, PimoElsewhere::WhenAsked::Quits);
        ASSERT_TRUE(quitting.listening());
        int told = 0;
        SingleInstance::Patience patience;
        patience.reachMilliseconds = kNeverMilliseconds;
        patience.quitMilliseconds = kNeverMilliseconds;
        patience.waitingForQuit = [&] {
            ++told;
            quitting.end();
            if (row.anotherTakesItsPlace) next.emplace(name, PimoElsewhere::WhenAsked::HangsUp);
        };

        const auto start = [&] {
            const HangGuard guard(rowName(row.name));
            return SingleInstance::claim(name, patience);
        }();

        EXPECT_EQ(told, 1);
        EXPECT_EQ(static_cast<bool>(start.instance), !row.anotherTakesItsPlace);
        if (row.anotherTakesItsPlace) {
            ASSERT_TRUE(next && next->listening());
            EXPECT_TRUE(next->asked()) << "the one in its place is asked afresh";
            EXPECT_EQ(start.held, SingleInstance::Held::NoAnswer);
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
