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

std::unique_ptr<QuitSignals> installed() {
    auto signals = QuitSignals::install();
    if (!signals) ADD_FAILURE() << signals.error().localizedDescription;
    return signals ? std::move(signals.value()) : nullptr;
}

class QuitSignalsTest : public ::testing::TestWithParam<int> {};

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

INSTANTIATE_TEST_SUITE_P(EachQuitSignal, QuitSignalsTest, ::testing::ValuesIn(QuitSignals::kSignals),
                         [](const ::testing::TestParamInfo<int>& info) {
                             return std::string(sigabbrev_np(info.param));
                         });

// Signals that come while no event loop runs wait for it, and one that comes while the first is
// being handled (a second quit while quitting) is handed over after it: none ends the process.
TEST(QuitSignalsTest, SignalsWhileTheLoopIsAwayOrBusyAreHandedOverInTurn) {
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

// An earlier handler for SIGHUP, counting its calls, in place while the object lives; the handling
// that the quit signals had before it is put back at its end.
class EarlierHandler {
public:
    static inline std::atomic<int> calls{0};

    EarlierHandler() {
        calls = 0;
        for (std::size_t i = 0; i < QuitSignals::kSignals.size(); ++i) {
            ::sigaction(QuitSignals::kSignals[i], nullptr, &before_[i]);
        }
        struct sigaction earlier {};
        earlier.sa_handler = [](int) { calls.fetch_add(1); };
        sigemptyset(&earlier.sa_mask);
        ::sigaction(SIGHUP, &earlier, nullptr);
    }
    ~EarlierHandler() {
        for (std::size_t i = 0; i < QuitSignals::kSignals.size(); ++i) {
            ::sigaction(QuitSignals::kSignals[i], &before_[i], nullptr);
        }
    }
    EarlierHandler(const EarlierHandler&) = delete;
    EarlierHandler& operator=(const EarlierHandler&) = delete;

    static bool ignored(int number) {
        struct sigaction current {};
        ::sigaction(number, nullptr, &current);
        return current.sa_handler == SIG_IGN;
    }

private:
    std::array<struct sigaction, QuitSignals::kSignals.size()> before_{};
};

// A signal's earlier handling stays away while the object holds it and is back once an object that
// handed nothing over ends; a second object cannot take the signals from the first.
TEST(QuitSignalsTest, OneObjectHoldsTheSignalsAndItsEndGivesBackTheEarlierHandling) {
    const EarlierHandler earlier;
    auto signals = installed();
    ASSERT_TRUE(signals);
    const auto second = QuitSignals::install();
    EXPECT_FALSE(second) << "a second object while the first holds the signals";

    signals.reset();
    ::kill(::getpid(), SIGHUP);
    EXPECT_TRUE(pumpUntil([] { return EarlierHandler::calls.load() == 1; })) << "the earlier handler is back";
    EXPECT_TRUE(QuitSignals::install()) << "the signals are free again";
}

// Once the object has handed a quit over, the program is ending: after the object's end a later
// signal neither reaches the earlier handler nor ends the process, for each of the signals.
TEST(QuitSignalsTest, AfterAHandedOverQuitTheSignalsStayIgnored) {
    const EarlierHandler earlier;
    auto signals = installed();
    ASSERT_TRUE(signals);
    Receipts receipts;
    receipts.listen(*signals);
    ::kill(::getpid(), SIGHUP);
    ASSERT_TRUE(pumpUntil([&] { return !receipts.numbers.empty(); }));
    EXPECT_EQ(EarlierHandler::calls.load(), 0);

    signals.reset();
    for (const int number : QuitSignals::kSignals) {
        EXPECT_TRUE(EarlierHandler::ignored(number)) << sigabbrev_np(number);
    }
    // A signal that this thread sends itself, and does not block, is taken before kill() returns.
    ::kill(::getpid(), SIGHUP);
    EXPECT_EQ(EarlierHandler::calls.load(), 0) << "the earlier handler stays away";
}

}  // namespace
