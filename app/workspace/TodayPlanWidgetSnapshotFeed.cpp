#include "app/workspace/TodayPlanWidgetSnapshotFeed.h"

#include <QObject>
#include <system_error>
#include <unordered_set>

#include "app/workspace/FileIndexer.h"
#include "app/workspace/PlanMarkdown.h"
#include "platform/AtomicWrite.h"
#include "platform/FileStatus.h"
#include "platform/Path.h"
#include "platform/SingleShotTimer.h"
#include "platform/WidgetCenter.h"

namespace pimo {

namespace {

// Done and total of one plan file, counted afresh.
PlanMarkdown::Progress progressOf(const std::filesystem::path& file, const PlanMarkdown::BodyOverrides& overrides,
                                  const std::optional<std::filesystem::path>& root) {
    std::unordered_set<std::string> walk;
    return PlanMarkdown::planProgress(file, overrides, root, walk, 0);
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
    const auto nested = progressOf(platform::standardizedPath(*target), overrides, root);
    row.nestedDone = nested.done;
    row.nestedTotal = nested.total;
    return row;
}

}  // namespace

TodayPlanWidgetSnapshotFeed::TodayPlanWidgetSnapshotFeed(FileIndexer& index, PathSource workspaceRoot,
                                                         platform::WidgetCenter& widgets,
                                                         std::unique_ptr<platform::SingleShotTimer> debounce,
                                                         PathSource container, const corvane::Clock& clock)
    : index_(index),
      workspaceRoot_(std::move(workspaceRoot)),
      widgets_(widgets),
      debounce_(std::move(debounce)),
      container_(std::move(container)),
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
    write(make(index_.todayDocument()));
    widgets_.reloadTimelines(TodayPlanWidgetSnapshot::kWidgetKind);
}

TodayPlanWidgetSnapshot TodayPlanWidgetSnapshotFeed::make(const std::optional<PlannerDocument>& document) const {
    const corvane::Date now = clock_.now();
    if (!document) return TodayPlanWidgetSnapshot::empty(now);

    const FileIndexer::Documents documents = index_.allDocuments();  // keeps the overrides' texts alive
    const auto overrides = PlanMarkdown::bodyOverrides(*documents);
    const auto root = workspaceRoot_();
    const auto overall = progressOf(document->id, overrides, root);

    TodayPlanWidgetSnapshot snapshot;
    snapshot.updatedAt = now;
    snapshot.hasDocument = true;
    snapshot.documentTitle = document->title;
    snapshot.tags = document->tags;
    snapshot.description = PlanMarkdown::descriptionSection(document->body);
    snapshot.progress = overall.total < 1 ? 0.0 : static_cast<double>(overall.done) / overall.total;
    for (const TodayPlanLineItem& item : PlanMarkdown::parseTodayPlanLines(document->body)) {
        snapshot.tasks.push_back(rowOf(item, document->id, overrides, root));
    }
    return snapshot;
}

void TodayPlanWidgetSnapshotFeed::write(const TodayPlanWidgetSnapshot& snapshot) const {
    const auto container = container_();
    if (!container) return;
    std::error_code ec;
    std::filesystem::create_directories(*container, ec);
    if (ec) return;
    (void)platform::writeFileAtomically(*container / TodayPlanWidgetSnapshot::kFileName, snapshot.toJSON());
}

}  // namespace pimo
