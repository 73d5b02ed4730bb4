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
// it stands. A signal that the program was started with ignored (nohup, a session manager's choice)
// is left ignored: whoever started the program chose that it outlives what the signal reports.
//
// The handler, on whichever thread the kernel picks, only writes the signal's number into a
// non-blocking pipe, which a socket notifier reads on the main thread once `listen` has been called.
// So the handlers can be in place from the program's first instant, before its application object
// exists: a signal that comes before the event loop runs waits in the pipe, where `arrived` sees it,
// and the loop hands it over once it runs. One that finds the pipe full is dropped, as the quit it
// asks for is on its way already.
//
// Holding the handlers is what keeps these signals from ending the process, so the object should
// live until the quit's work is done. Its end restores the handling the signals had before, unless
// a quit is under way: a signal has come, or the program said that it is quitting. The program is
// ending then, and a later signal (a second Ctrl-C, a logout's SIGHUP after its SIGTERM) must not
// turn that clean end into a kill, so the signals stay ignored. One object per process at a time,
// made and used on the main thread.
class QuitSignals final : public QObject {
    Q_OBJECT

public:
    static constexpr std::array kSignals{SIGTERM, SIGHUP, SIGINT};

    // Installs the handlers. Fails when another object holds them, or when the pipe cannot be made.
    static Expected<std::unique_ptr<QuitSignals>> install();
    ~QuitSignals() override;

    // Starts handing the signals over on the main thread's event loop, those waiting first; needs
    // the application object.
    void listen();
    // Whether a signal has come, handed over or still waiting. Once one has, the quit is under way.
    bool arrived();
    // The program's quit is under way, however it began (its "退出", the end of its event loop): from
    // now on the signals are ignored, to the process's end, so nothing interrupts the quit's work.
    void quitUnderWay();

Q_SIGNALS:
    void received(int signalNumber);

private:
    QuitSignals(corvane::FileDescriptor reading, corvane::FileDescriptor writing);
    void readPending();

    corvane::FileDescriptor reading_;
    corvane::FileDescriptor writing_;
    std::unique_ptr<QSocketNotifier> notifier_;
    std::array<struct sigaction, kSignals.size()> previous_{};
    bool signalled_ = false;
    bool quitting_ = false;
};

}  // namespace pimo::platform
