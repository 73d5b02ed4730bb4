/*
 * Wraps a line edit and a clear button around a string binding. Each keystroke goes out through
 * set, and refresh pulls the bound value back in and decides whether the clear button shows. The
 * clear button, the owner's observe and the constructor all end in refresh, which keeps the field,
 * the button and the binding in step.
 */
#include "app/ui/settings/ClearableFormField.h"

#include <QHBoxLayout>

#include "app/ui/kit/SymbolIcon.h"
#include "platform/views/ColorRole.h"

namespace pimo {

using platform::ColorRole;

ClearableFormField::ClearableFormField(const QString& placeholder, Binding<std::string> text, bool isSecure,
                                       QWidget* parent)
    : QWidget(parent), text_(std::move(text)), field_(new QLineEdit(this)), clearButton_(new QToolButton(this)) {
    field_->setObjectName(QStringLiteral("textField"));
    field_->setPlaceholderText(placeholder);
    field_->setInputMethodHints(Qt::ImhNoPredictiveText | Qt::ImhNoAutoUppercase);
    clearButton_->setObjectName(QStringLiteral("clearButton"));
    clearButton_->setAutoRaise(true);
    clearButton_->setFocusPolicy(Qt::NoFocus);
    clearButton_->setAccessibleName(QStringLiteral("清除"));
    SymbolIcon::show(*clearButton_, QStringLiteral("xmark.circle.fill"), 14, ColorRole::Secondary);
    setSecure(isSecure);

    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(field_, 1);
    layout->addWidget(clearButton_);

    // textEdited fires only for user edits, not for the setText in refresh, so writing back here
    // does not start a loop.
    connect(field_, &QLineEdit::textEdited, this, [this](const QString& edited) {
        text_.set(edited.toStdString());
        clearButton_->setVisible(!edited.isEmpty());
    });
    connect(clearButton_, &QToolButton::clicked, this, [this] {
        // Writes the empty value first, then refresh shows it and hides the button.
        text_.set(std::string());
        refresh();
    });
    if (text_.observe) text_.observe(this, [this] { refresh(); });
    refresh();
}

void ClearableFormField::setSecure(bool isSecure) {
    field_->setEchoMode(isSecure ? QLineEdit::Password : QLineEdit::Normal);
}

bool ClearableFormField::isSecure() const { return field_->echoMode() == QLineEdit::Password; }

void ClearableFormField::refresh() {
    const QString bound = QString::fromStdString(text_.get());
    // Compared first, so a refresh caused by the field's own edit leaves the cursor and the
    // selection where they are.
    if (field_->text() != bound) field_->setText(bound);
    clearButton_->setVisible(!bound.isEmpty());
}

}  // namespace pimo
