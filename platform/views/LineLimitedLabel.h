#pragma once

#include <QFont>
#include <QLabel>
#include <QSize>
#include <QString>
#include <QTextLayout>
#include <memory>
#include <optional>

namespace pimo::platform {

// A word-wrapped text that shows at most `maximumLines` lines (no limit with 0); the last line
// shown ends in "…" when text is left over. text() stays the whole text.
//
// A layout asks a label's sizes many times over, and each answer costs a layout of the text: with
// a limit, only the lines shown (and one more, to tell whether text is left over) are laid out,
// and the sizes are kept until the text, the font or the width asked for changes, so a long chat
// answer costs no more than a short one to place.
class LineLimitedLabel final : public QLabel {
    Q_OBJECT
    Q_PROPERTY(int maximumLines READ maximumLines CONSTANT)
public:
    LineLimitedLabel(const QString& text, int maximumLines, QWidget* parent = nullptr);

    int maximumLines() const { return maximumLines_; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    // The sizes found for one text in one font.
    struct Measured {
        QString text;
        QFont font;
        std::optional<QSize> hint;
        std::optional<int> width;  // the width whose height is kept
        int height = 0;
    };

    // The text broken into lines of at most `width` pixels and stacked from the top: the lines
    // shown and the one after them, or all of them without a limit or with `allLines`.
    std::unique_ptr<QTextLayout> layoutAt(int width, bool allLines = false) const;
    // The sizes kept for the text and font shown now (emptied when either changed).
    Measured& measured() const;
    int shownLineCount(const QTextLayout& layout) const;
    // The height of the lines shown.
    int shownHeight(const QTextLayout& layout) const;

    int maximumLines_;
    mutable Measured measured_;
};

}  // namespace pimo::platform
