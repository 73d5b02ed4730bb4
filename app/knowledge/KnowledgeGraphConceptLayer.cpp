/*
 * Turns the concepts, domains, summary and relations a document declares into weighted keyword
 * links in the knowledge graph store. A payload is cleaned first: names are filtered and the
 * summary is cut. Then the document's old llm and agent links are deleted, the new domain and
 * concept keywords are upserted and linked, and relations between accepted names are added. Each
 * document's rewrite runs in one store transaction together with saving its index state. The
 * state's signature and LLM version decide whether a document counts as current, in a single
 * refresh, a batch run or the pending list.
 */
#include "app/knowledge/KnowledgeGraphConceptLayer.h"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <exception>

#include "app/knowledge/KGRelationType.h"
#include "app/knowledge/KeywordKey.h"
#include "app/knowledge/sqlite/SQLiteError.h"
#include "corvane/base/Text.h"

namespace pimo {

namespace {

// Limits and weights applied by the cleaning and linking below; the counts are per document.
constexpr std::size_t kSummaryCharacters = 120;
constexpr std::size_t kMinimumNameCharacters = 2;
constexpr std::size_t kMaximumNameCharacters = 24;
constexpr std::size_t kMaximumDomains = 1;
constexpr std::size_t kMaximumConcepts = 5;
constexpr std::size_t kMaximumRelations = 3;
constexpr double kDomainWeight = 2.5;
constexpr double kFirstConceptWeight = 4.0;
constexpr double kConceptWeightStep = 0.3;
constexpr double kRelationConfidence = 0.75;

std::string trimmed(std::string_view text) { return corvane::text::trimWhitespaceAndNewlines(text); }

// True for names such as "2024" or "12 34", which carry no concept; an ill-formed UTF-8 sequence
// makes it false.
bool isOnlySpacesOrDigits(std::string_view text) {
    const auto length = static_cast<int32_t>(text.size());
    for (int32_t offset = 0; offset < length;) {
        UChar32 c = 0;
        U8_NEXT(text.data(), offset, length, c);
        const bool numeric = c >= 0 && u_getIntPropertyValue(c, UCHAR_NUMERIC_TYPE) != U_NT_NONE;
        if (c < 0 || !(u_isUWhiteSpace(c) || numeric)) return false;
    }
    return true;
}

// A payload counts as declared only when it names at least one concept or domain; a summary or
// relations alone are not enough.
const LLMDocumentConceptPayload* declaredPayload(const KnowledgeGraphPassDocument& document) {
    const auto* payload = document.payload.get();
    if (!payload || (payload->concepts.empty() && payload->domains.empty())) return nullptr;
    return payload;
}

std::unordered_set<std::string> keysOf(const std::vector<std::string>& names) {
    std::unordered_set<std::string> keys;
    for (const auto& name : names) keys.insert(normalizeKeywordKey(name));
    return keys;
}

// Only the first three relations of the payload are looked at, not the first three that pass. Both
// ends must key to an accepted name, so a relation can't bring in a keyword the payload did not
// list.
void applyRelations(const LLMDocumentConceptPayload& payload, const std::unordered_set<std::string>& keys,
                    KnowledgeGraphStore& store) {
    const std::size_t count = std::min(kMaximumRelations, payload.relations.size());
    for (std::size_t i = 0; i < count; ++i) {
        const auto& relation = payload.relations[i];
        const std::string from = trimmed(relation.from);
        const std::string to = trimmed(relation.to);
        if (from.empty() || to.empty()) continue;
        if (!keys.count(normalizeKeywordKey(from)) || !keys.count(normalizeKeywordKey(to))) continue;
        const auto type = relationTypeFromLabel(relation.type);
        if (!type) continue;
        const auto fromId = store.upsertKeyword(from, KGKeywordKind::concept_, std::nullopt, std::nullopt, {});
        const auto toId = store.upsertKeyword(to, KGKeywordKind::concept_, std::nullopt, std::nullopt, {});
        // Two names that resolve to the same keyword id would make a self-relation, so that pair
        // is skipped.
        if (fromId != toId) {
            store.upsertRelation(fromId, toId, *type, KGRelationSource::llm, kRelationConfidence, relation.note);
        }
    }
}

// A state from an older LLM version is stale even with the same signature, so raising kLLMVersion
// rewrites every declared document once.
bool isCurrent(const std::optional<KnowledgeGraphStore::IndexState>& state, const std::string& signature) {
    return state && state->contentHash == signature && state->llmVersion >= KnowledgeGraphConceptLayer::kLLMVersion;
}

}  // namespace

// Built once on first use. The entries are already lower-cased keys, so they compare directly with
// normalizeKeywordKey output.
const std::unordered_set<std::string>& KnowledgeGraphConceptLayer::genericConceptWords() {
    static const std::unordered_set<std::string> words{
        "方法",         "研究",     "问题",    "系统",        "学习",     "分析",     "介绍",    "概述",     "总结",
        "笔记",         "文档",     "内容",    "过程",        "结果",     "方案",     "技术",    "工具",     "应用",
        "实践",         "思考",     "概念",    "理论",        "基础",     "入门",     "指南",    "教程",     "说明",
        "讨论",         "观点",     "经验",    "method",      "methods",  "research", "system",  "learning", "analysis",
        "introduction", "overview", "summary", "notes",       "document", "content",  "process", "result",   "solution",
        "technology",   "tool",     "tools",   "application", "practice", "concept",  "theory",  "guide",
    };
    return words;
}

std::vector<std::string> KnowledgeGraphConceptLayer::filterConceptNames(const std::vector<std::string>& names,
                                                                        std::size_t limit) {
    std::vector<std::string> accepted;
    std::unordered_set<std::string> seen;
    for (const auto& name : names) {
        // The limit counts accepted names, so rejected ones don't use it up.
        if (accepted.size() >= limit) break;
        std::string candidate = trimmed(name);
        const std::size_t characters = corvane::text::characterCount(candidate);
        if (characters < kMinimumNameCharacters || characters > kMaximumNameCharacters) continue;
        // Generic words are matched by key, so "Notes!" and "NOTES" are both rejected as "notes".
        std::string key = normalizeKeywordKey(candidate);
        // A name of only punctuation has no key: it could never be stored.
        if (key.empty() || genericConceptWords().count(key)) continue;
        if (isOnlySpacesOrDigits(candidate)) continue;
        // Duplicates are found by key and the first spelling wins: given "Rust" then "rust", only
        // "Rust" is kept.
        if (!seen.insert(std::move(key)).second) continue;
        accepted.push_back(std::move(candidate));
    }
    return accepted;
}

std::optional<LLMDocumentConceptPayload> KnowledgeGraphConceptLayer::sanitizedPayload(
    const LLMDocumentConceptPayload& payload) {
    LLMDocumentConceptPayload cleaned = payload;
    cleaned.summary.reset();
    if (payload.summary) {
        // Trimmed before cutting, so leading spaces don't use up the 120 characters; a summary of
        // only spaces is dropped.
        std::string summary = corvane::text::prefix(trimmed(*payload.summary), kSummaryCharacters);
        if (!summary.empty()) cleaned.summary = std::move(summary);
    }
    cleaned.domains = filterConceptNames(payload.domains, kMaximumDomains);
    cleaned.concepts = filterConceptNames(payload.concepts, kMaximumConcepts);
    if (cleaned.domains.empty() && cleaned.concepts.empty()) return std::nullopt;
    return cleaned;
}

void KnowledgeGraphConceptLayer::applyConceptPayload(const LLMDocumentConceptPayload& payload,
                                                     const std::string& documentPath, KnowledgeGraphStore& store,
                                                     KGKeywordSource source) {
    // Deleted before cleaning, so a payload with nothing usable still clears the old links. Both
    // llm and agent links go, whichever `source` is written.
    store.deleteDocumentKeywords(documentPath, {KGKeywordSource::llm, KGKeywordSource::agent});
    const auto cleaned = sanitizedPayload(payload);
    if (!cleaned) return;
    auto keys = keysOf(cleaned->concepts);
    // Domain keys join the concept keys, so a relation may link a domain and a concept.
    keys.merge(keysOf(cleaned->domains));
    for (const auto& domain : cleaned->domains) {
        const auto id = store.upsertKeyword(domain, KGKeywordKind::domain, std::nullopt, std::nullopt, {});
        store.linkDocumentKeyword(documentPath, id, source, kDomainWeight, std::nullopt);
    }
    for (std::size_t i = 0; i < cleaned->concepts.size(); ++i) {
        const auto id =
            store.upsertKeyword(cleaned->concepts[i], KGKeywordKind::concept_, std::nullopt, std::nullopt, {});
        // The weight falls by 0.3 per rank: the first concept gets 4.0 and the fifth gets 4.0 -
        // 1.2 = 2.8.
        const double weight = kFirstConceptWeight - kConceptWeightStep * static_cast<double>(i);
        store.linkDocumentKeyword(documentPath, id, source, weight, i == 0 ? cleaned->summary : std::nullopt);
    }
    applyRelations(*cleaned, keys, store);
}

void KnowledgeGraphConceptLayer::refreshDocumentConcepts(const KnowledgeGraphPassDocument& document,
                                                         KnowledgeGraphStore& store) {
    if (!declaredPayload(document)) return;
    // Makes one index-state query per call, where refreshConcepts reads all states once.
    if (isCurrent(store.indexState(document.relativePath), document.signature)) return;
    rewriteDocumentConcepts(document, store);
}

void KnowledgeGraphConceptLayer::rewriteDocumentConcepts(const KnowledgeGraphPassDocument& document,
                                                         KnowledgeGraphStore& store) {
    const auto* payload = declaredPayload(document);
    if (!payload) return;
    // Links and index state are written together, so the state never marks as current links that
    // were not written.
    store.inOneTransaction([&] {
        applyConceptPayload(*payload, document.relativePath, store, KGKeywordSource::agent);
        store.saveIndexState(document.relativePath, document.signature, kLLMVersion);
    });
}

bool KnowledgeGraphConceptLayer::refreshConcepts(const std::vector<KnowledgeGraphPassDocument>& documents,
                                                 KnowledgeGraphStore& store, std::stop_token stop) {
    // One transaction for the run, one savepoint for each document: a document that fails undoes
    // only its own step, and the steps before it are committed all the same. (A commit for each
    // document would write the changed pages of the shared tables again each time.)
    bool finished = true;
    // The error is kept and the lambda returns normally, so the transaction still commits the
    // earlier documents; the error is rethrown only after that.
    std::exception_ptr failure;
    store.inOneTransaction([&] {
        // Read at once rather than one query per document; the run's own steps change only the
        // states of their own documents.
        const auto states = store.indexStates();
        for (const auto& document : documents) {
            if (stop.stop_requested()) {
                finished = false;
                // Returning here ends the run early, and the documents already rewritten keep
                // their links.
                return;
            }
            try {
                if (!declaredPayload(document)) continue;
                const auto found = states.find(document.relativePath);
                if (found != states.end() && isCurrent(found->second, document.signature)) continue;
                rewriteDocumentConcepts(document, store);
            } catch (...) {
                failure = std::current_exception();
                return;
            }
        }
    });
    if (failure) std::rethrow_exception(failure);
    return finished;
}

std::vector<const KnowledgeGraphPassDocument*> KnowledgeGraphConceptLayer::pendingConceptDocuments(
    const std::vector<KnowledgeGraphPassDocument>& documents, KnowledgeGraphStore& store) {
    std::unordered_map<std::string, KnowledgeGraphStore::IndexState> states;
    try {
        // Only a SQLiteError is absorbed. The states then stay empty, so every document without a
        // payload comes out pending.
        states = store.indexStates();
    } catch (const SQLiteError&) {
        // No state that can be read: every document without a payload is pending.
    }
    std::vector<const KnowledgeGraphPassDocument*> pending;
    for (const auto& document : documents) {
        // This is the reverse of refreshConcepts: a document with a declared payload is never
        // pending here.
        if (declaredPayload(document)) continue;
        const auto found = states.find(document.relativePath);
        const bool current = found != states.end() && isCurrent(found->second, document.signature);
        if (!current) pending.push_back(&document);
    }
    return pending;
}

}  // namespace pimo
