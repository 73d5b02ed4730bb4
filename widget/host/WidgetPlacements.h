#pragma once

#include <QPoint>
#include <QString>
#include <optional>
#include <vector>

#include "platform/Expected.h"
#include "widget/extension/WidgetFamily.h"

namespace pimo::widget {

// One widget on the desktop: its kind, its family and, if the user chose one, the top-left corner
// of its window on the screen.
struct WidgetPlacement {
    QString kind;
    WidgetFamily family = WidgetFamily::Medium;
    std::optional<QPoint> position;

    bool operator==(const WidgetPlacement&) const = default;
};

// The widgets the user has placed, kept by the host in a small JSON file of its own:
//   {"widgets": [{"kind": "TodayPlanWidget", "family": "medium", "x": 40, "y": 60}]}
// "x" and "y" are optional and go together; without them the host stacks the widgets along the
// right edge of the screen.
struct WidgetPlacements {
    // $XDG_CONFIG_HOME/pimo/widgets.json.
    static QString defaultFile();
    // What shows without a file: one medium today-plan widget.
    static std::vector<WidgetPlacement> defaults();
    // The placements in `file`, the defaults when there is no such file, an error for a file that
    // cannot be read or does not hold a list of placements.
    static platform::Expected<std::vector<WidgetPlacement>> load(const QString& file);
};

}  // namespace pimo::widget
