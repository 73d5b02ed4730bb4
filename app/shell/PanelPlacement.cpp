/*
 * Finds the panel's top-left corner beside the icon or, with no known icon, in the tray's corner,
 * then clamps it into the available area.
 */
#include "app/shell/PanelPlacement.h"

#include <algorithm>

namespace pimo {

QPoint PanelPlacement::topLeft(QSize size, std::optional<QRect> icon, const QRect& screen, const QRect& available) {
    QPoint corner = icon ? byIcon(size, *icon, screen) : inTraysCorner(size, screen, available);
    // The max keeps clamp's bounds ordered when the panel is wider than the area, which pins it at
    // the left. For example, left 0, right 1919 and width 400 allow x up to 1520.
    corner.setX(
        std::clamp(corner.x(), available.left(), std::max(available.left(), available.right() + 1 - size.width())));
    corner.setY(
        std::clamp(corner.y(), available.top(), std::max(available.top(), available.bottom() + 1 - size.height())));
    return corner;
}

QPoint PanelPlacement::byIcon(QSize size, const QRect& icon, const QRect& screen) {
    const bool trayAtBottom = icon.center().y() > screen.center().y();
    return {icon.center().x() - size.width() / 2,
            trayAtBottom ? icon.top() - kGap - size.height() : icon.bottom() + 1 + kGap};
}

QPoint PanelPlacement::inTraysCorner(QSize size, const QRect& screen, const QRect& available) {
    const bool trayAtBottom = available.bottom() < screen.bottom() && available.top() == screen.top();
    return {available.right() + 1 - kScreenMargin - size.width(),
            trayAtBottom ? available.bottom() + 1 - kScreenMargin - size.height() : available.top() + kScreenMargin};
}

}  // namespace pimo
