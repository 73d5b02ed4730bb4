/*
 * Reparents both column widgets to itself and lays them out again on every resize. Its size hint
 * sums the preferred widths plus the spacing and takes the taller preferred height. On each
 * resize, arrange asks splitWidth for the two widths from what is left after the spacing, then
 * sizes each column to its height at that width.
 */
#include "widget/todayplan/SideBySideColumns.h"

#include <algorithm>

namespace pimo::widget {

namespace {

// Uses heightForWidth when the column can report one, so wrapped text grows taller as its column
// narrows; otherwise it uses the preferred height.
int heightAt(const QWidget& column, int width) {
    return column.hasHeightForWidth() ? column.heightForWidth(width) : column.sizeHint().height();
}

}  // namespace

SideBySideColumns::SideBySideColumns(QWidget* first, QWidget* second, int spacing, QWidget* parent)
    : QWidget(parent), first_(first), second_(second), spacing_(spacing) {
    first_->setParent(this);
    second_->setParent(this);
}

std::pair<int, int> SideBySideColumns::splitWidth(int available, int first, int second) {
    available = std::max(available, 0);
    // When both fit, each column keeps its preferred width and any surplus stays empty on the
    // right.
    if (first + second <= available) return {first, second};
    const int half = available / 2;
    // With available 300, first 100 and second 250, half is 150, so first keeps 100 and second
    // gets 200.
    if (first <= half) return {first, available - first};
    if (second <= half) return {available - second, second};
    // With both over half of 301 pixels, the result is {150, 151}, and the odd pixel goes to the
    // second column.
    return {half, available - half};
}

QSize SideBySideColumns::sizeHint() const {
    const QSize first = first_->sizeHint(), second = second_->sizeHint();
    return {first.width() + spacing_ + second.width(), std::max(first.height(), second.height())};
}

void SideBySideColumns::resizeEvent(QResizeEvent*) { arrange(); }

void SideBySideColumns::arrange() {
    // A view narrower than the spacing leaves a negative width, which splitWidth clamps to 0.
    const auto [firstWidth, secondWidth] =
        splitWidth(width() - spacing_, first_->sizeHint().width(), second_->sizeHint().width());
    first_->setGeometry(0, 0, firstWidth, std::min(heightAt(*first_, firstWidth), height()));
    second_->setGeometry(firstWidth + spacing_, 0, secondWidth, std::min(heightAt(*second_, secondWidth), height()));
}

}  // namespace pimo::widget
