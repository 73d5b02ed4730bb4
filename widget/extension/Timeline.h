#pragma once

#include <QDateTime>
#include <memory>
#include <vector>

#include "widget/extension/TimelineEntry.h"

namespace pimo::widget {

// The entries a widget shows over time, and when the host asks for the next timeline.
struct Timeline {
    std::vector<std::shared_ptr<const TimelineEntry>> entries;
    // The host asks for a new timeline once this moment has passed.
    QDateTime reloadAfter;
};

}  // namespace pimo::widget
