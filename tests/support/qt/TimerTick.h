#pragma once

#include <QMetaObject>
#include <QTimer>

namespace pimo::testing {

// One tick of `timer`, at once: its timeout signal, as the event loop sends it when the interval has
// passed, so a test drives a long periodic timer without waiting for it.
inline void tick(const QTimer& timer) {
    QMetaObject::invokeMethod(const_cast<QTimer*>(&timer), "timeout", Qt::DirectConnection);
}

}  // namespace pimo::testing
