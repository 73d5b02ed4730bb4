#include "app/knowledge/KnowledgeGraphLinkResolver.h"

#include <system_error>

#include "app/knowledge/KnowledgeGraphLinkTargets.h"
#include "app/workspace/PlanMarkdown.h"
#include "corvane/base/StandardizedPath.h"
#include "corvane/base/Text.h"
#include "platform/ConfinedFolder.h"
#include "platform/Path.h"

namespace pimo {

namespace {

std::string lastComponent(const std::string& relativePath) {
    const auto slash = relativePath.rfind('/');
    return slash == std::string::npos ? relativePath : relativePath.substr(slash + 1);
}

}  // namespace

KnowledgeGraphLinkResolver::KnowledgeGraphLinkResolver(const std::vector<KnowledgeGraphPassDocument>& documents,
                                                       std::filesystem::path root)
    : root_(std::move(root)),
      standardRoot_(platform::standardizedPath(root_).native()),
      maps_(documentPathMaps(documents)) {
    auto folder = platform::openConfinedRoot(standardRoot_);
    if (folder) folder_.emplace(std::move(folder.value()));
    const std::string& standardRoot = standardRoot_;
    documentFolders_.insert(standardRoot);
    for (const auto& [path, relative] : maps_.relByPath) {
        // Every folder between the document and the root is there too.
        for (auto folderPath = std::filesystem::path(path).parent_path();
             folderPath.native().size() > standardRoot.size() && documentFolders_.insert(folderPath.native()).second;
             folderPath = folderPath.parent_path()) {
        }
    }
}

KnowledgeGraphLinkResolver::PathMaps KnowledgeGraphLinkResolver::documentPathMaps(
    const std::vector<KnowledgeGraphPassDocument>& documents) {
    PathMaps maps;
    for (const auto& entry : documents) {
        maps.relByPath[platform::standardizedPath(entry.document->id).string()] = entry.relativePath;
        maps.relsByName[corvane::text::lowercased(lastComponent(entry.relativePath))].push_back(entry.relativePath);
    }
    return maps;
}

bool KnowledgeGraphLinkResolver::exists(const std::filesystem::path& path) {
    return maps_.relByPath.count(path.native()) > 0 || existsOnDisk(path);
}

bool KnowledgeGraphLinkResolver::existsOnDisk(const std::filesystem::path& path) {
    if (!folder_ || !isFolderOnDisk(path.parent_path())) return false;
    const auto& names = listing(path.parent_path());
    const auto found = names.find(path.filename().native());
    if (found == names.end()) return false;
    // A name that may be a link: there only when what it leads to is, inside the workspace.
    return found->second || folder_->presence(path) == corvane::ConfinedRoot::Presence::present;
}

bool KnowledgeGraphLinkResolver::isFolderOnDisk(const std::filesystem::path& path) {
    if (documentFolders_.count(path.native())) return true;
    if (!path.has_relative_path() || !folder_->relativePathOf(path)) return false;  // "/" or outside
    if (!isFolderOnDisk(path.parent_path())) return false;
    const auto& names = listing(path.parent_path());
    const auto found = names.find(path.filename().native());
    return found != names.end() && (found->second || folder_->isFolder(path));
}

const std::unordered_map<std::string, bool>& KnowledgeGraphLinkResolver::listing(const std::filesystem::path& folder) {
    auto [found, added] = listings_.try_emplace(folder.native());
    if (added) {
        try {
            for (auto& entry : folder_->list(folder)) found->second.emplace(std::move(entry.name), entry.isDirectory);
        } catch (const std::system_error&) {
            // A folder that cannot be listed holds nothing the pass can link to.
        }
    }
    return found->second;
}

std::optional<std::string> KnowledgeGraphLinkResolver::listedTarget(const std::string& text,
                                                                    const PlannerDocument& linking) {
    if (text.front() == '/') return std::nullopt;
    // As the plan-link resolver decides: next to the linking document when something is there,
    // else below the root when something is there.
    const std::string& file = linking.id.native();
    std::string beside = corvane::standardizedPath(file.substr(0, file.rfind('/') + 1) + text);
    if (maps_.relByPath.count(beside)) return beside;
    std::string below = corvane::standardizedPath(standardRoot_ + "/" + text);
    if (maps_.relByPath.count(below) && !existsOnDisk(beside)) return below;
    return std::nullopt;
}

std::optional<std::string> KnowledgeGraphLinkResolver::existingTarget(const std::string& text,
                                                                      const PlannerDocument& linking,
                                                                      bool& leadsOutside) {
    if (auto path = listedTarget(text, linking)) return path;
    const auto resolved = PlanMarkdown::resolvePlanLink(
        text, linking.id, root_, [this](const std::filesystem::path& path) { return exists(path); });
    if (!resolved) {
        leadsOutside = true;
        return std::nullopt;
    }
    std::string path = corvane::standardizedPath(resolved->native());
    if (!exists(path)) return std::nullopt;
    return path;
}

std::optional<std::string> KnowledgeGraphLinkResolver::resolveByFileName(
    const std::vector<std::string>& candidates) const {
    const auto unique = [this](const std::string& name) -> std::optional<std::string> {
        const auto found = maps_.relsByName.find(name);
        if (found == maps_.relsByName.end() || found->second.size() != 1) return std::nullopt;
        return found->second.front();
    };
    for (const auto& candidate : candidates) {
        const std::string name = corvane::text::lowercased(std::filesystem::path(candidate).stem().string());
        if (name.empty()) continue;
        if (auto path = unique(name + ".md")) return path;
        if (auto path = unique(name)) return path;
    }
    return std::nullopt;
}

std::optional<std::string> KnowledgeGraphLinkResolver::resolveLinkTarget(const std::string& target,
                                                                         const PlannerDocument& linking) {
    const std::string trimmed = corvane::text::trimWhitespaceAndNewlines(target);
    if (trimmed.empty()) return std::nullopt;
    const auto lookUp = [this](const std::string& path) -> std::optional<std::string> {
        const auto found = maps_.relByPath.find(path);
        if (found == maps_.relByPath.end()) return std::nullopt;
        return found->second;
    };
    bool leadsOutside = false;
    if (const auto path = existingTarget(trimmed, linking, leadsOutside)) return lookUp(*path);
    const auto candidates = knowledge_graph_links::linkCandidates(trimmed);
    // Nothing outside the workspace is looked at: such a target goes straight to its file name.
    if (!leadsOutside) {
        for (const auto& candidate : candidates) {
            if (candidate == trimmed) continue;  // tried just above
            if (const auto path = existingTarget(candidate, linking, leadsOutside)) return lookUp(*path);
        }
    }
    return resolveByFileName(candidates);
}

}  // namespace pimo
