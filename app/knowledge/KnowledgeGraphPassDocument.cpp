/*
 * Turns the workspace's document list into the documents an index pass works on, each with its
 * relative path, its file's text, its front-matter concept payload and a signature. prepare
 * filters the list by path, then has PassFiles fill each entry. A file whose identity matches the
 * record is not read again; any other file is opened beneath a confined root, read up to a size
 * cap, and then remembered or forgotten in the record. All filling happens between the record's
 * startPass and endPass.
 */
#include "app/knowledge/KnowledgeGraphPassDocument.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <system_error>
#include <unordered_map>

#include "app/knowledge/KnowledgeGraphDocumentSignature.h"
#include "app/workspace/WorkspaceRelativePath.h"
#include "corvane/base/RegularFile.h"
#include "corvane/base/StandardizedPath.h"
#include "corvane/base/Text.h"
#include "platform/ConfinedFolder.h"
#include "platform/Path.h"

namespace pimo {

namespace {

// No text, or front matter that yields no payload, gives a null pointer. The payload is shared, so
// the record and later entries can hold the same object.
std::shared_ptr<const LLMDocumentConceptPayload> payloadOf(const std::optional<std::string>& fileText) {
    if (!fileText) return nullptr;
    auto payload = LLMDocumentConceptPayload::fromFrontMatter(parseFrontMatter(*fileText).fields);
    if (!payload) return nullptr;
    return std::make_shared<const LLMDocumentConceptPayload>(std::move(*payload));
}

// The files of one pass, read beneath the root unless the record holds them unchanged.
class PassFiles {
public:
    PassFiles(const corvane::ConfinedRoot& folder, KnowledgeGraphFileRecord& record)
        : folder_(folder), record_(record) {}

    // Fills in the entry's text, payload and signature, and records what it found.
    void fill(KnowledgeGraphPassDocument& entry) {
        auto* known = record_.find(entry.relativePath);
        // A file is reused only when its path is in the record and a fresh no-follow stat gives
        // the same identity. Its text is then left empty.
        if (known && currentIdentity(entry.relativePath) == known->identity) {
            entry.payload = known->payload;
            // Compared as pointers: a new document object over an unchanged file gets a new
            // signature, while the same object keeps the recorded one.
            if (known->document != entry.document) {
                known->signature = knowledgeGraphDocumentSignature(*entry.document, entry.payload.get());
                known->document = entry.document;
            }
            entry.signature = known->signature;
            return;
        }
        const auto identity = read(entry);
        entry.payload = payloadOf(entry.fileText);
        entry.signature = knowledgeGraphDocumentSignature(*entry.document, entry.payload.get());
        // A failed read keeps no record, so the next pass reads the file again.
        if (identity) {
            record_.remember(entry.relativePath, {entry.document, *identity, entry.payload, entry.signature});
        } else {
            record_.forget(entry.relativePath);
        }
    }

private:
    // Reads the file into the entry; returns its identity when it can be trusted.
    std::optional<KnowledgeGraphItemIdentity> read(KnowledgeGraphPassDocument& entry) const {
        // Taken before the file is opened and handed to trusted, which decides from it and the
        // stat whether the identity may be kept.
        const timespec before = KnowledgeGraphItemIdentity::now();
        try {
            const auto descriptor = folder_.openItem(entry.relativePath, O_RDONLY | O_NONBLOCK | O_NOCTTY);
            struct stat status {};
            if (::fstat(descriptor.get(), &status) != 0) return std::nullopt;
            std::string bytes = corvane::regular_file::readOpened(descriptor.get(), status,
                                                                  KnowledgeGraphPassDocument::kMaximumFileBytes);
            // Bytes that are not valid UTF-8 leave fileText empty, yet the identity is still
            // returned, so such a file is remembered with no payload.
            if (corvane::text::isValidUtf8(bytes)) entry.fileText = std::move(bytes);
            return KnowledgeGraphItemIdentity::trusted(status, before);
        } catch (const std::system_error&) {
            return std::nullopt;
        }
    }

    // The identity of the regular file at the path now; nothing for a link, or anything else.
    std::optional<KnowledgeGraphItemIdentity> currentIdentity(const std::string& relativePath) {
        // "notes/sub/a.md" splits into folder "notes/sub" and name "a.md"; a bare "a.md" is looked
        // up in ".".
        const auto slash = relativePath.rfind('/');
        const int folder = folderDescriptor(slash == std::string::npos ? "." : relativePath.substr(0, slash));
        const std::string name = relativePath.substr(slash == std::string::npos ? 0 : slash + 1);
        struct stat status {};
        // AT_SYMLINK_NOFOLLOW makes a link count as unknown rather than as its target, so its file
        // is read again through openItem.
        if (folder < 0 || ::fstatat(folder, name.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0 ||
            !S_ISREG(status.st_mode)) {
            return std::nullopt;
        }
        return KnowledgeGraphItemIdentity::of(status);
    }

    // The folder opened beneath the root, once per pass; -1 when it cannot be.
    int folderDescriptor(const std::string& relativeFolder) {
        // One entry per folder for the whole pass. A folder that failed to open keeps its empty
        // descriptor and is not tried again.
        auto [found, added] = folders_.try_emplace(relativeFolder);
        if (added) {
            try {
                found->second = folder_.openItem(relativeFolder, O_PATH | O_DIRECTORY);
            } catch (const std::system_error&) {
                // Nothing in it is known then: its files are read.
            }
        }
        return found->second.get();
    }

    const corvane::ConfinedRoot& folder_;
    KnowledgeGraphFileRecord& record_;
    std::unordered_map<std::string, corvane::FileDescriptor> folders_;
};

// The path relative to the root (standardised, ending in "/") of a document the pass indexes.
std::optional<std::string> selectedRelativePath(const PlannerDocument& document, const std::string& rootPrefix) {
    // With root prefix "/w/", "/w/notes/a.MD" gives "notes/a.MD". The root itself is dropped, and
    // so is "/wx/a.md", which does not share the prefix.
    std::string path = corvane::standardizedPath(document.id.native());
    if (path.size() <= rootPrefix.size() || path.compare(0, rootPrefix.size(), rootPrefix) != 0) return std::nullopt;
    path.erase(0, rootPrefix.size());
    if (corvane::text::startsWith(path, ".planner/")) return std::nullopt;
    const auto slash = path.rfind('/');
    const std::string_view name = std::string_view(path).substr(slash == std::string::npos ? 0 : slash + 1);
    // Only a lower-cased copy of the file name is tested; the returned path keeps its case.
    if (!corvane::text::endsWith(corvane::text::lowercased(name), ".md")) return std::nullopt;
    return path;
}

}  // namespace

bool KnowledgeGraphPassDocument::isSelected(const PlannerDocument& document, const std::filesystem::path& root) {
    // Works from workspaceRelativePath rather than the prefix test that prepare uses, and checks
    // the extension of the document's own file name.
    const auto relative = workspaceRelativePath(document.id, platform::standardizedPath(root).string());
    if (!relative || corvane::text::startsWith(*relative, ".planner/")) return false;
    return corvane::text::endsWith(corvane::text::lowercased(document.id.filename().string()), ".md");
}

std::string KnowledgeGraphPassDocument::relativePathOf(const PlannerDocument& document,
                                                       const std::filesystem::path& root) {
    auto relative = workspaceRelativePath(document.id, platform::standardizedPath(root).string());
    return relative ? std::move(*relative) : document.id.filename().string();
}

std::vector<KnowledgeGraphPassDocument> KnowledgeGraphPassDocument::prepare(const DocumentList& documents,
                                                                            const std::filesystem::path& root) {
    // An empty record, discarded on return, so every file is read.
    KnowledgeGraphFileRecord none;
    return prepare(documents, root, none);
}

std::vector<KnowledgeGraphPassDocument> KnowledgeGraphPassDocument::prepare(const DocumentList& documents,
                                                                            const std::filesystem::path& root,
                                                                            KnowledgeGraphFileRecord& record) {
    const std::filesystem::path standardRoot = platform::standardizedPath(root);
    std::string rootPrefix = standardRoot.native();
    // Ending the prefix in a slash makes the prefix test match whole folder names only.
    if (rootPrefix.empty() || rootPrefix.back() != '/') rootPrefix += '/';
    const auto folder = platform::openConfinedRoot(standardRoot);
    std::optional<PassFiles> files;
    // When the root cannot be opened, no file is read: entries keep an empty text and payload and
    // are signed from the document alone.
    if (folder) files.emplace(folder.value(), record);
    record.startPass();
    std::vector<KnowledgeGraphPassDocument> prepared;
    prepared.reserve(documents.size());
    for (const auto& document : documents) {
        // Null documents and unselected ones are skipped, so the result can be shorter than the
        // list.
        if (!document) continue;
        auto relativePath = selectedRelativePath(*document, rootPrefix);
        if (!relativePath) continue;
        KnowledgeGraphPassDocument entry{document, std::move(*relativePath), {}, {}, {}};
        if (files) {
            files->fill(entry);
        } else {
            entry.signature = knowledgeGraphDocumentSignature(*document, nullptr);
        }
        prepared.push_back(std::move(entry));
    }
    record.endPass();
    return prepared;
}

}  // namespace pimo
