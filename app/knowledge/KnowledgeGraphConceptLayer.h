#pragma once

#include <cstddef>
#include <stop_token>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "app/knowledge/KGKeywordSource.h"
#include "app/knowledge/KnowledgeGraphPassDocument.h"
#include "app/knowledge/KnowledgeGraphStore.h"
#include "app/knowledge/LLMDocumentConceptPayload.h"

namespace pimo {

// The concepts and domains that documents declare in their front matter ("kg_summary",
// "kg_concepts", "kg_domain"), as keywords with weighted links to their document. This layer
// survives the local topology pass; a document's links are rewritten only when its signature
// changed, and its `index_state` row (LLM version 2) records that they are current.
class KnowledgeGraphConceptLayer {
public:
    static constexpr std::int64_t kLLMVersion = 2;

    // Brings the document's concept links up to date. A document that cannot be read, declares no
    // concept or domain, or whose links are current is left alone. Throws the store's errors; the
    // document's writes are all or nothing, so a failure keeps its earlier links.
    static void refreshDocumentConcepts(const KnowledgeGraphPassDocument& document, KnowledgeGraphStore& store);
    // Replaces the concept links of a document that declares concepts or domains and saves its
    // index state, whether current or not; all or nothing. Leaves any other document alone.
    static void rewriteDocumentConcepts(const KnowledgeGraphPassDocument& document, KnowledgeGraphStore& store);

    // The concept step of every document, in order, each on its own: a store error ends it at that
    // document, whose step is undone, and is thrown; the documents done before keep their links.
    // Before each document it checks `stop`: when a stop was requested it ends there and returns
    // false. Other connections see the steps of one call when it ends.
    static bool refreshConcepts(const std::vector<KnowledgeGraphPassDocument>& documents, KnowledgeGraphStore& store,
                                std::stop_token stop);

    // Replaces the document's `llm` and `agent` links with those of the cleaned payload (written
    // with `source`): at most one domain (weight 2.5) and five concepts (weights 4.0, 3.7, ...,
    // the first with the summary as excerpt), and up to three relations between them.
    static void applyConceptPayload(const LLMDocumentConceptPayload& payload, const std::string& documentPath,
                                    KnowledgeGraphStore& store, KGKeywordSource source);

    // The payload with its summary cut to 120 characters and its names cleaned; nothing when
    // neither a domain nor a concept remains.
    static std::optional<LLMDocumentConceptPayload> sanitizedPayload(const LLMDocumentConceptPayload& payload);

    // The trimmed names of 2 to 24 characters that are not generic words, not only digits or
    // spaces, not of an empty key (punctuation only), and not of a key accepted before; at most
    // `limit` of them.
    static std::vector<std::string> filterConceptNames(const std::vector<std::string>& names, std::size_t limit);

    // The documents still waiting for enrichment: those that declare no concept or domain (or
    // cannot be read) and have no current index state. Never throws: a failed read counts as pending.
    static std::vector<const KnowledgeGraphPassDocument*> pendingConceptDocuments(
        const std::vector<KnowledgeGraphPassDocument>& documents, KnowledgeGraphStore& store);

    // Keys that are never accepted as a concept or domain name ("笔记", "notes", "overview", ...).
    static const std::unordered_set<std::string>& genericConceptWords();
};

}  // namespace pimo
