/*
 * Checks which picture AppIcon draws and that its corners are cut, by reading the alpha and colour
 * of chosen pixels rendered at device pixel ratio 2. Three sources are tried: the bundled drawing,
 * an svg written into a temporary directory or a path that does not exist, and the application's
 * window icon. ScopedWindowIcon changes that process-wide icon for one test and puts the old one
 * back, so the fallback tests do not leak into each other.
 */
#include "app/ui/kit/AppIcon.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QFile>
#include <QIcon>

#include "tests/support/TemporaryDirectory.h"

using namespace pimo;

namespace {

// The application's own icon, for as long as the test runs.
class ScopedWindowIcon {
public:
    // The current icon is saved before it is replaced, so the destructor restores exactly what the
    // next test would otherwise have seen.
    explicit ScopedWindowIcon(const QIcon& icon) : saved_(QApplication::windowIcon()) {
        QApplication::setWindowIcon(icon);
    }
    ~ScopedWindowIcon() { QApplication::setWindowIcon(saved_); }

private:
    QIcon saved_;
};

// One flat colour, so a sampled pixel of that colour proves this icon, and not another source, was
// drawn.
QIcon plainIcon(const QColor& color) {
    QPixmap pixmap(64, 64);
    pixmap.fill(color);
    return QIcon(pixmap);
}

class AppIconTest : public ::testing::Test {
protected:
    // A failed open is reported as a test failure, but the path is still returned, so the caller
    // goes on with a missing file.
    QString drawing(const char* name, const char* svg) {
        const QString path = QString::fromStdString((dir / name).string());
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(svg);
        return path;
    }
    // At ratio 2.0 the image is side*2 pixels wide: a side of 14 gives 28 pixels, whose centre is
    // pixel (14, 14).
    static QImage picture(int side, const QString& resource) { return AppIcon::image(side, 2.0, resource).toImage(); }
    static int alphaAt(const QImage& image, int x, int y) { return qAlpha(image.pixel(x, y)); }

    pimo::testing::TemporaryDirectory dir;
    QString missing = QStringLiteral("/nonexistent/AppIcon.svg");
};

TEST_F(AppIconTest, TheBundledIconHasTransparentRoundedCorners) {
    // For side 22 the image is 44 wide, last is 43, and (22, 0) is the middle of the top edge.
    for (const int side : {14, 22}) {
        SCOPED_TRACE(side);
        const QImage image = picture(side, AppIcon::kResource);
        ASSERT_EQ(image.width(), side * 2);
        const int last = image.width() - 1;
        const std::pair<int, int> corners[] = {{0, 0}, {last, 0}, {0, last}, {last, last}};
        for (const auto& [x, y] : corners) EXPECT_EQ(alphaAt(image, x, y), 0);
        EXPECT_EQ(alphaAt(image, side, side), 255) << "the middle is the picture";
        EXPECT_EQ(alphaAt(image, side, 0), 255) << "the edges between the corners are not cut";
    }
}

TEST_F(AppIconTest, APictureOfZeroSizeGivesATransparentIcon) {
    ScopedWindowIcon own(plainIcon(Qt::red));
    // A drawing of width and height 0 parses, but it gives a null image.
    const QString empty = drawing("empty.svg", "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"0\" height=\"0\"/>");
    const auto loaded = AppIcon::loadAppIconImage(empty);
    ASSERT_TRUE(loaded) << "the drawing loads";
    // The optional is present because the file was read, yet it holds a null image.
    EXPECT_TRUE(loaded->isNull());
    const QImage image = picture(14, empty);
    // The window icon is red, yet the centre stays clear, so a null drawing is drawn as nothing
    // rather than falling back.
    EXPECT_EQ(alphaAt(image, 14, 14), 0) << "no fallback to the application's icon or the symbol";
}

TEST_F(AppIconTest, WithoutTheDrawingTheApplicationsIconIsClipped) {
    ScopedWindowIcon own(plainIcon(Qt::red));
    const QImage image = picture(22, missing);
    EXPECT_EQ(QColor(image.pixel(22, 22)), QColor(Qt::red));
    EXPECT_EQ(alphaAt(image, 0, 0), 0);
}

TEST_F(AppIconTest, WithNeitherPictureTheAppSymbolIsDrawn) {
    // An empty QIcon leaves no window icon, so only the symbol is left to draw.
    ScopedWindowIcon own{QIcon()};
    EXPECT_FALSE(AppIcon::loadAppIconImage(missing));
    const QImage image = picture(22, missing);
    EXPECT_GT(alphaAt(image, 22, 22), 200);
    EXPECT_EQ(alphaAt(image, 0, 0), 0);
}

TEST_F(AppIconTest, DrawingAlwaysSucceedsAndStaysInsideItsRectangle) {
    ScopedWindowIcon own{QIcon()};
    QImage canvas(40, 40, QImage::Format_ARGB32_Premultiplied);
    canvas.fill(Qt::transparent);
    QPainter painter(&canvas);
    EXPECT_TRUE(AppIcon::drawAppIcon(painter, QRectF(10, 10, 14, 14), 14 * 2.0 / 9.0));
    // A rectangle of zero size with no picture available still reports success.
    EXPECT_TRUE(AppIcon::drawAppIcon(painter, QRectF(30, 30, 0, 0), 0, missing));
    painter.end();
    // The first rectangle spans 10 to 24, so (5, 5) is outside it, (17, 17) is inside it and (26,
    // 17) is just right of it.
    EXPECT_EQ(alphaAt(canvas, 5, 5), 0);
    EXPECT_EQ(alphaAt(canvas, 17, 17), 255);
    EXPECT_EQ(alphaAt(canvas, 26, 17), 0);
}

}  // namespace
