#pragma once

#include <QDateTime>
#include <functional>

#include "app/workspace/snapshot/TodayPlanWidgetSnapshot.h"
#include "widget/extension/TimelineProvider.h"

namespace pimo::widget {

// Makes the today-plan widget's entries from the snapshot file that the application writes into
// the app group's shared folder. Every call reads the file afresh and keeps nothing: a missing
// folder, a missing or unreadable file and a file that is not a whole snapshot all give the empty
// snapshot, never an error; so does a file larger than kLargestFileBytes, which is not read at all
// (the real file holds a few KB) and is noted in the log. The context is never read, so a preview shows the same data
// as the desktop. Each completion is called once, before the call returns.
class TodayPlanProvider final : public TimelineProvider {
public:
    using Clock = std::function<QDateTime()>;

    // A timeline is asked for again this long after it was made.
    static constexpr int kRefreshMinutes = 30;
    static constexpr qint64 kLargestFileBytes = qint64{1} << 20;

    explicit TodayPlanProvider(Clock now = &QDateTime::currentDateTime);

    std::shared_ptr<const TimelineEntry> placeholder(const TimelineContext& context) const override;
    void getSnapshot(const TimelineContext& context, EntryCompletion completion) const override;
    void getTimeline(const TimelineContext& context, TimelineCompletion completion) const override;

    // The sample plan of the placeholder, dated `now`.
    static TodayPlanWidgetSnapshot sampleSnapshot(const QDateTime& now);

private:
    TodayPlanWidgetSnapshot loadSnapshot() const;

    Clock now_;
};

}  // namespace pimo::widget
