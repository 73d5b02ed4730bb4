/*
 * Builds the model-id row: an optional preset menu button and divider in front of a clearable
 * field bound to the model id, in a monospaced or a body font. The binding is held twice, once by
 * the field and once here, so a preset choice can write through set and then ask the field to
 * refresh its text.
 */
#include "app/ui/settings/LLMModelInputRow.h"

#include <QFontDatabase>
#include <QHBoxLayout>

#include "app/ui/kit/FocusRing.h"
#include "app/ui/kit/SymbolIcon.h"
#include "platform/views/ColorRole.h"
#include "platform/views/TextStyle.h"

namespace pimo {

using platform::applyTextStyle;
using platform::ColorRole;
using platform::TextStyle;

LLMModelInputRow::LLMModelInputRow(std::vector<std::string> presetOptions, Binding<std::string> modelId,
                                   bool showsPresetMenu, const QString& placeholder, bool usesMonospacedFont,
                                   QWidget* parent)
    : QWidget(parent), modelId_(modelId), field_(new ClearableFormField(placeholder, std::move(modelId), false, this)) {
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(10);
    if (showsPresetMenu) {
        presetMenu_ = new QMenu(this);
        presetMenu_->setObjectName(QStringLiteral("presetMenu"));
        presetButton_ = new QToolButton(this);
        presetButton_->setObjectName(QStringLiteral("presetButton"));
        presetButton_->setText(QStringLiteral("常用模型"));
        presetButton_->setAccessibleName(QStringLiteral("常用模型"));
        presetButton_->setAutoRaise(true);
        presetButton_->setPopupMode(QToolButton::InstantPopup);
        presetButton_->setMenu(presetMenu_);
        // The chevron follows the text.
        presetButton_->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
        presetButton_->setLayoutDirection(Qt::RightToLeft);
        // The style sheet hides Qt's own menu arrow, leaving the chevron symbol as the only
        // indicator, and adds the focus ring.
        presetButton_->setStyleSheet(QStringLiteral("QToolButton::menu-indicator { image: none; width: 0px; } ") +
                                     focusRingStyleSheet(QStringLiteral("QToolButton")));
        SymbolIcon::show(*presetButton_, QStringLiteral("chevron.down"), 10, ColorRole::Secondary);
        presetButton_->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
        auto* divider = new QFrame(this);
        divider->setObjectName(QStringLiteral("divider"));
        divider->setFrameShape(QFrame::VLine);
        divider->setFrameShadow(QFrame::Plain);
        layout->addWidget(presetButton_);
        layout->addWidget(divider);
        setTabOrder(presetButton_, &field_->field());  // Tab reaches the menu first, as it stands first
        // setPresetOptions returns early while presetMenu_ is null, so calling it on a row built
        // without the menu does nothing.
        setPresetOptions(presetOptions);
    }
    if (usesMonospacedFont) {
        applyTextStyle(field_->field(), TextStyle::Subheadline);
        QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
        // Keeps the pixel size that the Subheadline style just set while swapping in the system
        // fixed-width family, so applyTextStyle must run first.
        font.setPixelSize(field_->field().font().pixelSize());
        field_->field().setFont(font);
        field_->field().setProperty("textStyle", QStringLiteral("subheadline.monospaced"));
    } else {
        applyTextStyle(field_->field(), TextStyle::Body);
    }
    layout->addWidget(field_, 1);
}

void LLMModelInputRow::setPresetOptions(const std::vector<std::string>& options) {
    if (!presetMenu_) return;
    // Cleared first, so each call replaces the list instead of appending to it.
    presetMenu_->clear();
    for (const std::string& option : options) {
        const QString id = QString::fromStdString(option);
        // Each action captures its option by value; choosing it writes the binding, then refreshes
        // the field, which covers a binding that has no observe to redraw it.
        presetMenu_->addAction(id, this, [this, option] {
            modelId_.set(option);
            field_->refresh();
        });
    }
}

}  // namespace pimo
