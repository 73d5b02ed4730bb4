#pragma once

#include <functional>
#include <memory>

#include "widget/extension/Timeline.h"
#include "widget/extension/WidgetFamily.h"

namespace pimo::widget {

// What the host tells a provider about the place an entry is for.
struct TimelineContext {
    WidgetFamily family = WidgetFamily::Medium;
    // The entry is for a preview, not for a placed widget.
    bool isPreview = false;
};

// Makes the entries of one kind of widget. The host calls it on its main thread, and the provider
// calls each completion exactly once on that thread, within the call or later.
class TimelineProvider {
public:
    using EntryCompletion = std::function<void(std::shared_ptr<const TimelineEntry>)>;
    using TimelineCompletion = std::function<void(Timeline)>;

    virtual ~TimelineProvider() = default;

    // An entry with sample data, shown while the real data loads; quick and without any reading.
    virtual std::shared_ptr<const TimelineEntry> placeholder(const TimelineContext& context) const = 0;
    // The entry for now, for a one-off picture of the widget.
    virtual void getSnapshot(const TimelineContext& context, EntryCompletion completion) const = 0;
    // The entries for now and later, and when to ask again.
    virtual void getTimeline(const TimelineContext& context, TimelineCompletion completion) const = 0;
};

}  // namespace pimo::widget
