#include "platform/QuitSignals.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QThread>
#include <algorithm>
#include <array>
#include <atomic>
#include <memory>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/qt/EventPump.h"

using pimo::platform::QuitSignals;
using pimo::testing::pumpUntil;

namespace {

// What the object hands over, and whether each came on the main thread.
struct Receipts {
    std::vector<int> numbers;
    bool allOnMainThread = true;

    void listen(QuitSignals& signals) {
        QObject::connect(&signals, &QuitSignals::received, [this](int number) {
            numbers.push_back(number);
            allOnMainThread = allOnMainThread && QThread::currentThread() == QCoreApplication::instance()->thread();
        });
    }
    std::vector<int> sorted() const {
        auto copy = numbers;
        std::sort(copy.begin(), copy.end());
        return copy;
    }
};

// The object, handing the signals over on the test's event loop unless told not to.
std::unique_ptr<QuitSignals> installed(bool listening = true) {
    auto signals = QuitSignals::install();
    if (!signals) ADD_FAILURE() << signals.error().localizedDescription;
    if (!signals) return nullptr;
    if (listening) signals.value()->listen();
    return std::move(signals.value());
}

// The handling of the quit signals as a test sets it: each in its default handling, whatever the
// test program was started with, unless the test gives it an earlier handler or ignores it. The
// handling from before the test is put back at its end.
class Dispositions {
public:
    static inline std::atomic<int> earlierCalls{0};

    Dispositions() {
        earlierCalls = 0;
        for (std::size_t i = 0; i < QuitSignals::kSignals.size(); ++i) {
            ::sigaction(QuitSignals::kSignals[i], nullptr, &before_[i]);
            set(QuitSignals::kSignals[i], SIG_DFL);
        }
    }
    ~Dispositions() {
        for (std::size_t i = 0; i < QuitSignals::kSignals.size(); ++i) {
            ::sigaction(QuitSignals::kSignals[i], &before_[i], nullptr);
        }
    }
    Dispositions(const Dispositions&) = delete;
    Dispositions& operator=(const Dispositions&) = delete;

    // An earlier handler for `number` that counts its calls in `earlierCalls`.
    static void countCalls(int number) {
        set(number, [](int) { earlierCalls.fetch_add(1); });
    }
    static void ignore(int number) { set(number, SIG_IGN); }
    static bool ignored(int number) { return handler(number) == SIG_IGN; }
    static bool byDefault(int number) { return handler(number) == SIG_DFL; }

private:
    static void set(int number, void (*handler)(int)) {
        struct sigaction action {};
        action.sa_handler = handler;
        sigemptyset(&action.sa_mask);
        ::sigaction(number, &action, nullptr);
    }
    static void (*handler(int number))(int) {
        struct sigaction current {};
        ::sigaction(number, nullptr, &current);
        return current.sa_handler;
    }

    std::array<struct sigaction, QuitSignals::kSignals.size()> before_{};
};

// With a parameter: each of the quit signals in turn.
class QuitSignalsTest : public ::testing::TestWithParam<int> {
protected:
    Dispositions dispositions;
};

// The signal, sent to the process from a thread other than the main one, reaches the main thread
// as `received`; the process lives on.
TEST_P(QuitSignalsTest, ASignalArrivesOnTheMainThreadAndEndsNothing) {
    const auto signals = installed();
    ASSERT_TRUE(signals);
    Receipts receipts;
    receipts.listen(*signals);

    std::thread([] { ::kill(::getpid(), GetParam()); }).join();
    ASSERT_TRUE(pumpUntil([&] { return !receipts.numbers.empty(); })) << "the signal is handed over";
    EXPECT_EQ(receipts.numbers, std::vector{GetParam()});
    EXPECT_TRUE(receipts.allOnMainThread);
}

// A signal that the program was started with ignored (nohup) is not taken over: it stays ignored
// while the object lives and after its end, and comes to nothing; the others are taken over and
// their default handling is back at the end.
TEST_P(QuitSignalsTest, ASignalIgnoredAtTheStartStaysIgnored) {
    Dispositions::ignore(GetParam());
    auto signals = installed(false);
    ASSERT_TRUE(signals);
    for (const int number : QuitSignals::kSignals) {
        EXPECT_EQ(Dispositions::ignored(number), number == GetParam()) << sigabbrev_np(number);
    }
    // A signal that this thread sends itself, and does not block, is taken before kill() returns.
    ::kill(::getpid(), GetParam());
    EXPECT_FALSE(signals->arrived()) << "the ignored signal is not taken over";

    signals.reset();
    for (const int number : QuitSignals::kSignals) {
        EXPECT_EQ(Dispositions::ignored(number), number == GetParam()) << sigabbrev_np(number);
        EXPECT_EQ(Dispositions::byDefault(number), number != GetParam()) << sigabbrev_np(number);
    }
}

INSTANTIATE_TEST_SUITE_P(EachQuitSignal, QuitSignalsTest, ::testing::ValuesIn(QuitSignals::kSignals),
                         [](const ::testing::TestParamInfo<int>& info) {
                             return std::string(sigabbrev_np(info.param));
                         });

// Signals that come while no event loop runs wait for it, and one that comes while the first is
// being handled (a second quit while quitting) is handed over after it: none ends the process.
TEST_F(QuitSignalsTest, SignalsWhileTheLoopIsAwayOrBusyAreHandedOverInTurn) {
    const auto signals = installed();
    ASSERT_TRUE(signals);
    Receipts receipts;
    receipts.listen(*signals);
    QObject::connect(signals.get(), &QuitSignals::received, [&] {
        if (receipts.numbers.size() == 1) ::kill(::getpid(), SIGINT);
    });

    ::kill(::getpid(), SIGTERM);
    ::kill(::getpid(), SIGHUP);
    ASSERT_TRUE(pumpUntil([&] { return receipts.numbers.size() >= 3; })) << receipts.numbers.size();
    EXPECT_EQ(receipts.sorted(), (std::vector{SIGHUP, SIGINT, SIGTERM}));
}

// The handlers are in place from the install on, before anything listens (a program that holds them
// before its application object exists): a signal then ends nothing, is seen as arrived, and is
// handed over once the object listens.
TEST_F(QuitSignalsTest, ASignalBeforeTheObjectListensWaitsAndIsSeenAsArrived) {
    const auto signals = installed(false);
    ASSERT_TRUE(signals);
    EXPECT_FALSE(signals->arrived());
    Receipts receipts;
    receipts.listen(*signals);

    ::kill(::getpid(), SIGTERM);
    EXPECT_TRUE(signals->arrived());
    EXPECT_TRUE(signals->arrived()) << "asking again changes nothing";
    signals->listen();
    ASSERT_TRUE(pumpUntil([&] { return !receipts.numbers.empty(); })) << "the waiting signal is handed over";
    EXPECT_EQ(receipts.numbers, std::vector{SIGTERM});
}

// A signal's earlier handling stays away while the object holds it and is back once an object that
// saw no quit ends; a second object cannot take the signals from the first.
TEST_F(QuitSignalsTest, OneObjectHoldsTheSignalsAndItsEndGivesBackTheEarlierHandling) {
    Dispositions::countCalls(SIGHUP);
    auto signals = installed();
    ASSERT_TRUE(signals);
    const auto second = QuitSignals::install();
    EXPECT_FALSE(second) << "a second object while the first holds the signals";

    signals.reset();
    ::kill(::getpid(), SIGHUP);
    EXPECT_TRUE(pumpUntil([] { return Dispositions::earlierCalls.load() == 1; })) << "the earlier handler is back";
    EXPECT_TRUE(QuitSignals::install()) << "the signals are free again";
}

// How the program's quit began.
enum class QuitBegan { onAHandedOverSignal, onASignalBeforeTheLoop, onTheProgramsWord };

std::string nameOf(QuitBegan began) {
    switch (began) {
        case QuitBegan::onAHandedOverSignal: return "HandedOverSignal";
        case QuitBegan::onASignalBeforeTheLoop: return "SignalBeforeTheLoop";
        case QuitBegan::onTheProgramsWord: return "QuitUnderWay";
    }
    return {};
}

void PrintTo(QuitBegan began, std::ostream* out) { *out << nameOf(began); }

class QuitUnderWayTest : public ::testing::TestWithParam<QuitBegan> {
protected:
    Dispositions dispositions;
};

// Once a quit is under way, however it began, the program is ending: after the object's end a later
// signal neither reaches the earlier handler nor ends the process, for each of the signals.
TEST_P(QuitUnderWayTest, AfterTheQuitHasBegunTheSignalsStayIgnored) {
    Dispositions::countCalls(SIGHUP);
    auto signals = installed(GetParam() == QuitBegan::onAHandedOverSignal);
    ASSERT_TRUE(signals);
    switch (GetParam()) {
        case QuitBegan::onAHandedOverSignal: {
            Receipts receipts;
            receipts.listen(*signals);
            ::kill(::getpid(), SIGHUP);
            ASSERT_TRUE(pumpUntil([&] { return !receipts.numbers.empty(); }));
            break;
        }
        case QuitBegan::onASignalBeforeTheLoop:
            ::kill(::getpid(), SIGHUP);
            ASSERT_TRUE(signals->arrived());
            break;
        case QuitBegan::onTheProgramsWord:
            signals->quitUnderWay();
            for (const int number : QuitSignals::kSignals) {
                EXPECT_TRUE(Dispositions::ignored(number)) << "at once: " << sigabbrev_np(number);
            }
            break;
    }
    EXPECT_EQ(Dispositions::earlierCalls.load(), 0);

    signals.reset();
    for (const int number : QuitSignals::kSignals) {
        EXPECT_TRUE(Dispositions::ignored(number)) << sigabbrev_np(number);
    }
    // A signal that this thread sends itself, and does not block, is taken before kill() returns.
    ::kill(::getpid(), SIGHUP);
    EXPECT_EQ(Dispositions::earlierCalls.load(), 0) << "the earlier handler stays away";
}

INSTANTIATE_TEST_SUITE_P(HoweverItBegan, QuitUnderWayTest,
                         ::testing::Values(QuitBegan::onAHandedOverSignal, QuitBegan::onASignalBeforeTheLoop,
                                           QuitBegan::onTheProgramsWord),
                         [](const ::testing::TestParamInfo<QuitBegan>& info) { return nameOf(info.param); });

}  // namespace
