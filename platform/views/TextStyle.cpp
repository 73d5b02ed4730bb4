/*
 * Applies one of a fixed set of text styles by setting the pixel size and weight on the widget's
 * own font, keeping its family and other attributes, and records the style's name.
 */
#include "platform/views/TextStyle.h"

namespace pimo::platform {

namespace {

struct StyleMetrics {
    const char* name;
    int pixelSize;
};

StyleMetrics metricsOf(TextStyle style) {
    switch (style) {
        case TextStyle::Title3: return {"title3", 15};
        case TextStyle::Headline: return {"headline", 13};
        case TextStyle::Body: return {"body", 13};
        case TextStyle::Callout: return {"callout", 12};
        case TextStyle::Subheadline: return {"subheadline", 11};
        // Caption and Caption2 share 10 px; only their recorded names tell them apart.
        case TextStyle::Caption: return {"caption", 10};
        case TextStyle::Caption2: return {"caption2", 10};
    }
    return {"body", 13};
}

}  // namespace

void applyTextStyle(QWidget& widget, TextStyle style, QFont::Weight weight) {
    const StyleMetrics metrics = metricsOf(style);
    QFont font = widget.font();
    font.setPixelSize(metrics.pixelSize);
    font.setWeight(weight);
    widget.setFont(font);
    widget.setProperty("textStyle", QString::fromLatin1(metrics.name));
}

}  // namespace pimo::platform
