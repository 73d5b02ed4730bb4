#pragma once

#include <QLabel>
#include <QString>
#include <QWidget>

namespace pimo {

// A text on one line whose box holds every pixel its glyphs draw. A plain label sizes itself by
// the ascent and descent of its line and centres that box, which can put the baseline a pixel
// lower than the box allows: an underscore or a descender, which reach the very bottom of the
// descent, then falls out of the box and is cut off. Here the box is measured from the glyphs of
// the text itself, in whichever fonts they fall back to (a Chinese font beside a Latin one), and
// the text stands on a whole-pixel baseline inside it, left-aligned and centred vertically.
class WholeLineLabel final : public QLabel {
    Q_OBJECT

public:
    explicit WholeLineLabel(QWidget* parent = nullptr);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    // The text's extent around its baseline, in whole pixels.
    struct Extent {
        int ascent;
        int descent;
        int width;
    };
    Extent extent() const;
};

}  // namespace pimo
