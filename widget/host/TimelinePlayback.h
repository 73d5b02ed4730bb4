#pragma once

#include <QDateTime>
#include <memory>
#include <optional>

#include "widget/extension/Timeline.h"

namespace pimo::widget {

// Which entry of a timeline a widget shows at a moment, and when that can next change.
struct TimelinePlayback {
    // The entry with the latest date not after `now`; the earliest entry while none is due yet;
    // nothing for a timeline without entries.
    static std::shared_ptr<const TimelineEntry> entryAt(const Timeline& timeline, const QDateTime& now);
    // The next moment after `now` at which another entry falls due, or the timeline's reload
    // moment if that comes first (also when it has passed already); nothing when neither comes.
    static std::optional<QDateTime> nextChange(const Timeline& timeline, const QDateTime& now);
};

}  // namespace pimo::widget
