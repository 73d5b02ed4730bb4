#pragma once

#include <QMetaObject>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>

#include "app/workspace/PlannerDocument.h"
#include "app/workspace/snapshot/TodayPlanWidgetSnapshot.h"
#include "corvane/base/Clock.h"

namespace pimo::platform {
class SingleShotTimer;
class WidgetCenter;
}  // namespace pimo::platform

namespace pimo {

class FileIndexer;

// Keeps the desktop widget's snapshot of today's plan current: once at start, and again when the
// file index's document list has stopped changing for 350 ms (a burst of rebuilds gives one write).
// Each refresh finds today's document in the index, makes the snapshot, writes it atomically into
// the app group's shared folder and asks the widget host to reload, also when the write failed.
// Nothing else rewrites the file, so it can describe an earlier day until the index is rebuilt.
//
// Main thread. Failures to write are dropped: the previous file, if any, stays whole.
class TodayPlanWidgetSnapshotFeed {
public:
    using PathSource = std::function<std::optional<std::filesystem::path>()>;

    static constexpr std::chrono::milliseconds kDebounceInterval{350};

    // `workspaceRoot` gives the current workspace root and `container` the shared folder (nothing
    // when there is none); `debounce` waits out bursts of rebuilds; `clock` dates the snapshots.
    TodayPlanWidgetSnapshotFeed(FileIndexer& index, PathSource workspaceRoot, platform::WidgetCenter& widgets,
                                std::unique_ptr<platform::SingleShotTimer> debounce, PathSource container,
                                const corvane::Clock& clock);
    ~TodayPlanWidgetSnapshotFeed();
    TodayPlanWidgetSnapshotFeed(const TodayPlanWidgetSnapshotFeed&) = delete;
    TodayPlanWidgetSnapshotFeed& operator=(const TodayPlanWidgetSnapshotFeed&) = delete;

    // Follows the document list from now on (replacing an earlier start) and refreshes at once. As
    // the list's current value counts as its first change, a second refresh follows after the wait.
    void start();
    // Writes the snapshot of today's document and asks the widget host to reload.
    void refresh();
    // The snapshot of `document`, or of a day without one, made now.
    TodayPlanWidgetSnapshot make(const std::optional<PlannerDocument>& document) const;
    // Writes `snapshot` as the shared file; never reports a failure.
    void write(const TodayPlanWidgetSnapshot& snapshot) const;

private:
    void documentsChanged();

    FileIndexer& index_;
    PathSource workspaceRoot_;
    platform::WidgetCenter& widgets_;
    std::unique_ptr<platform::SingleShotTimer> debounce_;
    PathSource container_;
    const corvane::Clock& clock_;
    QMetaObject::Connection subscription_;
};

}  // namespace pimo
