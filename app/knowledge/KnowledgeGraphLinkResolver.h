#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "app/knowledge/KnowledgeGraphItemIdentity.h"
#include "app/knowledge/KnowledgeGraphPassDocument.h"
#include "corvane/base/ConfinedRoot.h"

namespace pimo {

// Finds the selected document a link target of a document leads to. The documents of the pass are
// known in memory, so a target that names one of them is found without asking the disk; only a
// target that is none of them is looked up on disk, and only beneath the root: each folder asked
// about is listed once per resolver, and only a name found there is looked at itself. One resolver
// serves one pass, on one thread.
class KnowledgeGraphLinkResolver {
public:
    struct PathMaps {
        // Standardised absolute path of a document → its workspace-relative path.
        std::unordered_map<std::string, std::string> relByPath;
        // Lower-cased file name → the relative paths that end in it, in document order.
        std::unordered_map<std::string, std::vector<std::string>> relsByName;
    };

    // `documents` are the selected documents of the pass; `root` the workspace root.
    KnowledgeGraphLinkResolver(const std::vector<KnowledgeGraphPassDocument>& documents, std::filesystem::path root);

    static PathMaps documentPathMaps(const std::vector<KnowledgeGraphPassDocument>& documents);

    // The relative path of the selected document `target` leads to: the item the target names next
    // to the linking document or below the root (also with ".md" added), else the one document with
    // that file name anywhere. Nothing for a target that names an item that is no selected document
    // (a picture, a folder), or a name that two documents share. A target that leads out of the
    // workspace is looked up by its file name only.
    std::optional<std::string> resolveLinkTarget(const std::string& target, const PlannerDocument& linking);

    // What the resolutions since the last call looked at on disk: the folders whose listings
    // decided them, and whether anything beyond those listings.
    struct Trace {
        std::vector<std::string> folders;
        bool lookedBeyondListings = false;
    };
    Trace takeTrace();
    // The identity a folder had when it was listed; nothing when it could not be trusted.
    std::optional<KnowledgeGraphItemIdentity> listedIdentity(const std::string& folder) const;

private:
    // Whether an item is at the standardised absolute path: a listed document is (the file index
    // found it moments ago, the pass has just read it); anything else is looked up beneath the root.
    bool exists(const std::string& path);
    bool existsOnDisk(const std::string& path);
    // Whether a folder is at the standardised absolute path: one that holds a listed document is,
    // any other is looked up in its parent's listing.
    bool isFolderOnDisk(const std::string& path);
    // The names in the folder, listed once; empty for a folder that is not there.
    const std::unordered_map<std::string, bool>& listing(const std::string& folder);
    // The standardised path the relative `text` names when something is there, worked out from the
    // paths alone where the document list answers; `leadsOutside` set when it names a place outside
    // the workspace.
    std::optional<std::string> relativeTarget(const std::string& text, const PlannerDocument& linking,
                                              bool& leadsOutside);
    // The standardised path the target names when something is there; nothing when nothing is, and
    // `leadsOutside` set when it names a place outside the workspace.
    std::optional<std::string> existingTarget(const std::string& text, const PlannerDocument& linking,
                                              bool& leadsOutside);
    std::optional<std::string> resolveByFileName(const std::vector<std::string>& candidates) const;

    std::filesystem::path root_;
    std::string standardRoot_;
    PathMaps maps_;
    std::optional<corvane::ConfinedRoot> folder_;
    // The standardised paths of the folders that hold listed documents, the root's among them.
    std::unordered_set<std::string> documentFolders_;
    // Standardised folder path → its names, each with whether it is a folder itself.
    struct Listing {
        std::unordered_map<std::string, bool> names;
        std::optional<KnowledgeGraphItemIdentity> identity;
    };
    std::unordered_map<std::string, Listing> listings_;
    Trace trace_;
};

}  // namespace pimo
