#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "app/knowledge/KnowledgeGraphItemIdentity.h"
#include "corvane/base/ConfinedRoot.h"

namespace pimo {

// What the link resolution of a pass depended on, so that the next pass resolves again only what
// may have changed: the documents it saw, in order, with their signatures; the folders whose
// listings it looked at, with their identities then; and for each document the documents its links
// led to and the folders that decided them.
class KnowledgeGraphLinkRecord {
public:
    struct Folder {
        // Standardised absolute path.
        std::string path;
        // Nothing when it could not be trusted: the folder may have changed while it was listed.
        std::optional<KnowledgeGraphItemIdentity> identity;
    };
    struct Note {
        std::string relativePath;
        std::string signature;
        // Each link that became a reference: its target as written and the index of the document it
        // leads to in the pass's order.
        std::vector<std::pair<std::string, std::size_t>> references;
        // Indices into folders() of the listings its resolution looked at.
        std::vector<std::size_t> folders;
        // Whether the resolution also looked at what no listing shows (where a link on disk leads,
        // or the disk could not be asked at all): such a document is resolved again every pass.
        bool lookedBeyondListings = false;
    };

    explicit KnowledgeGraphLinkRecord(std::string root = {}) : root_(std::move(root)) {}

    const std::string& root() const { return root_; }
    // Whether every document had a keyword of its own (no two paths differ in letter case only).
    bool keysAreOwn() const { return keysAreOwn_; }
    void setKeysAreOwn(bool own) { keysAreOwn_ = own; }
    // Whether the notes are of these documents, in this order.
    template <class Documents>
    bool hasPathsOf(const Documents& documents) const {
        if (notes_.size() != documents.size()) return false;
        for (std::size_t i = 0; i < notes_.size(); ++i) {
            if (notes_[i].relativePath != documents[i].relativePath) return false;
        }
        return true;
    }
    const std::vector<Folder>& folders() const { return folders_; }
    std::vector<Note>& notes() { return notes_; }
    const std::vector<Note>& notes() const { return notes_; }

    // The index of the folder, added with `identity` when it is not there yet.
    std::size_t folderIndex(const std::string& path, const std::optional<KnowledgeGraphItemIdentity>& identity);
    // For each folder, whether it is still as it was listed.
    std::vector<bool> unchangedFolders(const corvane::ConfinedRoot& root) const;

private:
    std::string root_;
    bool keysAreOwn_ = false;
    std::vector<Folder> folders_;
    std::unordered_map<std::string, std::size_t> folderIndices_;
    std::vector<Note> notes_;
};

}  // namespace pimo
