#include "app/agent/PimoMacToolAssembly.h"

#include <map>
#include <mutex>

#include "app/agent/ICloudFileTool.h"
#include "app/agent/SearchTool.h"
#include "app/workspace/CloudSyncManager.h"
#include "app/workspace/CoordinatedFileIO.h"
#include "app/workspace/CurrentDocumentTracker.h"
#include "app/workspace/FileIndexer.h"
#include "corvane/skills/PromptParts.h"
#include "platform/Path.h"

namespace pimo::PimoMacToolAssembly {
namespace {

constexpr const char* kSearchDescription =
    "Search for documents in the Pimo workspace. Results can be filtered by keyword, tag, status, or document type.";

std::shared_ptr<corvane::Tool> makeICloudFileTool(const PimoMacToolAssemblyContext& context) {
    return std::make_shared<ICloudFileTool>("icloud_file", "iCloud 文件管理",
                                            platform::standardizedPath(context.workspaceRoot).string(),
                                            CoordinatedFileIO::shared(), CurrentDocumentTracker::shared());
}

std::shared_ptr<corvane::Tool> makeSearchTool(const PimoMacToolAssemblyContext&) {
    return std::make_shared<SearchTool>("search", kSearchDescription, FileIndexer::shared(),
                                        [] { return CloudSyncManager::shared().currentRootURL(); });
}

struct Factories {
    std::mutex mutex;
    std::map<std::string, ToolFactory, std::less<>> byName{
        {"icloud_file", makeICloudFileTool},
        {"search", makeSearchTool},
    };
};

Factories& factories() {
    static auto* table = new Factories;
    return *table;
}

}  // namespace

std::vector<std::shared_ptr<corvane::Tool>> makeTools(const std::vector<std::string>& names,
                                                      const PimoMacToolAssemblyContext& context,
                                                      std::string_view label) {
    std::vector<ToolFactory> builders;
    std::vector<std::string> unknown;
    {
        auto& table = factories();
        std::lock_guard guard(table.mutex);
        for (const auto& name : names) {
            const auto factory = table.byName.find(name);
            if (factory == table.byName.end()) {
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

void installFactory(std::string name, ToolFactory factory) {
    auto& table = factories();
    std::lock_guard guard(table.mutex);
    table.byName.insert_or_assign(std::move(name), std::move(factory));
}

const corvane::Logger& logger() {
    static const auto* log = new corvane::Logger("com.kestrow.pimo", "tool-assembly");
    return *log;
}

}  // namespace pimo::PimoMacToolAssembly
