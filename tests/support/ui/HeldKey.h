#pragma once

#include <QApplication>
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

// The same, each event going to whatever has the keyboard when it comes, as the desktop delivers
// them: when a press opens a window, the repeats and the release go there. `text` is what the key
// types (" " for Space).
inline void holdKeyOnFocus(Qt::Key key, int repeats, const QString& text = QString()) {
    const auto send = [&](bool press, bool repeat) {
        QCoreApplication::processEvents();  // a window the last event opened takes the keyboard
        if (QWidget* focused = QApplication::focusWidget())
            QTest::simulateEvent(focused, press, key, Qt::NoModifier, text, repeat);
    };
    send(true, false);
    for (int repeat = 0; repeat < repeats; ++repeat) {
        send(false, true);
        send(true, true);
    }
    send(false, false);
    QCoreApplication::processEvents();
}

}  // namespace pimo::testing
