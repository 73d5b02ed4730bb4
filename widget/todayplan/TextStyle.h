#pragma once

#include <QFont>
#include <QWidget>

namespace pimo::widget {

// The text styles the widget views are drawn in, from the largest to the smallest.
enum class TextStyle { Body, Callout, Subheadline, Caption, Caption2 };

// Gives `widget` the font of `style` in `weight` and records the style's name ("caption2") in its
// "textStyle" property, so tests can check what pixels do not show.
void applyTextStyle(QWidget& widget, TextStyle style, QFont::Weight weight = QFont::Normal);

}  // namespace pimo::widget
