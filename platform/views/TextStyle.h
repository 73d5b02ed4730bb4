#pragma once

#include <QFont>
#include <QWidget>

namespace pimo::platform {

// The text styles the views are drawn in, from the largest to the smallest.
enum class TextStyle { Title3, Headline, Body, Callout, Subheadline, Caption, Caption2 };

// Gives `widget` the font of `style` in `weight` and records the style's name ("caption2") in its
// "textStyle" property, so tests can check what pixels do not show.
void applyTextStyle(QWidget& widget, TextStyle style, QFont::Weight weight = QFont::Normal);

}  // namespace pimo::platform
