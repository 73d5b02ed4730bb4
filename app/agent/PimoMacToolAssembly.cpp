#include "app/agent/PimoMacToolAssembly.h"

#include "app/agent/ICloudFileTool.h"
#include "app/agent/SearchTool.h"
#include "app/workspace/CloudSyncManager.h"
#include "app/workspace/CoordinatedFileIO.h"
#include "app/workspace/CurrentDocumentTracker.h"
#include "app/workspace/FileIndexer.h"
#include "corvane/skills/PromptParts.h"
#include "platform/Path.h"

namespace pimo {
namespace {

constexpr const char* kSearchDescription =
    "Search for documents in the Pimo workspace. Results can be filtered by keyword, tag, status, or document type.";

}  // namespace

PimoMacToolAssembly::PimoMacToolAssembly(CloudSyncManager& cloudManager, CoordinatedFileIO& io,
                                         CurrentDocumentTracker& documents, const FileIndexer& index,
                                         const corvane::Clock& clock)
    : factories_{
          {"icloud_file",
           [&io, &documents, &clock](const PimoMacToolAssemblyContext& context) {
               return std::make_shared<ICloudFileTool>("icloud_file", "iCloud 文件管理",
                                                       platform::standardizedPath(context.workspaceRoot).string(), io,
                                                       documents, clock);
           }},
          {"search",
           [&index, &cloudManager](const PimoMacToolAssemblyContext&) {
               return std::make_shared<SearchTool>("search", kSearchDescription, index,
                                                   [&cloudManager] { return cloudManager.currentRootURL(); });
           }},
      } {}

std::vector<std::shared_ptr<corvane::Tool>> PimoMacToolAssembly::makeTools(const std::vector<std::string>& names,
                                                                           const PimoMacToolAssemblyContext& context,
                                                                           std::string_view label) const {
    std::vector<ToolFactory> builders;
    std::vector<std::string> unknown;
    {
        std::lock_guard guard(mutex_);
        for (const auto& name : names) {
            const auto factory = factories_.find(name);
            if (factory == factories_.end()) {
                unknown.push_back(name);
            } else {
                builders.push_back(factory->second);
            }
        }
    }
    if (!unknown.empty()) {
        logger().error("[PimoMacToolAssembly] " + std::string(label) + " 未知工具名：" + corvane::join(unknown, ", "));
    }
    std::vector<std::shared_ptr<corvane::Tool>> tools;
    tools.reserve(builders.size());
    for (const auto& build : builders) tools.push_back(build(context));
    return tools;
}

void PimoMacToolAssembly::installFactory(std::string name, ToolFactory factory) {
    std::lock_guard guard(mutex_);
    factories_.insert_or_assign(std::move(name), std::move(factory));
}

const corvane::Logger& PimoMacToolAssembly::logger() {
    static const auto* log = new corvane::Logger("com.kestrow.pimo", "tool-assembly");
    return *log;
}

}  // namespace pimo
