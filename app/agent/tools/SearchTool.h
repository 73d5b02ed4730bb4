#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <stop_token>
#include <string>

#include "app/agent/tools/PimoToolRegistration.h"
#include "corvane/runtime/Tool.h"

namespace pimo {

class CloudSyncManager;
class FileIndexer;
struct PlannerDocument;

// The agent tool "search": finds workspace documents in the file index's document list by a keyword
// (title, body or tags; every document for none), narrowed by document type, status and tag, and
// answers with a short Markdown list of title, type, due date, tags and path relative to the
// workspace root. It reads no files, never asks for confirmation and always succeeds. The list is
// valid UTF-8 with one line per title and per path, whatever bytes the file names hold.
//
// Holds no state of its own; calls may run at once on any thread.
class SearchTool final : public corvane::Tool {
public:
    // The workspace root at the time of a call, or nothing; read from any thread.
    using RootSource = std::function<std::optional<std::filesystem::path>()>;

    static constexpr const char* kName = "search";

    // Offered by the chat and the handoff runs; reads the root from `cloudManager` at each call.
    static PimoToolRegistration registration(const FileIndexer& indexer, CloudSyncManager& cloudManager);

    SearchTool(std::string name, std::string description, const FileIndexer& indexer, RootSource root);

    std::string name() const override { return name_; }
    std::string description() const override { return description_; }
    corvane::JSONSchemaObject parameters() const override;
    corvane::ToolResult execute(const nlohmann::json& arguments, std::stop_token stop) override;

    // The document's path relative to the root, both compared in their standardised form; its file
    // name without a root or outside it, and the empty text for the root itself. Shown as one line
    // of valid UTF-8 (corvane::text::displayableName).
    static std::string documentDisplayPath(const PlannerDocument& document,
                                           const std::optional<std::filesystem::path>& root);

private:
    const std::string name_;
    const std::string description_;
    const FileIndexer& indexer_;
    const RootSource root_;
};

}  // namespace pimo
