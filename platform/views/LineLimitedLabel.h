#pragma once

#include <QLabel>
#include <QTextLayout>
#include <memory>

namespace pimo::platform {

// A word-wrapped text that shows at most `maximumLines` lines (no limit with 0); the last line
// shown ends in "…" when text is left over. text() stays the whole text.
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
    // The text broken into lines of at most `width` pixels and stacked from the top, all of them.
    std::unique_ptr<QTextLayout> layoutAt(int width) const;
    int shownLineCount(const QTextLayout& layout) const;
    // The height of the lines shown.
    int shownHeight(const QTextLayout& layout) const;

    int maximumLines_;
};

}  // namespace pimo::platform
