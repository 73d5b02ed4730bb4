#include "app/workspace/FileIndexer.h"

#include <algorithm>
#include <array>

#include "app/workspace/FileSystemEngine.h"
#include "app/workspace/KnowledgeGraphCoordinator.h"
#include "corvane/runtime/Text.h"
#include "platform/DateFormatter.h"

namespace pimo {

namespace text = corvane::text;

namespace {

// Lower case as the search compares it; the common all-ASCII text skips the Unicode machinery,
// which lower-cases ASCII letters the same way.
std::string lowercasedForSearch(std::string_view value) {
    const bool ascii = std::all_of(value.begin(), value.end(), [](char c) { return (c & 0x80) == 0; });
    return ascii ? text::asciiLowercased(value) : text::lowercased(value);
}

bool matches(const PlannerDocument& document, std::string_view loweredQuery) {
    if (text::contains(lowercasedForSearch(document.title), loweredQuery)) return true;
    if (text::contains(lowercasedForSearch(document.body), loweredQuery)) return true;
    return std::any_of(document.tags.begin(), document.tags.end(), [&](const std::string& tag) {
        return text::contains(lowercasedForSearch(tag), loweredQuery);
    });
}

void appendDocuments(const std::vector<FileSystemItem>& items, std::vector<PlannerDocument>& out) {
    for (const FileSystemItem& item : items) {
        if (const FolderItem* folder = item.folder()) {
            appendDocuments(folder->children, out);
        } else if (const PlannerDocument* document = item.document()) {
            out.push_back(*document);
        }
    }
}

// The types today's plan may have, in the order of preference.
constexpr std::array kTodayDocumentTypes{DocumentType::plan, DocumentType::taskList, DocumentType::daily,
                                         DocumentType::projectPlan};

}  // namespace

FileIndexer::FileIndexer(KnowledgeGraphCoordinator& knowledgeGraph, const corvane::Clock& clock, QObject* parent)
    : QObject(parent),
      knowledgeGraph_(knowledgeGraph),
      clock_(clock),
      allDocuments_(std::make_shared<const std::vector<PlannerDocument>>()) {}

FileIndexer& FileIndexer::shared() {
    static auto* indexer = new FileIndexer(KnowledgeGraphCoordinator::shared());
    return *indexer;
}

FileIndexer::Documents FileIndexer::allDocuments() const {
    std::lock_guard guard(mutex_);
    return allDocuments_;
}

void FileIndexer::rebuild(const FileSystemEngine& engine, const std::filesystem::path& root) {
    auto documents = std::make_shared<const std::vector<PlannerDocument>>(flattenDocuments(*engine.rootItems()));
    {
        std::lock_guard guard(mutex_);
        allDocuments_ = documents;
    }
    Q_EMIT allDocumentsChanged();
    knowledgeGraph_.scheduleIndexing(std::move(documents), root, /*force=*/false);
}

std::vector<PlannerDocument> FileIndexer::flattenDocuments(const std::vector<FileSystemItem>& items) {
    std::vector<PlannerDocument> documents;
    appendDocuments(items, documents);
    return documents;
}

std::vector<PlannerDocument> FileIndexer::search(std::string_view query) const {
    const Documents documents = allDocuments();
    if (query.empty()) return *documents;
    const std::string lowered = lowercasedForSearch(query);
    std::vector<PlannerDocument> found;
    for (const PlannerDocument& document : *documents) {
        if (matches(document, lowered)) found.push_back(document);
    }
    return found;
}

std::optional<PlannerDocument> FileIndexer::todayDocument() const {
    const std::string today = PlannerDocument::dateOnlyFormatter().format(clock_.now());
    const Documents documents = allDocuments();
    std::vector<const PlannerDocument*> candidates;
    for (const PlannerDocument& document : *documents) {
        const std::string name = document.id.filename().string();
        if (text::contains(name, today) && text::endsWith(text::asciiLowercased(name), ".md")) {
            candidates.push_back(&document);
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
