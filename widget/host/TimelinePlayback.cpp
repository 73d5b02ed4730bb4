/*
 * Scans a timeline's entries once per call, either to pick the entry to show or to find the next
 * moment of change.
 */
#include "widget/host/TimelinePlayback.h"

namespace pimo::widget {

std::shared_ptr<const TimelineEntry> TimelinePlayback::entryAt(const Timeline& timeline, const QDateTime& now) {
    std::shared_ptr<const TimelineEntry> due, earliest;
    for (const auto& entry : timeline.entries) {
        if (!earliest || entry->date() < earliest->date()) earliest = entry;
        // On equal dates the later entry in the list wins, because of the >= comparison.
        if (entry->date() <= now && (!due || entry->date() >= due->date())) due = entry;
    }
    return due ? due : earliest;
}

std::optional<QDateTime> TimelinePlayback::nextChange(const Timeline& timeline, const QDateTime& now) {
    std::optional<QDateTime> next;
    // A valid reloadAfter is taken even when it lies before now, so a passed reload moment stays
    // the answer.
    if (timeline.reloadAfter.isValid()) next = timeline.reloadAfter;
    for (const auto& entry : timeline.entries) {
        if (entry->date() > now && (!next || entry->date() < *next)) next = entry->date();
    }
    return next;
}

}  // namespace pimo::widget
