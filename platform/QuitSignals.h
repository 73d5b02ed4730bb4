#pragma once

#include <signal.h>

#include <QObject>
#include <QSocketNotifier>
#include <array>
#include <memory>

#include "corvane/base/FileDescriptor.h"
#include "platform/Expected.h"

namespace pimo::platform {

// Hands the signals that ask a program to end, SIGTERM (a kill, a service manager's stop, a logout
// or shutdown), SIGHUP (a closed terminal) and SIGINT (Ctrl-C), to the main thread as `received`,
// so that the program quits through its event loop and does its quit's work instead of dying where
// it stands. The handler, on whichever thread the kernel picks, only writes the signal's number into
// a non-blocking pipe that a socket notifier reads on the main thread. A signal that comes while no
// event loop runs waits in the pipe; one that finds the pipe full is dropped, as the quit it asks
// for is on its way already. Holding the handlers is what keeps these signals from ending the
// process, so the object should live until the quit's work is done. Its end restores the handling
// the signals had before, unless it has handed a signal over: the program is ending then, and a
// later signal (a second Ctrl-C, a logout's SIGHUP after its SIGTERM) must not turn that clean end
// into a kill, so the signals stay ignored. One object per process at a time, made on the main
// thread once the application object exists.
class QuitSignals final : public QObject {
    Q_OBJECT

public:
    static constexpr std::array kSignals{SIGTERM, SIGHUP, SIGINT};

    // Installs the handlers. Fails when another object holds them, or when the pipe cannot be made.
    static Expected<std::unique_ptr<QuitSignals>> install();
    ~QuitSignals() override;

Q_SIGNALS:
    void received(int signalNumber);

private:
    QuitSignals(corvane::FileDescriptor reading, corvane::FileDescriptor writing);
    void readPending();

    corvane::FileDescriptor reading_;
    corvane::FileDescriptor writing_;
    QSocketNotifier notifier_;
    std::array<struct sigaction, kSignals.size()> previous_{};
    bool handedOver_ = false;
};

}  // namespace pimo::platform
