#pragma once

#include <QObject>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string_view>
#include <vector>

#include "app/workspace/DocumentList.h"
#include "app/workspace/FileSystemItem.h"
#include "corvane/base/Clock.h"

namespace pimo {

class FileSystemEngine;
class KnowledgeGraphCoordinator;

// The flat list of every Markdown document of the workspace, in the order of the workspace tree as
// last listed: the one document list that search, the widget snapshot and the knowledge graph read.
// There is no text index; search scans the list.
//
// Rebuilt on the main thread. The list is an immutable snapshot, so readers on any thread
// (allDocuments, search, todayDocument) never wait for the main thread and never see half a list.
class FileIndexer final : public QObject {
    Q_OBJECT

public:
    using Documents = std::shared_ptr<const DocumentList>;

    // `clock` tells the day for todayDocument.
    FileIndexer(KnowledgeGraphCoordinator& knowledgeGraph, const corvane::Clock& clock, QObject* parent = nullptr);

    // Empty until the first rebuild; replaced whole by each rebuild.
    Documents allDocuments() const;

    // Main thread: takes the documents of the engine's tree, publishes them (allDocumentsChanged,
    // also when nothing changed) and hands them to the knowledge graph without waiting.
    void rebuild(const FileSystemEngine& engine, const std::filesystem::path& root);
    // The same with the documents of the engine's tree flattened already (by flattenDocuments, off
    // the main thread), so that a large tree holds the main thread no longer than a small one.
    void rebuild(Documents flattened, const std::filesystem::path& root);

    // The documents of `items`, depth first in the items' order; other files are left out.
    static DocumentList flattenDocuments(const std::vector<FileSystemItem>& items);

    // Every document for the empty query; else the documents whose title, body or one of whose
    // tags contains the query, compared in lower case, in list order. A long list is scanned on
    // several threads.
    DocumentList search(std::string_view query) const;

    // Today's plan: a document anywhere in the workspace whose file name contains today's date
    // ("yyyy-MM-dd") and ends in ".md" in any case, of type plan, else task-list, else daily, else
    // project-plan; the earliest in list order within a type.
    std::optional<PlannerDocument> todayDocument() const;

Q_SIGNALS:
    void allDocumentsChanged();

private:
    KnowledgeGraphCoordinator& knowledgeGraph_;
    const corvane::Clock& clock_;
    mutable std::mutex mutex_;
    Documents allDocuments_;
};

}  // namespace pimo
