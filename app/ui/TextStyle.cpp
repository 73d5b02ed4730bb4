/*
 * Maps each text style to a pixel size, a weight and a name, and applies them to a widget's font
 * and "textStyle" property.
 */
#include "app/ui/TextStyle.h"

namespace pimo {

namespace {

struct StyleMetrics {
    const char* name;
    int pixelSize;
    QFont::Weight weight;
};

StyleMetrics metricsOf(TextStyle style) {
    switch (style) {
        case TextStyle::Body: return {"body", 13, QFont::Normal};
        case TextStyle::Callout: return {"callout", 12, QFont::Normal};
        case TextStyle::Subheadline: return {"subheadline", 11, QFont::Normal};
        case TextStyle::Caption: return {"caption", 11, QFont::Normal};
        case TextStyle::Caption2: return {"caption2", 10, QFont::Normal};
        case TextStyle::Headline: return {"headline", 13, QFont::DemiBold};
        case TextStyle::Title3: return {"title3", 15, QFont::Normal};
    }
    // Reached only for a value outside the enumerators, and it falls back to body.
    return {"body", 13, QFont::Normal};
}

}  // namespace

void applyTextStyle(QWidget& widget, TextStyle style, QFont::Weight weight) {
    const StyleMetrics metrics = metricsOf(style);
    QFont font = widget.font();
    font.setPixelSize(metrics.pixelSize);
    // Normal serves as "no override": passing it keeps the style's own weight, so a headline stays
    // DemiBold. Any other weight wins. A headline therefore cannot be set to Normal through this
    // call.
    font.setWeight(weight == QFont::Normal ? metrics.weight : weight);
    widget.setFont(font);
    widget.setProperty("textStyle", QString::fromLatin1(metrics.name));
}

int pixelSizeOf(TextStyle style) { return metricsOf(style).pixelSize; }

}  // namespace pimo
