#include "app/workspace/FileIndexer.h"

#include <QThreadPool>
#include <algorithm>
#include <array>
#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>

#include "app/workspace/FileSystemEngine.h"
#include "app/workspace/KnowledgeGraphCoordinator.h"
#include "app/workspace/SearchQuery.h"
#include "corvane/base/Text.h"
#include "platform/DateFormatter.h"
#include "platform/ProcessorCount.h"

namespace pimo {

namespace text = corvane::text;

namespace {

std::size_t documentCount(const std::vector<FileSystemItem>& items) {
    std::size_t count = 0;
    for (const FileSystemItem& item : items) {
        if (const FolderItem* folder = item.folder()) {
            count += documentCount(folder->children);
        } else if (item.sharedDocument()) {
            ++count;
        }
    }
    return count;
}

void appendDocuments(const std::vector<FileSystemItem>& items, DocumentList& out) {
    for (const FileSystemItem& item : items) {
        if (const FolderItem* folder = item.folder()) {
            appendDocuments(folder->children, out);
        } else if (const SharedDocument& document = item.sharedDocument()) {
            out.push_back(document);
        }
    }
}

// Search scans lists longer than this in parts on several threads, at most this many.
constexpr std::size_t kDocumentsPerPart = 4096;
constexpr std::size_t kMaximumSearchParts = 8;

// The parts of one search, taken in turn by the searching thread and by threads of the application's
// pool, which stay started between searches. Each part is taken once; the searching thread does
// whatever the pool does not get to, so a busy pool slows a search and never holds it. A pool
// thread that starts after every part was taken touches only this state, which it shares.
class PartedScan {
public:
    PartedScan(std::size_t parts, const std::function<void(std::size_t)>& scan) : parts_(parts), scan_(&scan) {}

    // Scans parts until none is left.
    void work() {
        for (std::size_t part; (part = next_.fetch_add(1)) < parts_;) {
            (*scan_)(part);
            std::lock_guard guard(mutex_);
            if (++finished_ == parts_) allFinished_.notify_all();
        }
    }

    void waitUntilFinished() {
        std::unique_lock lock(mutex_);
        allFinished_.wait(lock, [&] { return finished_ == parts_; });
    }

private:
    const std::size_t parts_;
    const std::function<void(std::size_t)>* scan_;  // valid until every part is finished
    std::atomic<std::size_t> next_{0};
    std::mutex mutex_;
    std::condition_variable allFinished_;
    std::size_t finished_ = 0;
};

// Calls `scan(part)` for every part below `parts`, on the calling thread and the application's pool.
void scanInParts(std::size_t parts, const std::function<void(std::size_t)>& scan) {
    const auto job = std::make_shared<PartedScan>(parts, scan);
    for (std::size_t helper = 1; helper < parts; ++helper) QThreadPool::globalInstance()->start([job] { job->work(); });
    job->work();
    job->waitUntilFinished();
}

// The types today's plan may have, in the order of preference.
constexpr std::array kTodayDocumentTypes{DocumentType::plan, DocumentType::taskList, DocumentType::daily,
                                         DocumentType::projectPlan};

}  // namespace

FileIndexer::FileIndexer(KnowledgeGraphCoordinator& knowledgeGraph, const corvane::Clock& clock, QObject* parent)
    : QObject(parent),
      knowledgeGraph_(knowledgeGraph),
      clock_(clock),
      allDocuments_(std::make_shared<const DocumentList>()) {}

FileIndexer::Documents FileIndexer::allDocuments() const {
    std::lock_guard guard(mutex_);
    return allDocuments_;
}

void FileIndexer::rebuild(const FileSystemEngine& engine, const std::filesystem::path& root) {
    rebuild(std::make_shared<const DocumentList>(flattenDocuments(*engine.rootItems())), root);
}

void FileIndexer::rebuild(Documents flattened, const std::filesystem::path& root) {
    {
        std::lock_guard guard(mutex_);
        allDocuments_ = flattened;
    }
    Q_EMIT allDocumentsChanged();
    knowledgeGraph_.scheduleIndexing(std::move(flattened), root, /*force=*/false);
}

DocumentList FileIndexer::flattenDocuments(const std::vector<FileSystemItem>& items) {
    DocumentList documents;
    documents.reserve(documentCount(items));  // a large workspace's list has no room to spare
    appendDocuments(items, documents);
    return documents;
}

DocumentList FileIndexer::search(std::string_view query) const {
    const Documents documents = allDocuments();
    if (query.empty()) return *documents;
    const SearchQuery prepared(DocumentSearchForm::lowered(query));
    // A large list is scanned in parts, one per processor; the matches keep the list's order.
    const std::size_t parts =
        std::min({platform::usableProcessorCount(), kMaximumSearchParts, documents->size() / kDocumentsPerPart + 1});
    std::vector<char> matched(documents->size());
    scanInParts(parts, [&](std::size_t part) {
        const std::size_t end = documents->size() * (part + 1) / parts;
        for (std::size_t i = documents->size() * part / parts; i < end; ++i) {
            const PlannerDocument& document = *(*documents)[i];
            matched[i] = document.searchForm.matches(document.title, document.body, document.tags, prepared);
        }
    });
    DocumentList found;
    found.reserve(static_cast<std::size_t>(std::count(matched.begin(), matched.end(), 1)));
    for (std::size_t i = 0; i < documents->size(); ++i) {
        if (matched[i]) found.push_back((*documents)[i]);
    }
    return found;
}

std::optional<PlannerDocument> FileIndexer::todayDocument() const {
    const Documents documents = allDocuments();
    if (documents->empty()) return std::nullopt;  // no workspace yet: no need to load the calendar for the day
    const std::string today = PlannerDocument::dateOnlyFormatter().format(clock_.now());
    std::vector<const PlannerDocument*> candidates;
    for (const SharedDocument& document : *documents) {
        const std::string name = document->id.filename().string();
        if (text::contains(name, today) && text::endsWith(text::asciiLowercased(name), ".md")) {
            candidates.push_back(document.get());
        }
    }
    for (const DocumentType type : kTodayDocumentTypes) {
        const auto it = std::find_if(candidates.begin(), candidates.end(),
                                     [type](const PlannerDocument* document) { return document->type == type; });
        if (it != candidates.end()) return **it;
    }
    return std::nullopt;
}

}  // namespace pimo
