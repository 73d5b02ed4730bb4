#include "app/shell/PanelPlacement.h"

#include <gtest/gtest.h>

#include <optional>

using namespace pimo;

namespace {

const QRect kScreen(0, 0, 1280, 800);
const QSize kPanel(340, 200);

// Where the panel lands for an icon at the top or the bottom of the screen, for a point of an
// icon, and for no icon at all, with and without the desktop's bars cut from the available area.
TEST(PanelPlacementTest, ThePanelStandsByTheIconOrInTheTraysCornerAndInsideTheAvailableArea) {
    struct Case {
        const char* what;
        QSize panel;
        std::optional<QRect> icon;
        QRect screen;
        QRect available;
        QRect expected;
    };
    const Case cases[] = {
        {"under an icon at the top right, pushed inside", kPanel, QRect(1200, 0, 24, 24), kScreen, kScreen,
         QRect(940, 28, 340, 200)},
        {"under an icon in the middle of the top, centred on it", kPanel, QRect(629, 0, 24, 24), kScreen, kScreen,
         QRect(470, 28, 340, 200)},
        {"above an icon at the bottom", kPanel, QRect(629, 776, 24, 24), kScreen, kScreen, QRect(470, 572, 340, 200)},
        {"above the point clicked on a bottom bar", kPanel, QRect(640, 790, 1, 1), kScreen, kScreen,
         QRect(470, 586, 340, 200)},
        {"above a bottom bar that the available area leaves out", kPanel, QRect(640, 790, 1, 1), kScreen,
         QRect(0, 0, 1280, 776), QRect(470, 576, 340, 200)},
        {"by an icon at the left edge", kPanel, QRect(0, 776, 24, 24), kScreen, kScreen, QRect(0, 572, 340, 200)},
        {"taller than the room above the icon", QSize(340, 900), QRect(629, 776, 24, 24), kScreen, kScreen,
         QRect(470, 0, 340, 900)},
        {"no icon, nothing cut: top right", kPanel, std::nullopt, kScreen, kScreen, QRect(932, 8, 340, 200)},
        {"no icon, a bar at the top", kPanel, std::nullopt, kScreen, QRect(0, 27, 1280, 773), QRect(932, 35, 340, 200)},
        {"no icon, a bar at the bottom", kPanel, std::nullopt, kScreen, QRect(0, 0, 1280, 760),
         QRect(932, 552, 340, 200)},
        {"no icon, bars at the top and the bottom", kPanel, std::nullopt, kScreen, QRect(0, 27, 1280, 733),
         QRect(932, 35, 340, 200)},
        {"an icon at the bottom of a second screen", kPanel, QRect(3100, 1056, 24, 24), QRect(1280, 0, 1920, 1080),
         QRect(1280, 0, 1920, 1080), QRect(2860, 852, 340, 200)},
    };
    for (const Case& c : cases) {
        const QPoint corner = PanelPlacement::topLeft(c.panel, c.icon, c.screen, c.available);
        EXPECT_EQ(QRect(corner, c.panel), c.expected) << c.what;
    }
}

// A panel that grows while it is open is placed again: at a bottom tray its bottom edge stays at
// the icon and it grows upward; at a top tray its top edge stays and it grows downward.
TEST(PanelPlacementTest, AGrowingPanelKeepsItsEdgeAtTheIcon) {
    const QRect bottomIcon(1200, 776, 24, 24), topIcon(1200, 0, 24, 24);
    for (const int height : {120, 237, 330}) {
        const QSize size(340, height);
        const QRect atBottom(PanelPlacement::topLeft(size, bottomIcon, kScreen, kScreen), size);
        EXPECT_EQ(atBottom.bottom(), bottomIcon.top() - PanelPlacement::kGap - 1) << height;
        EXPECT_TRUE(kScreen.contains(atBottom)) << height;
        const QRect atTop(PanelPlacement::topLeft(size, topIcon, kScreen, kScreen), size);
        EXPECT_EQ(atTop.top(), topIcon.bottom() + 1 + PanelPlacement::kGap) << height;
        EXPECT_TRUE(kScreen.contains(atTop)) << height;
    }
}

}  // namespace
