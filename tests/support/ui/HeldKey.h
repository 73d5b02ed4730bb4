#pragma once

#include <QString>
#include <QTest>
#include <QWidget>

namespace pimo::testing {

// `key` held down on `widget` until the keyboard repeated it `repeats` times, then let go, as the
// desktop reports it: a press, each repeat an auto-repeated release and press, and a release.
inline void holdKey(QWidget* widget, Qt::Key key, Qt::KeyboardModifiers modifiers, int repeats) {
    QTest::simulateEvent(widget, /*press=*/true, key, modifiers, QString(), /*repeat=*/false);
    for (int repeat = 0; repeat < repeats; ++repeat) {
        QTest::simulateEvent(widget, /*press=*/false, key, modifiers, QString(), /*repeat=*/true);
        QTest::simulateEvent(widget, /*press=*/true, key, modifiers, QString(), /*repeat=*/true);
    }
    QTest::simulateEvent(widget, /*press=*/false, key, modifiers, QString(), /*repeat=*/false);
}

}  // namespace pimo::testing
