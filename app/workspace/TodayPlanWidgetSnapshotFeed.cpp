#include "app/workspace/TodayPlanWidgetSnapshotFeed.h"

#include <QObject>
#include <cstdint>
#include <limits>
#include <system_error>
#include <tuple>
#include <utility>

#include "app/workspace/FileIndexer.h"
#include "app/workspace/PlanMarkdown.h"
#include "platform/AtomicWrite.h"
#include "platform/FileStatus.h"
#include "platform/MainThreadExecutor.h"
#include "platform/Path.h"
#include "platform/SingleShotTimer.h"
#include "platform/WidgetCenter.h"

namespace pimo {

namespace {

// The widget reads its counts as 32-bit integers: larger ones are scaled down together, so the row
// keeps its share.
std::pair<int, int> widgetCounts(const PlanMarkdown::Progress& nested) {
    constexpr std::int64_t largest = std::numeric_limits<int>::max();
    if (nested.total <= largest) return {static_cast<int>(nested.done), static_cast<int>(nested.total)};
    const double share = static_cast<double>(nested.done) / static_cast<double>(nested.total);
    return {static_cast<int>(share * largest), static_cast<int>(largest)};
}

TodayPlanWidgetSnapshot::TaskRow rowOf(const TodayPlanLineItem& item, const std::filesystem::path& document,
                                       const PlanMarkdown::BodyOverrides& overrides,
                                       const std::optional<std::filesystem::path>& root) {
    TodayPlanWidgetSnapshot::TaskRow row{item.title, false, item.isCompleted, 0, 0};
    if (!item.linkedPlanPath || item.linkedPlanPath->empty()) return row;
    row.isComplex = true;
    // A row's own counts need the linked plan on disk.
    const auto target = PlanMarkdown::resolvePlanLink(*item.linkedPlanPath, document, root);
    if (!target || !platform::fileExists(platform::standardizedPath(*target))) return row;
    std::tie(row.nestedDone, row.nestedTotal) =
        widgetCounts(PlanMarkdown::planProgress(platform::standardizedPath(*target), overrides, root));
    return row;
}

}  // namespace

TodayPlanWidgetSnapshotFeed::TodayPlanWidgetSnapshotFeed(FileIndexer& index, PathSource workspaceRoot,
                                                         platform::WidgetCenter& widgets,
                                                         std::unique_ptr<platform::SingleShotTimer> debounce,
                                                         PathSource container, platform::MainThreadExecutor& mainThread,
                                                         const corvane::Clock& clock)
    : index_(index),
      workspaceRoot_(std::move(workspaceRoot)),
      widgets_(widgets),
      debounce_(std::move(debounce)),
      container_(std::move(container)),
      mainThread_(mainThread),
      clock_(clock) {}

TodayPlanWidgetSnapshotFeed::~TodayPlanWidgetSnapshotFeed() { QObject::disconnect(subscription_); }

void TodayPlanWidgetSnapshotFeed::start() {
    QObject::disconnect(subscription_);
    subscription_ = QObject::connect(&index_, &FileIndexer::allDocumentsChanged, [this] { documentsChanged(); });
    documentsChanged();  // the list's current value
    refresh();
}

void TodayPlanWidgetSnapshotFeed::documentsChanged() {
    debounce_->start(kDebounceInterval, [this] { refresh(); });
}

void TodayPlanWidgetSnapshotFeed::refresh() {
    // What the main thread owns is read here; the worker gets its own copies.
    worker_.async([document = index_.todayDocument(), documents = index_.allDocuments(), root = workspaceRoot_(),
                   container = container_(), now = clock_.now(), &mainThread = mainThread_, &widgets = widgets_,
                   alive = std::weak_ptr<const bool>(alive_)] {
        write(make(document, *documents, root, now), container);
        mainThread.post([&widgets, alive] {
            if (alive.lock()) widgets.reloadTimelines(TodayPlanWidgetSnapshot::kWidgetKind);
        });
    });
}

bool TodayPlanWidgetSnapshotFeed::waitUntilIdle(std::chrono::milliseconds limit) const {
    return worker_.waitUntilIdle(limit);
}

TodayPlanWidgetSnapshot TodayPlanWidgetSnapshotFeed::make(const std::optional<PlannerDocument>& document,
                                                          const DocumentList& documents,
                                                          const std::optional<std::filesystem::path>& root,
                                                          corvane::Date now) {
    if (!document) return TodayPlanWidgetSnapshot::empty(now);

    const auto overrides = PlanMarkdown::bodyOverrides(documents);
    const auto overall = PlanMarkdown::planProgress(document->id, overrides, root);

    TodayPlanWidgetSnapshot snapshot;
    snapshot.updatedAt = now;
    snapshot.hasDocument = true;
    snapshot.documentTitle = document->title;
    snapshot.tags = document->tags;
    snapshot.description = PlanMarkdown::descriptionSection(document->body);
    snapshot.progress =
        overall.total < 1 ? 0.0 : static_cast<double>(overall.done) / static_cast<double>(overall.total);
    for (const TodayPlanLineItem& item : PlanMarkdown::parseTodayPlanLines(document->body)) {
        snapshot.tasks.push_back(rowOf(item, document->id, overrides, root));
    }
    return snapshot;
}

void TodayPlanWidgetSnapshotFeed::write(const TodayPlanWidgetSnapshot& snapshot,
                                        const std::optional<std::filesystem::path>& container) {
    if (!container) return;
    std::error_code ec;
    std::filesystem::create_directories(*container, ec);
    if (ec) return;
    (void)platform::writeFileAtomically(*container / TodayPlanWidgetSnapshot::kFileName, snapshot.toJSON());
}

}  // namespace pimo
