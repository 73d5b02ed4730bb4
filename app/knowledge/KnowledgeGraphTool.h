#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <utility>

#include "app/agent/tools/PimoToolRegistration.h"
#include "app/knowledge/KnowledgeGraphStore.h"
#include "corvane/base/Clock.h"
#include "corvane/runtime/Tool.h"

namespace pimo {

// The agent tool "knowledge_graph": finds keywords of the workspace's knowledge graph by name or
// alias, lists the documents of a keyword, or lists its relations. It only reads the graph, through
// a connection of its own, and never asks for confirmation. The connection stays open between calls
// (with its prepared statements and cached pages) while the database file is the same one; a file
// removed or replaced since is opened anew. A link on the way to the database is refused with the
// workspace's wording, and a database made anew in place of a broken one answers that the graph is
// being rebuilt until an index run has filled it. Calls may run at once on any thread, also while an
// index run writes.
class KnowledgeGraphTool final : public corvane::Tool {
public:
    static constexpr const char* kName = "knowledge_graph";
    static constexpr const char* kDescription =
        "Query the workspace knowledge graph built from document keywords and logical relations. Use to find "
        "related concepts or which documents mention a keyword.";

    // Built on request for the run context's root, offered by no run; `clock` must outlive its tools.
    static PimoToolRegistration registration(const corvane::Clock& clock);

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

    // The answer while a database made in place of a broken one waits for its first index run.
    static constexpr const char* kRebuilding = "知识图谱正在重建，请稍后再试。";

private:
    // The store kept from an earlier call while its file is still the workspace's, else a newly
    // opened one. Throws what opening the store throws.
    std::shared_ptr<KnowledgeGraphStore> openStore();

    const std::filesystem::path workspaceRoot_;
    const corvane::Clock& clock_;
    std::mutex mutex_;
    std::shared_ptr<KnowledgeGraphStore> store_;
};

}  // namespace pimo
