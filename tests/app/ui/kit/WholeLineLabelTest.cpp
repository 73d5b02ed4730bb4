#include "app/ui/kit/WholeLineLabel.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>

#include "platform/views/ColorRole.h"
#include "platform/views/TextStyle.h"
#include "tests/support/ui/TextInk.h"

using namespace pimo;
using platform::TextStyle;

namespace {

// What `label` shows in its own size at `devicePixelRatio`, on white.
QImage shownAt(WholeLineLabel& label, qreal devicePixelRatio) {
    label.resize(label.sizeHint());
    QImage picture(label.size() * devicePixelRatio, QImage::Format_RGB32);
    picture.setDevicePixelRatio(devicePixelRatio);
    picture.fill(Qt::white);
    label.render(&picture, QPoint(), QRegion(), QWidget::DrawChildren);
    return picture;
}

// The text drawn whole in the label's font and colour at `devicePixelRatio`, on white.
QImage wholeAt(const WholeLineLabel& label, qreal devicePixelRatio) {
    return pimo::testing::wholeText(label.text(), label.font(), label.palette().color(QPalette::WindowText), Qt::white,
                                    devicePixelRatio);
}

// Every pixel of the glyphs shows, whatever the fonts the text falls back to, at each text size of
// the screens, on ordinary and doubled pixels: a line of Chinese with Latin and an underscore,
// descenders alone, and an ellipsis.
TEST(WholeLineLabelTest, TheTextShowsWholeAtEverySize) {
    const TextStyle styles[] = {TextStyle::Title3,      TextStyle::Headline, TextStyle::Body,    TextStyle::Callout,
                                TextStyle::Subheadline, TextStyle::Caption,  TextStyle::Caption2};
    const QString texts[] = {QStringLiteral("调用 cursor_agent..."), QStringLiteral("gjpqy_"),
                             QStringLiteral("思考中…")};
    for (const TextStyle style : styles) {
        for (const QString& text : texts) {
            for (const qreal ratio : {1.0, 2.0}) {
                WholeLineLabel label;
                platform::applyTextStyle(label, style);
                platform::applyColorRole(label, platform::ColorRole::Secondary);
                label.setText(text);
                const auto shown = pimo::testing::inkExtent(shownAt(label, ratio));
                const auto whole = pimo::testing::inkExtent(wholeAt(label, ratio));
                EXPECT_EQ(shown, whole) << text.toStdString() << " "
                                        << label.property("textStyle").toString().toStdString() << " ×" << ratio
                                        << ": rows " << shown.rows << " of " << whole.rows << ", columns "
                                        << shown.columns << " of " << whole.columns;
            }
        }
    }
}

}  // namespace
