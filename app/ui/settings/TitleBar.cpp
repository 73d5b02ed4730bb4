/*
 * Lays out a three-column bar: a leading button, a centered title, and an optional trailing button
 * that is made the default.
 */
#include "app/ui/settings/TitleBar.h"

#include <QGridLayout>

#include "platform/views/TextStyle.h"

namespace pimo {

using platform::applyTextStyle;
using platform::TextStyle;

TitleBar::TitleBar(const QString& leadingText, const QString& title, const QString& trailingText, QWidget* parent)
    : QWidget(parent), leadingButton_(new QPushButton(leadingText, this)), title_(new QLabel(title, this)) {
    setObjectName(QStringLiteral("titleBar"));
    title_->setObjectName(QStringLiteral("titleText"));
    applyTextStyle(*title_, TextStyle::Headline, QFont::DemiBold);
    // Equal side columns keep the title in the middle, whatever the buttons' widths.
    auto* layout = new QGridLayout(this);
    layout->setContentsMargins(12, 8, 12, 8);
    // Columns 0 and 2 take all spare width equally, even when column 2 stays empty, so the title
    // column sits in the middle.
    layout->setColumnStretch(0, 1);
    layout->setColumnStretch(2, 1);
    layout->addWidget(leadingButton_, 0, 0, Qt::AlignLeft);
    layout->addWidget(title_, 0, 1, Qt::AlignCenter);
    // An empty trailingText builds no button, leaves trailingButton_ null and leaves column 2
    // empty.
    if (!trailingText.isEmpty()) {
        trailingButton_ = new QPushButton(trailingText, this);
        // Inside a QDialog, the default button is the one pressed by Enter.
        trailingButton_->setDefault(true);
        layout->addWidget(trailingButton_, 0, 2, Qt::AlignRight);
    }
}

}  // namespace pimo
