#include "app/workspace/FileIndexer.h"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <array>

#include "app/workspace/FileSystemEngine.h"
#include "app/workspace/KnowledgeGraphCoordinator.h"
#include "corvane/base/Text.h"
#include "platform/DateFormatter.h"
#include "platform/SharedInstance.h"

namespace pimo {

namespace text = corvane::text;

namespace {

// Scripts without letter case, which most non-Latin workspace text is written in.
bool isCaseless(UChar32 c) {
    return (c >= 0x3000 && c <= 0x30FF) || (c >= 0x3400 && c <= 0x4DBF) || (c >= 0x4E00 && c <= 0x9FFF) ||
           (c >= 0xAC00 && c <= 0xD7AF);
}

// Full Unicode lower case, as the search compares texts. When the only letters that change are
// ASCII ones, lowering them byte by byte gives the same text without converting it as a whole.
std::string lowercasedForSearch(std::string_view value) {
    std::string lowered(value);
    const auto* bytes = reinterpret_cast<const uint8_t*>(value.data());
    const auto length = static_cast<int32_t>(value.size());
    for (int32_t i = 0; i < length;) {
        if (bytes[i] < 0x80) {
            if (bytes[i] >= 'A' && bytes[i] <= 'Z') lowered[static_cast<std::size_t>(i)] += 'a' - 'A';
            ++i;
            continue;
        }
        UChar32 c;
        U8_NEXT(bytes, i, length, c);
        if (c < 0 || (!isCaseless(c) && u_hasBinaryProperty(c, UCHAR_CHANGES_WHEN_LOWERCASED))) {
            return text::lowercased(value);
        }
    }
    return lowered;
}

bool matches(const PlannerDocument& document, std::string_view loweredQuery) {
    if (text::contains(lowercasedForSearch(document.title), loweredQuery)) return true;
    if (text::contains(lowercasedForSearch(document.body), loweredQuery)) return true;
    return std::any_of(document.tags.begin(), document.tags.end(),
                       [&](const std::string& tag) { return text::contains(lowercasedForSearch(tag), loweredQuery); });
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

// The types today's plan may have, in the order of preference.
constexpr std::array kTodayDocumentTypes{DocumentType::plan, DocumentType::taskList, DocumentType::daily,
                                         DocumentType::projectPlan};

}  // namespace

FileIndexer::FileIndexer(KnowledgeGraphCoordinator& knowledgeGraph, const corvane::Clock& clock, QObject* parent)
    : QObject(parent),
      knowledgeGraph_(knowledgeGraph),
      clock_(clock),
      allDocuments_(std::make_shared<const DocumentList>()) {}

FileIndexer& FileIndexer::shared() { return platform::SharedInstance<FileIndexer>::get(); }

FileIndexer::Documents FileIndexer::allDocuments() const {
    std::lock_guard guard(mutex_);
    return allDocuments_;
}

void FileIndexer::rebuild(const FileSystemEngine& engine, const std::filesystem::path& root) {
    auto documents = std::make_shared<const DocumentList>(flattenDocuments(*engine.rootItems()));
    {
        std::lock_guard guard(mutex_);
        allDocuments_ = documents;
    }
    Q_EMIT allDocumentsChanged();
    knowledgeGraph_.scheduleIndexing(std::move(documents), root, /*force=*/false);
}

DocumentList FileIndexer::flattenDocuments(const std::vector<FileSystemItem>& items) {
    DocumentList documents;
    appendDocuments(items, documents);
    return documents;
}

DocumentList FileIndexer::search(std::string_view query) const {
    const Documents documents = allDocuments();
    if (query.empty()) return *documents;
    const std::string lowered = lowercasedForSearch(query);
    DocumentList found;
    for (const SharedDocument& document : *documents) {
        if (matches(*document, lowered)) found.push_back(document);
    }
    return found;
}

std::optional<PlannerDocument> FileIndexer::todayDocument() const {
    const std::string today = PlannerDocument::dateOnlyFormatter().format(clock_.now());
    const Documents documents = allDocuments();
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
