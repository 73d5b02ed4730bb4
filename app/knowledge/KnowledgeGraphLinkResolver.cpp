/*
 * Maps a link target written in a document to the workspace-relative path of one of the pass's
 * selected documents. The constructor indexes those documents by standardised absolute path and by
 * lower-cased file name, opens the root as a confined folder, and records every folder between a
 * document and the root. resolveLinkTarget tries the target and then its ".md" form through
 * existingTarget, which answers from memory first and otherwise from folder listings cached in
 * listings_. When neither names an item, it falls back to a file name that only one document has.
 * Every disk question adds to trace_, which takeTrace hands out and clears.
 */
#include "app/knowledge/KnowledgeGraphLinkResolver.h"

#include <system_error>
#include <utility>

#include "app/knowledge/KnowledgeGraphLinkTargets.h"
#include "app/workspace/PlanMarkdown.h"
#include "app/workspace/WorkspaceRelativePath.h"
#include "corvane/base/StandardizedPath.h"
#include "corvane/base/Text.h"
#include "platform/ConfinedFolder.h"
#include "platform/Path.h"

namespace pimo {

namespace {

// The folder part of a standardised path, as std::filesystem::path::parent_path gives it.
std::string parentOf(const std::string& path) {
    // Example: "/w/a/b.md" gives "/w/a", "/a" gives "/", and a path with no slash gives an empty
    // string.
    const auto slash = path.rfind('/');
    if (slash == std::string::npos) return {};
    return slash == 0 ? std::string("/") : path.substr(0, slash);
}

// Example: "notes/Plan.md" gives "Plan.md"; a path with no slash is returned whole.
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
    // When the root cannot be opened, folder_ stays empty: every later disk question then answers
    // no and marks the trace as having looked beyond listings.
    auto folder = platform::openConfinedRoot(standardRoot_);
    if (folder) folder_.emplace(std::move(folder.value()));
    const std::string& standardRoot = standardRoot_;
    documentFolders_.insert(standardRoot);
    // The walk stops at the root, whose path is no longer than standardRoot, or at the first
    // folder already held, since the folders above that one went in with it. Example with root
    // "/w": "/w/a/b/x.md" adds "/w/a/b" and "/w/a", then stops at "/w".
    for (const auto& [path, relative] : maps_.relByPath) {
        // Every folder between the document and the root is there too.
        for (auto folderPath = parentOf(path);
             folderPath.size() > standardRoot.size() && documentFolders_.insert(folderPath).second;
             folderPath = parentOf(folderPath)) {
        }
    }
}

KnowledgeGraphLinkResolver::PathMaps KnowledgeGraphLinkResolver::documentPathMaps(
    const std::vector<KnowledgeGraphPassDocument>& documents) {
    PathMaps maps;
    for (const auto& entry : documents) {
        // Two documents with one standardised path leave the later one's relative path. A shared
        // file name keeps every path, so resolveByFileName can tell the name is not unique.
        maps.relByPath[platform::standardizedPath(entry.document->id).string()] = entry.relativePath;
        maps.relsByName[corvane::text::lowercased(lastComponent(entry.relativePath))].push_back(entry.relativePath);
    }
    return maps;
}

bool KnowledgeGraphLinkResolver::exists(const std::string& path) {
    // A selected document answers without touching the disk.
    return maps_.relByPath.count(path) > 0 || existsOnDisk(path);
}

bool KnowledgeGraphLinkResolver::existsOnDisk(const std::string& path) {
    const std::string folder = parentOf(path);
    // Without a confined root nothing can be listed, so the answer rests on no listing at all.
    if (!folder_) trace_.lookedBeyondListings = true;
    // The folder must be known, or found through its parents' listings, before its own listing is
    // read; this order also keeps isFolderOnDisk from running without a confined root.
    if (!folder_ || !isFolderOnDisk(folder)) return false;
    const auto& names = listing(folder);
    const auto found = names.find(path.substr(path.rfind('/') + 1));
    if (found == names.end()) return false;
    // A directory entry counts as present at once; any other entry needs the confined presence
    // check below.
    if (found->second) return true;
    // A name that may be a link: there only when what it leads to is, inside the workspace.
    trace_.lookedBeyondListings = true;
    return folder_->presence(path) == corvane::ConfinedRoot::Presence::present;
}

// Climbs through parent listings until it meets a folder that holds a document, listing each
// folder on the way once. It dereferences folder_, so callers check folder_ first.
bool KnowledgeGraphLinkResolver::isFolderOnDisk(const std::string& path) {
    if (documentFolders_.count(path)) return true;
    // An empty path, "/", or a path the confined root does not place beneath itself ends the climb
    // with no.
    if (path.empty() || path == "/" || !folder_->relativePathOf(path)) return false;  // "/" or outside
    const std::string parent = parentOf(path);
    if (!isFolderOnDisk(parent)) return false;
    const auto& names = listing(parent);
    const auto found = names.find(path.substr(path.rfind('/') + 1));
    if (found == names.end()) return false;
    if (found->second) return true;
    trace_.lookedBeyondListings = true;
    return folder_->isFolder(path);
}

const std::unordered_map<std::string, bool>& KnowledgeGraphLinkResolver::listing(const std::string& folder) {
    // Recorded on every call, cached or not, so the trace names each listing that a resolution
    // relied on.
    trace_.folders.push_back(folder);
    auto [found, added] = listings_.try_emplace(folder);
    // Only the first request for a folder reads the disk. The entry is kept even when listing
    // fails, so a failing folder is not asked again by this resolver.
    if (added) {
        // The time is taken before the status is read, and is handed to trusted along with that
        // status.
        const timespec before = KnowledgeGraphItemIdentity::now();
        try {
            if (const auto status = folder_->status(folder)) {
                found->second.identity = KnowledgeGraphItemIdentity::trusted(*status, before);
            }
            for (auto& entry : folder_->list(folder)) {
                found->second.names.emplace(std::move(entry.name), entry.isDirectory);
            }
        } catch (const std::system_error&) {
            // A folder that cannot be listed holds nothing the pass can link to.
            found->second = {};
        }
    }
    return found->second.names;
}

// Hands the trace over and starts a fresh one for the next resolutions.
KnowledgeGraphLinkResolver::Trace KnowledgeGraphLinkResolver::takeTrace() { return std::exchange(trace_, {}); }

std::optional<KnowledgeGraphItemIdentity> KnowledgeGraphLinkResolver::listedIdentity(const std::string& folder) const {
    const auto found = listings_.find(folder);
    // Nothing both for a folder never listed and for one whose listing recorded no identity.
    return found == listings_.end() ? std::nullopt : found->second.identity;
}

std::optional<std::string> KnowledgeGraphLinkResolver::relativeTarget(const std::string& text,
                                                                      const PlannerDocument& linking,
                                                                      bool& leadsOutside) {
    // As the plan-link resolver decides: next to the linking document when something is there,
    // else below the root when something is there, else next to the linking document.
    const std::string& file = linking.id.native();
    // The folder of the linking document keeps its trailing slash. Example: linking
    // "/w/notes/a.md" and text "b.md" give "/w/notes/b.md".
    std::string beside = corvane::standardizedPath(file.substr(0, file.rfind('/') + 1) + text);
    if (maps_.relByPath.count(beside)) return beside;
    // Asked once and reused for the final answer below.
    const bool besideExists = existsOnDisk(beside);
    if (!besideExists) {
        // Only an item beneath the root can exist, so one found below the root is inside.
        std::string below = corvane::standardizedPath(standardRoot_ + "/" + text);
        // Example, continued with root "/w": "/w/b.md" is tried, first in memory, then on disk.
        if (exists(below)) return below;
    }
    // The root fallback runs before this check, so a text that leads outside from beside the
    // document can still name an item below the root.
    if (!workspaceRelativePath(beside, standardRoot_)) {
        leadsOutside = true;
        return std::nullopt;
    }
    if (!besideExists) return std::nullopt;
    return beside;
}

std::optional<std::string> KnowledgeGraphLinkResolver::existingTarget(const std::string& text,
                                                                      const PlannerDocument& linking,
                                                                      bool& leadsOutside) {
    // Callers pass trimmed, non-empty text, so front is defined; any text not starting with "/" is
    // taken as relative.
    if (text.front() != '/') return relativeTarget(text, linking, leadsOutside);
    const auto resolved = PlanMarkdown::resolvePlanLink(
        text, linking.id, root_, [this](const std::filesystem::path& path) { return exists(path.native()); });
    // A target the plan-link resolver does not place is treated as leading outside.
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
    // A name counts only when exactly one selected document ends in it.
    const auto unique = [this](const std::string& name) -> std::optional<std::string> {
        const auto found = maps_.relsByName.find(name);
        if (found == maps_.relsByName.end() || found->second.size() != 1) return std::nullopt;
        return found->second.front();
    };
    for (const auto& candidate : candidates) {
        // Example: "notes/Plan.MD" has stem "plan", so "plan.md" is tried, then "plan".
        const std::string name = corvane::text::lowercased(std::filesystem::path(candidate).stem().string());
        // A candidate ending in "/" has no file name, and so no stem to match.
        if (name.empty()) continue;
        if (auto path = unique(name + ".md")) return path;
        if (auto path = unique(name)) return path;
    }
    return std::nullopt;
}

std::optional<std::string> KnowledgeGraphLinkResolver::resolveLinkTarget(const std::string& target,
                                                                         const PlannerDocument& linking) {
    const std::string trimmed = corvane::text::trimWhitespaceAndNewlines(target);
    // A target of only whitespace leads nowhere.
    if (trimmed.empty()) return std::nullopt;
    const auto lookUp = [this](const std::string& path) -> std::optional<std::string> {
        const auto found = maps_.relByPath.find(path);
        if (found == maps_.relByPath.end()) return std::nullopt;
        return found->second;
    };
    bool leadsOutside = false;
    // An item found here ends the search even when it is no selected document: lookUp then gives
    // nothing, and no file-name match is tried.
    if (const auto path = existingTarget(trimmed, linking, leadsOutside)) return lookUp(*path);
    const auto candidates = knowledge_graph_links::linkCandidates(trimmed);
    // Nothing outside the workspace is looked at: such a target goes straight to its file name.
    if (!leadsOutside) {
        for (const auto& candidate : candidates) {
            if (candidate == trimmed) continue;  // tried just above
            // A candidate can set leadsOutside too; the loop still goes on with the remaining
            // candidates.
            if (const auto path = existingTarget(candidate, linking, leadsOutside)) return lookUp(*path);
        }
    }
    // Reached when neither the target nor its ".md" form names an existing item, or when the
    // target leads outside.
    return resolveByFileName(candidates);
}

}  // namespace pimo
