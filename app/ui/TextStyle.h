#pragma once

#include <QFont>
#include <QWidget>

namespace pimo {

// The text styles of the application's windows, by role rather than size.
enum class TextStyle { Body, Callout, Subheadline, Caption, Caption2, Headline, Title3 };

// Gives `widget` the font of `style` in `weight` (headline is semibold unless told otherwise) and
// records the style's name ("caption2") in its "textStyle" property, so tests can check what
// pixels do not show.
void applyTextStyle(QWidget& widget, TextStyle style, QFont::Weight weight = QFont::Normal);

// The pixel size of `style`, for symbols drawn as tall as a line of it.
int pixelSizeOf(TextStyle style);

}  // namespace pimo
