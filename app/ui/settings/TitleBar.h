#pragma once

#include <QLabel>
#include <QPushButton>
#include <QString>
#include <QWidget>

namespace pimo {

// The bar at the top of a window or sheet: a button at the leading edge (its cancel action), the
// title in the middle and, when given, a button at the trailing edge (its confirm action).
class TitleBar final : public QWidget {
    Q_OBJECT
public:
    TitleBar(const QString& leadingText, const QString& title, const QString& trailingText = {},
             QWidget* parent = nullptr);

    QPushButton& leadingButton() { return *leadingButton_; }
    QLabel& title() { return *title_; }
    // Null without a trailing button.
    QPushButton* trailingButton() { return trailingButton_; }

private:
    QPushButton* leadingButton_;
    QLabel* title_;
    QPushButton* trailingButton_ = nullptr;
};

}  // namespace pimo
