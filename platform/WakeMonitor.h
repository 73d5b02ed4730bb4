#pragma once

#include <QDBusConnection>
#include <QObject>

namespace pimo::platform {

// Tells when the machine has woken: logind's PrepareForSleep(false) on the system bus, and the
// screen saver's ActiveChanged(false) on the session bus (the screens woke). Timers run on the
// monotonic clock, which stands still while the machine sleeps, so work that is due at a wall-clock
// time checks the time again on didWake. Lives on the main thread; didWake arrives there. Until
// startListening it hears nothing, which is how tests use it: they emit didWake themselves.
class WakeMonitor final : public QObject {
    Q_OBJECT

public:
    explicit WakeMonitor(QObject* parent = nullptr);

    // Subscribes to the signals on the given buses; the application passes the system and the
    // session bus. Without a connected system bus it logs that once and hears only the screen
    // saver. Later calls do nothing.
    void startListening(QDBusConnection systemBus = QDBusConnection::systemBus(),
                        QDBusConnection sessionBus = QDBusConnection::sessionBus());

Q_SIGNALS:
    void didWake();

private Q_SLOTS:
    void prepareForSleep(bool sleeping);
    void screenSaverActiveChanged(bool active);

private:
    bool listening_ = false;
};

}  // namespace pimo::platform
