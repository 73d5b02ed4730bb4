#pragma once

#include <QObject>

namespace pimo::platform {

// Tells when the machine has woken from a suspend, as logind announces it on the system bus
// (PrepareForSleep with false). Timers run on the monotonic clock, which stands still while the
// machine sleeps, so work that is due at a wall-clock time checks the time again on didWake.
// Without a system bus or logind nothing is ever announced; tests emit didWake themselves.
class WakeMonitor final : public QObject {
    Q_OBJECT
public:
    explicit WakeMonitor(QObject* parent = nullptr);

Q_SIGNALS:
    void didWake();

private Q_SLOTS:
    void prepareForSleep(bool goingToSleep);
};

}  // namespace pimo::platform
