#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>

#include "app/knowledge/KnowledgeGraphItemIdentity.h"
#include "app/knowledge/LLMDocumentConceptPayload.h"
#include "app/workspace/DocumentList.h"

namespace pimo {

// What a pass found in each document's file, by the document's relative path: the file's identity
// when it was read, the concept payload it declared and the signature of the document. A later pass
// reads a file again only when its identity is no longer the recorded one.
class KnowledgeGraphFileRecord {
public:
    struct File {
        // The document the signature was made of; held, so that the same object means the same
        // title, body and tags.
        SharedDocument document;
        KnowledgeGraphItemIdentity identity;
        // Nothing when the file declared no concept or domain, or was no UTF-8 text.
        std::shared_ptr<const LLMDocumentConceptPayload> payload;
        std::string signature;
        // The pass that last found the file.
        std::uint64_t pass = 0;
    };

    // Starts a pass: what it neither finds nor remembers is forgotten when it ends.
    void startPass() { ++pass_; }
    void endPass();

    // The file as recorded, found by this pass.
    File* find(const std::string& relativePath);
    void remember(const std::string& relativePath, File file);
    void forget(const std::string& relativePath) { files_.erase(relativePath); }

private:
    std::unordered_map<std::string, File> files_;
    std::uint64_t pass_ = 0;
};

}  // namespace pimo
