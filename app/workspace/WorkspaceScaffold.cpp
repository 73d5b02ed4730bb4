#include "app/workspace/WorkspaceScaffold.h"

#include <functional>
#include <string>
#include <system_error>

#include "app/workspace/CoordinatedFileIO.h"
#include "app/workspace/ICloudPlaceholder.h"
#include "app/workspace/WorkspaceTemplates.h"
#include "platform/ConfinedFolder.h"

namespace pimo {

namespace {

bool isPresent(const corvane::ConfinedRoot& root, const std::filesystem::path& file) {
    using Presence = corvane::ConfinedRoot::Presence;
    using FinalLink = corvane::ConfinedRoot::FinalLink;
    return root.presence(file, FinalLink::actOnLink) != Presence::absent ||
           root.presence(iCloudPlaceholderURL(file), FinalLink::actOnLink) != Presence::absent;
}

struct ScaffoldFile {
    const char* relativePath;
    std::function<std::string(corvane::Date)> text;
};

}  // namespace

void ensureWorkspaceScaffold(CoordinatedFileIO& io, const std::filesystem::path& rootFolder,
                             const corvane::Clock& clock) {
    auto root = platform::openConfinedRoot(rootFolder);
    if (!root) return;
    for (const char* folder : {".planner/agent", ".planner/agent/archive/chat"}) {
        try {
            root.value().createFolders(folder);
        } catch (const std::system_error&) {
        }
    }
    writeScaffoldFilesIfMissing(io, root.value(), clock);
}

void writeScaffoldFilesIfMissing(CoordinatedFileIO& io, const corvane::ConfinedRoot& root,
                                 const corvane::Clock& clock) {
    const ScaffoldFile files[] = {
        {".planner/config.yaml", [](corvane::Date) { return std::string(configurationTemplate()); }},
        {".planner/agent/memory.md", [](corvane::Date) { return std::string(memoryTemplate()); }},
        {".planner/agent/log.md", [](corvane::Date) { return std::string(behaviourLogTemplate()); }},
        {".planner/agent/profile.md", profileTemplate},
        {"AGENTS.md", workspaceRootAgentsTemplate},
    };
    for (const auto& file : files) {
        const std::filesystem::path url = root.path() / file.relativePath;
        if (isPresent(root, url)) continue;
        (void)io.writeTextCoordinated(root, url, file.text(clock.now()));  // a failure is retried at the next adoption
    }
}

}  // namespace pimo
