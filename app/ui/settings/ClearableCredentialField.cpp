/*
 * Pairs a clearable field with a show/hide button, both driven by the bound visibility flag. A
 * click flips the flag through set, and showVisibility rereads get to update the masking, the
 * symbol and the accessible name. The owner's observe, when given, triggers the same redraw, and
 * the constructor calls it once so the first state matches the binding.
 */
#include "app/ui/settings/ClearableCredentialField.h"

#include <QHBoxLayout>

#include "app/ui/kit/SymbolIcon.h"
#include "platform/views/ColorRole.h"

namespace pimo {

using platform::ColorRole;

ClearableCredentialField::ClearableCredentialField(const QString& placeholder, Binding<std::string> text,
                                                   Binding<bool> isVisible, QWidget* parent)
    : QWidget(parent),
      isVisible_(std::move(isVisible)),
      input_(new ClearableFormField(placeholder, std::move(text), true, this)),
      visibilityButton_(new QToolButton(this)) {
    visibilityButton_->setObjectName(QStringLiteral("visibilityButton"));
    visibilityButton_->setAutoRaise(true);
    // NoFocus keeps the button out of the Tab chain and stops a click from taking focus from the
    // text field.
    visibilityButton_->setFocusPolicy(Qt::NoFocus);

    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(input_, 1);
    layout->addWidget(visibilityButton_);

    connect(visibilityButton_, &QToolButton::clicked, this, [this] {
        isVisible_.set(!isVisible_.get());
        // Redrawn here as well, because a binding without observe would otherwise leave the
        // masking and the button unchanged after the click.
        showVisibility();
    });
    if (isVisible_.observe) isVisible_.observe(this, [this] { showVisibility(); });
    showVisibility();
}

void ClearableCredentialField::setPlaceholder(const QString& placeholder) {
    input_->field().setPlaceholderText(placeholder);
}

void ClearableCredentialField::showVisibility() {
    const bool visible = isVisible_.get();
    input_->setSecure(!visible);
    SymbolIcon::show(*visibilityButton_, visible ? QStringLiteral("eye.slash") : QStringLiteral("eye"), 16,
                     ColorRole::Secondary);
    visibilityButton_->setAccessibleName(visible ? QStringLiteral("隐藏") : QStringLiteral("显示"));
}

}  // namespace pimo
