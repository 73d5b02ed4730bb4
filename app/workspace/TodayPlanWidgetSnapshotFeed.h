#pragma once

#include <QMetaObject>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>

#include "app/workspace/DocumentList.h"
#include "app/workspace/PlannerDocument.h"
#include "app/workspace/snapshot/TodayPlanWidgetSnapshot.h"
#include "corvane/base/Clock.h"
#include "platform/SerialQueue.h"

namespace pimo::platform {
class MainThreadExecutor;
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
// Main thread. Making and writing the snapshot read plan files, so they run on a worker thread of
// the feed's own, one refresh after the other; the reload request comes back to the main thread.
// Failures to write are dropped: the previous file, if any, stays whole.
class TodayPlanWidgetSnapshotFeed {
public:
    using PathSource = std::function<std::optional<std::filesystem::path>()>;

    static constexpr std::chrono::milliseconds kDebounceInterval{350};

    // `workspaceRoot` gives the current workspace root and `container` the shared folder (nothing
    // when there is none); `debounce` waits out bursts of rebuilds; `mainThread` takes the reload
    // requests; `clock` dates the snapshots.
    TodayPlanWidgetSnapshotFeed(FileIndexer& index, PathSource workspaceRoot, platform::WidgetCenter& widgets,
                                std::unique_ptr<platform::SingleShotTimer> debounce, PathSource container,
                                platform::MainThreadExecutor& mainThread, const corvane::Clock& clock);
    ~TodayPlanWidgetSnapshotFeed();
    TodayPlanWidgetSnapshotFeed(const TodayPlanWidgetSnapshotFeed&) = delete;
    TodayPlanWidgetSnapshotFeed& operator=(const TodayPlanWidgetSnapshotFeed&) = delete;

    // Follows the document list from now on (replacing an earlier start) and refreshes at once. As
    // the list's current value counts as its first change, a second refresh follows after the wait.
    void start();
    // Writes the snapshot of today's document and asks the widget host to reload, in the
    // background.
    void refresh();
    // Waits until the refreshes asked for so far have written their files and posted their reload
    // requests, or `limit` has passed. True when they have. For orderly shutdown and tests.
    bool waitUntilIdle(std::chrono::milliseconds limit) const;

    // The snapshot of `document`, or of a day without one, at `now`; a linked plan is read from the
    // bodies of `documents` or else from the disk below `root`. Reads files: never on the main thread.
    static TodayPlanWidgetSnapshot make(const std::optional<PlannerDocument>& document, const DocumentList& documents,
                                        const std::optional<std::filesystem::path>& root, corvane::Date now);
    // Writes `snapshot` as the shared file in `container`; never reports a failure.
    static void write(const TodayPlanWidgetSnapshot& snapshot, const std::optional<std::filesystem::path>& container);

private:
    void documentsChanged();

    FileIndexer& index_;
    PathSource workspaceRoot_;
    platform::WidgetCenter& widgets_;
    std::unique_ptr<platform::SingleShotTimer> debounce_;
    PathSource container_;
    platform::MainThreadExecutor& mainThread_;
    const corvane::Clock& clock_;
    QMetaObject::Connection subscription_;
    // Lets a reload request that reaches the main thread after the feed has gone do nothing.
    std::shared_ptr<const bool> alive_ = std::make_shared<const bool>(true);
    platform::SerialQueue worker_{"pimo.snapshot"};  // last: ends, after its queued work, first
};

}  // namespace pimo
