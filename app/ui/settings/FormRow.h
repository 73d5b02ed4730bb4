#pragma once

#include <QLabel>
#include <QString>
#include <QWidget>

namespace pimo {

// One row of a settings form: its title at the leading edge and its control at the trailing edge,
// both centred vertically.
class FormRow final : public QWidget {
    Q_OBJECT
public:
    FormRow(const QString& title, QWidget* control, QWidget* parent = nullptr);

    QLabel& titleLabel() { return *title_; }
    QWidget& control() { return *control_; }

private:
    QLabel* title_;
    QWidget* control_;
};

}  // namespace pimo
