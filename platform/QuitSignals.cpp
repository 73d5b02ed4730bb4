#include "platform/QuitSignals.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <string>

namespace pimo::platform {

namespace {

// The pipe's writing end for the handler; -1 while no object holds the handlers.
std::atomic<int> gWritingEnd{-1};
static_assert(std::atomic<int>::is_always_lock_free, "the signal handler reads it");

// Async-signal-safe: one write(2), and errno as the interrupted code left it.
extern "C" void passOn(int number) {
    const int interruptedErrno = errno;
    const auto byte = static_cast<unsigned char>(number);
    [[maybe_unused]] const ssize_t written = ::write(gWritingEnd.load(std::memory_order_relaxed), &byte, 1);
    errno = interruptedErrno;
}

void ignoreAll() {
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    for (const int number : QuitSignals::kSignals) ::sigaction(number, &ignore, nullptr);
}

Error installError(int errnoValue) {
    return Error{Error::kPosixDomain, errnoValue, std::string("无法接管退出信号：") + std::strerror(errnoValue)};
}

}  // namespace

Expected<std::unique_ptr<QuitSignals>> QuitSignals::install() {
    if (gWritingEnd.load() >= 0) return installError(EBUSY);
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC | O_NONBLOCK) != 0) return installError(errno);
    std::unique_ptr<QuitSignals> installed(
        new QuitSignals(corvane::FileDescriptor(ends[0]), corvane::FileDescriptor(ends[1])));
    gWritingEnd.store(installed->writing_.get());
    struct sigaction action {};
    action.sa_handler = passOn;
    action.sa_flags = SA_RESTART;  // the other threads' calls go on as if nothing came
    sigemptyset(&action.sa_mask);
    for (std::size_t i = 0; i < kSignals.size(); ++i) {
        struct sigaction& previous = installed->previous_[i];
        ::sigaction(kSignals[i], nullptr, &previous);
        if (previous.sa_handler != SIG_IGN) ::sigaction(kSignals[i], &action, nullptr);
    }
    return installed;
}

QuitSignals::QuitSignals(corvane::FileDescriptor reading, corvane::FileDescriptor writing)
    : reading_(std::move(reading)), writing_(std::move(writing)) {}

QuitSignals::~QuitSignals() {
    if (signalled_ || quitting_) {
        ignoreAll();
    } else {
        for (std::size_t i = 0; i < kSignals.size(); ++i) ::sigaction(kSignals[i], &previous_[i], nullptr);
    }
    gWritingEnd.store(-1);
}

void QuitSignals::quitUnderWay() {
    quitting_ = true;
    ignoreAll();
}

void QuitSignals::listen() {
    notifier_ = std::make_unique<QSocketNotifier>(reading_.get(), QSocketNotifier::Read);
    connect(notifier_.get(), &QSocketNotifier::activated, this, &QuitSignals::readPending);
}

bool QuitSignals::arrived() {
    pollfd pending{reading_.get(), POLLIN, 0};
    signalled_ = signalled_ || ::poll(&pending, 1, 0) > 0;
    return signalled_;
}

void QuitSignals::readPending() {
    unsigned char numbers[64];
    ssize_t count = 0;
    while ((count = ::read(reading_.get(), numbers, sizeof numbers)) > 0 || (count < 0 && errno == EINTR)) {
        signalled_ = signalled_ || count > 0;
        for (ssize_t i = 0; i < count; ++i) Q_EMIT received(numbers[i]);
    }
}

}  // namespace pimo::platform
