#pragma once

#include <QPoint>
#include <QRect>
#include <QSize>
#include <optional>

namespace pimo {

// Where the chat panel stands on the screen. Next to the tray icon it opens from, on the icon's
// far side from the screen's edge (under an icon at the top, above one at the bottom), centred on
// it, so that a panel that grows keeps its edge at the icon and grows away from the tray. Without
// a known icon, in the corner on the tray's side: where the desktop's bars cut the screen's
// available area short, else at the top right. Always inside the available area, as far as the
// panel fits into it.
class PanelPlacement {
public:
    static constexpr int kGap = 4;           // between the icon and the panel
    static constexpr int kScreenMargin = 8;  // between the screen's edge and a panel placed without an icon

    // The top-left corner of a panel of `size` by `icon` (where the tray's icon is, or only a
    // point of it; nothing when unknown), on a screen of `screen` whose available area is
    // `available`.
    static QPoint topLeft(QSize size, std::optional<QRect> icon, const QRect& screen, const QRect& available);

private:
    static QPoint byIcon(QSize size, const QRect& icon, const QRect& screen);
    static QPoint inTraysCorner(QSize size, const QRect& screen, const QRect& available);
};

}  // namespace pimo
