#include "app/workspace/WorkspaceScaffold.h"

#include <functional>
#include <string>

#include "app/workspace/CoordinatedFileIO.h"
#include "app/workspace/ICloudPlaceholder.h"
#include "app/workspace/WorkspaceTemplates.h"
#include "platform/FileStatus.h"

namespace pimo {

namespace {

bool isPresent(const std::filesystem::path& file) {
    return platform::itemExists(file) || platform::itemExists(iCloudPlaceholderURL(file));
}

struct ScaffoldFile {
    const char* relativePath;
    std::function<std::string(corvane::Date)> text;
};

}  // namespace

void ensureWorkspaceScaffold(CoordinatedFileIO& io, const std::filesystem::path& root, const corvane::Clock& clock) {
    for (const char* folder : {".planner/agent", ".planner/agent/archive/chat"}) {
        std::error_code ignored;
        std::filesystem::create_directories(root / folder, ignored);
    }
    writeScaffoldFilesIfMissing(io, root, clock);
}

void writeScaffoldFilesIfMissing(CoordinatedFileIO& io, const std::filesystem::path& root,
                                 const corvane::Clock& clock) {
    const ScaffoldFile files[] = {
        {".planner/config.yaml", [](corvane::Date) { return std::string(configurationTemplate()); }},
        {".planner/agent/memory.md", [](corvane::Date) { return std::string(memoryTemplate()); }},
        {".planner/agent/log.md", [](corvane::Date) { return std::string(behaviourLogTemplate()); }},
        {".planner/agent/profile.md", profileTemplate},
        {"AGENTS.md", workspaceRootAgentsTemplate},
    };
    for (const auto& file : files) {
        const std::filesystem::path url = root / file.relativePath;
        if (isPresent(url)) continue;
        (void)io.writeTextCoordinated(url, file.text(clock.now()));  // a failure is retried at the next adoption
    }
}

}  // namespace pimo
