/*
 * Stacks an optional header, a styled frame holding the rows and an optional footer. Rows are
 * added later into the frame's own layout.
 */
#include "app/ui/settings/FormSection.h"

#include "app/ui/kit/StyledLabel.h"

namespace pimo {

using platform::applyTextStyle;
using platform::ColorRole;
using platform::TextStyle;

FormSection::FormSection(const QString& header, const QString& footer, QWidget* parent)
    : QWidget(parent), box_(new QFrame(this)), rows_(new QVBoxLayout(box_)) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(6);
    if (!header.isEmpty()) {
        header_ = styledLabel(header, "sectionHeader", TextStyle::Subheadline, ColorRole::Secondary, this);
        // Applied again with DemiBold so the header is bolder than the style set by styledLabel.
        applyTextStyle(*header_, TextStyle::Subheadline, QFont::DemiBold);
        header_->setContentsMargins(10, 0, 10, 0);
        layout->addWidget(header_);
    }
    box_->setObjectName(QStringLiteral("sectionBox"));
    // Scoped by object name so the background, border and radius do not cascade into the rows
    // inside the frame.
    box_->setStyleSheet(
        QStringLiteral("#sectionBox { background: palette(base); border: 1px solid palette(midlight);"
                       " border-radius: 8px; }"));
    rows_->setContentsMargins(12, 8, 12, 8);
    rows_->setSpacing(10);
    layout->addWidget(box_);
    if (!footer.isEmpty()) {
        footer_ = styledLabel(footer, "sectionFooter", TextStyle::Caption, ColorRole::Secondary, this);
        footer_->setWordWrap(true);
        footer_->setContentsMargins(10, 0, 10, 0);
        layout->addWidget(footer_);
    }
}

QWidget* FormSection::addRow(QWidget* row) {
    // Reparented to the frame so that the rows' layout and the frame's styling cover it.
    row->setParent(box_);
    rows_->addWidget(row);
    return row;
}

}  // namespace pimo
