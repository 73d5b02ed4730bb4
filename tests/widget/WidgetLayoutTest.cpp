#include <gtest/gtest.h>

#include <QFontMetrics>
#include <QImage>

#include "platform/views/LineLimitedLabel.h"
#include "widget/todayplan/SideBySideColumns.h"

using namespace pimo::widget;
using pimo::platform::LineLimitedLabel;

namespace {

QString lines(int count) {
    QStringList all;
    for (int i = 1; i <= count; ++i) all.append(QStringLiteral("line %1").arg(i));
    return all.join('\n');
}

}  // namespace

// The limit caps the height the label asks for; the text stays whole.
TEST(WidgetLayoutTest, ALineLimitCapsTheHeightNotTheText) {
    struct Case {
        int textLines;
        int limit;
        int shownLines;
    };
    for (const Case& c : {Case{10, 4, 4}, Case{2, 4, 2}, Case{10, 0, 10}, Case{3, 1, 1}}) {
        LineLimitedLabel label(lines(c.textLines), c.limit);
        const QFontMetrics metrics(label.font());
        const int height = label.heightForWidth(400);
        EXPECT_GE(height, c.shownLines * metrics.height()) << c.textLines << " lines, limit " << c.limit;
        EXPECT_LT(height, (c.shownLines + 1) * metrics.height()) << c.textLines << " lines, limit " << c.limit;
        EXPECT_EQ(label.text(), lines(c.textLines));
    }
}

TEST(WidgetLayoutTest, LongTextWrapsToTheWidthWithinItsLimit) {
    const QString text = QString(200, QChar(0x8BA1));  // 计, with no spaces to break at
    LineLimitedLabel unlimited(text, 0), limited(text, 4);
    const int lineHeight = QFontMetrics(unlimited.font()).height();
    EXPECT_GT(unlimited.heightForWidth(100), 4 * lineHeight);
    EXPECT_LT(limited.heightForWidth(100), 5 * lineHeight);
    EXPECT_GT(unlimited.sizeHint().width(), 1000) << "unwrapped, it would like one long line";

    limited.resize(100, limited.heightForWidth(100));
    QImage image(limited.size(), QImage::Format_ARGB32);
    limited.render(&image);  // draws the cut last line without overrunning
}

// The sizes a label gives are kept between asks, yet follow every change of its text, its font and
// the width asked for.
TEST(WidgetLayoutTest, TheSizesFollowTheTextTheFontAndTheWidth) {
    LineLimitedLabel label(lines(1), 4);
    const int lineHeight = QFontMetrics(label.font()).height();
    const int one = label.heightForWidth(400);
    const int oneWide = label.sizeHint().width();
    EXPECT_EQ(label.heightForWidth(400), one) << "asked again";

    label.setText(lines(3) + QStringLiteral(" and a longer third line"));
    EXPECT_GE(label.heightForWidth(400), 3 * lineHeight) << "a new text";
    EXPECT_GT(label.sizeHint().width(), oneWide);
    EXPECT_GE(label.heightForWidth(40), 4 * lineHeight) << "a narrower width wraps to the limit";
    EXPECT_LT(label.heightForWidth(400), 4 * lineHeight) << "and the wide one is as before";

    QFont larger = label.font();
    larger.setPointSizeF(larger.pointSizeF() * 2);
    const int before = label.heightForWidth(400);
    label.setFont(larger);
    EXPECT_GT(label.heightForWidth(400), before) << "a larger font";
}

// Only the lines shown are laid out, and the last one ends in "…" exactly when text is left over:
// the picture of a text cut after its limit differs from the same lines without a rest, and a text
// of as many lines as the limit looks as it does without a limit.
TEST(WidgetLayoutTest, TheLastLineShownEndsInAnEllipsisOnlyWhenTextIsLeftOver) {
    const auto picture = [](const QString& text, int limit) {
        LineLimitedLabel label(text, limit);
        label.resize(300, label.heightForWidth(300));
        QImage image(label.size(), QImage::Format_ARGB32);
        image.fill(Qt::white);
        label.render(&image);
        return image;
    };
    EXPECT_EQ(picture(lines(3), 3), picture(lines(3), 0)) << "nothing left over";
    EXPECT_NE(picture(lines(4), 3), picture(lines(3), 3)) << "a fourth line left over";
    EXPECT_EQ(picture(lines(4), 3), picture(lines(5), 3)) << "whatever is left over";
}

// Two columns keep the widths of their content while both fit; otherwise the one that needs no
// more than half keeps its width and the other gets the rest, or they share the width evenly.
TEST(WidgetLayoutTest, SideBySideColumnsShareTheWidth) {
    struct Case {
        int available, first, second;
        std::pair<int, int> widths;
    };
    const std::vector<Case> cases = {
        {300, 100, 120, {100, 120}}, {300, 100, 200, {100, 200}}, {300, 500, 100, {200, 100}},
        {300, 100, 500, {100, 200}}, {300, 400, 400, {150, 150}}, {301, 400, 400, {150, 151}},
        {0, 10, 10, {0, 0}},         {-5, 10, 10, {0, 0}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(SideBySideColumns::splitWidth(c.available, c.first, c.second), c.widths)
            << c.available << ": " << c.first << " and " << c.second;
    }
}
