#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <utility>

#include "app/knowledge/KnowledgeGraphStore.h"
#include "corvane/base/Clock.h"
#include "corvane/runtime/Tool.h"

namespace pimo {

// The agent tool "knowledge_graph": finds keywords of the workspace's knowledge graph by name or
// alias, lists the documents of a keyword, or lists its relations. It only reads the graph, through
// a connection of its own, and never asks for confirmation. The connection stays open between calls
// (with its prepared statements and cached pages) while the database file is the same one; a file
// removed or replaced since is opened anew. Calls may run at once on any thread, also while an
// index run writes.
class KnowledgeGraphTool final : public corvane::Tool {
public:
    static constexpr const char* kName = "knowledge_graph";
    static constexpr const char* kDescription =
        "Query the workspace knowledge graph built from document keywords and logical relations. Use to find "
        "related concepts or which documents mention a keyword.";

    // `clock` must outlive the tool.
    KnowledgeGraphTool(std::filesystem::path workspaceRoot, const corvane::Clock& clock);

    std::string name() const override { return kName; }
    std::string description() const override { return kDescription; }
    corvane::JSONSchemaObject parameters() const override;
    // Answers "documents_for_keyword", else "related_to", else "keyword" (the first given as a
    // non-empty text). A negative "limit" means no limit. A failed keyword search throws.
    corvane::ToolResult execute(const nlohmann::json& arguments, std::stop_token stop) override;

    static corvane::ToolResult documentsAnswer(KnowledgeGraphStore& store, const std::string& keyword,
                                               std::int64_t limit);
    static corvane::ToolResult relationsAnswer(KnowledgeGraphStore& store, const std::string& keyword,
                                               std::int64_t limit);
    static corvane::ToolResult keywordAnswer(KnowledgeGraphStore& store, const std::string& keyword,
                                             std::int64_t limit);

private:
    // The database file's device and inode; nothing when it is missing. The kept connection holds
    // its file open, so no new file can be given that inode while it is kept.
    using FileIdentity = std::optional<std::pair<std::uint64_t, std::uint64_t>>;

    // The store kept from an earlier call while its file is the same, else a newly opened one.
    // Throws what opening the store throws.
    std::shared_ptr<KnowledgeGraphStore> openStore();
    FileIdentity databaseIdentity() const;

    const std::filesystem::path workspaceRoot_;
    const corvane::Clock& clock_;
    std::mutex mutex_;
    std::shared_ptr<KnowledgeGraphStore> store_;
    FileIdentity storeIdentity_;
};

}  // namespace pimo
