#pragma once

#include <QWidget>
#include <utility>

namespace pimo::widget {

// Two columns side by side, from the top-left corner. Each is as wide as its content while both
// fit; when they do not, a column that needs no more than half the width keeps what it needs and
// the other gets the rest, or else each gets half. Each column is as tall as its content at that
// width, cut off at the bottom.
class SideBySideColumns final : public QWidget {
    Q_OBJECT
public:
    SideBySideColumns(QWidget* first, QWidget* second, int spacing, QWidget* parent = nullptr);

    // The widths of the two columns for `available` pixels, from the widths they would like.
    static std::pair<int, int> splitWidth(int available, int first, int second);

    QSize sizeHint() const override;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void arrange();

    QWidget* first_;
    QWidget* second_;
    int spacing_;
};

}  // namespace pimo::widget
