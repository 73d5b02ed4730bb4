/*
 * Tests the knowledge graph's concept layer in two ways. Pure functions clean the concept names
 * and the payload a document declares in its front matter. A store step turns a cleaned payload
 * into weighted keyword links, relations and an index state. Store tests write markdown into a
 * workspace, prepare it into pass documents, run the topology build and then each document's
 * concept step, and read the SQLite tables back as joined strings. They pin when a document is
 * rewritten, left alone or listed as pending, and what a store error leaves behind.
 */
#include <gtest/gtest.h>

#include "app/knowledge/KnowledgeGraphConceptLayer.h"
#include "app/knowledge/KnowledgeGraphLocalTopology.h"
#include "app/knowledge/sqlite/SQLiteError.h"
#include "corvane/base/Text.h"
#include "tests/app/knowledge/GraphStoreFixture.h"
#include "tests/app/knowledge/KnowledgeGraphWorkspace.h"

using namespace pimo;
using Strings = std::vector<std::string>;
using Layer = KnowledgeGraphConceptLayer;

namespace {

// The second argument caps how many names are kept.
TEST(ConceptLayerTest, FilterConceptNames) {
    // One duplicate by key, one too short, one generic, one numeric.
    EXPECT_EQ(Layer::filterConceptNames({"RAG", " 机器学习", "机器学习 ", "x", "notes", "2024"}, 5),
              (Strings{"RAG", "机器学习"}));
    // Punctuation only has no key and is dropped instead of failing the store later.
    EXPECT_EQ(Layer::filterConceptNames({"---", "!?", "Graph Theory"}, 5), Strings{"Graph Theory"});
    // Length is capped: 24 characters stay, 25 go. "笔记" is dropped as generic, while "深度" stays.
    EXPECT_EQ(Layer::filterConceptNames({std::string(24, 'a'), std::string(25, 'b'), "深度", "笔记"}, 5),
              (Strings{std::string(24, 'a'), "深度"}));
    EXPECT_EQ(Layer::filterConceptNames({"Alpha", "Beta", "Gamma"}, 1), Strings{"Alpha"});
    // Names made only of digits or numeral characters and spaces count as numeric; a single letter
    // is enough to keep "v2".
    EXPECT_EQ(Layer::filterConceptNames({"1 2", "Ⅻ ⅷ", "v2"}, 5), Strings{"v2"});
    // Pins the size of the generic-word list, so any addition or removal shows up here.
    EXPECT_EQ(Layer::genericConceptWords().size(), 53u);
}

// The summary is trimmed and then cut to 120 characters. Only the first domain is kept.
TEST(ConceptLayerTest, SanitizedPayloadCutsTheSummaryAndCleansNames) {
    LLMDocumentConceptPayload payload{" " + std::string(200, 'S') + " ", {"AI", "Robotics"}, {"RAG"}, {}};
    const auto cleaned = Layer::sanitizedPayload(payload);
    ASSERT_TRUE(cleaned);
    EXPECT_EQ(cleaned->summary, std::string(120, 'S'));
    EXPECT_EQ(cleaned->domains, Strings{"AI"});
    // A payload whose every name is generic yields nothing at all.
    EXPECT_FALSE(Layer::sanitizedPayload({"summary", {"笔记"}, {"概念", "notes"}, {}}));
    // A blank summary only clears the summary; the payload itself survives.
    const auto blank = Layer::sanitizedPayload({"   ", {"AI"}, {}, {}});
    ASSERT_TRUE(blank);
    EXPECT_FALSE(blank->summary);
}

class ConceptLayerStoreTest : public pimo::testing::GraphStoreFixture {
protected:
    std::vector<KnowledgeGraphPassDocument> prepared() {
        return KnowledgeGraphPassDocument::prepare(*workspace.documents(), root());
    }
    // A run's order: the topology pass writes the documents, then each gets its concept step.
    void refreshAll() {
        const auto documents = prepared();
        KnowledgeGraphLocalTopology::build(documents, root(), store());
        // Each document's concept step runs after the topology pass, in document order.
        for (const auto& document : documents) Layer::refreshDocumentConcepts(document, store());
    }
    Strings links() {
        // Directory links from the topology pass are left out. The rows are sorted by weight,
        // highest first, and '-' marks a missing excerpt.
        return column(
            "SELECT dk.doc_path || '|' || k.kind || '|' || k.canonical_name || '|' || dk.source || '|' || dk.weight || "
            "'|' || ifnull(dk.excerpt, '-') FROM document_keywords dk JOIN keywords k ON k.id = dk.keyword_id "
            "WHERE dk.source != 'directory' ORDER BY dk.doc_path, dk.weight DESC");
    }
    Strings states() { return column("SELECT doc_path || '|' || llm_version || '|' || indexed_at FROM index_state"); }

    pimo::testing::KnowledgeGraphWorkspace workspace{root()};
};

TEST_F(ConceptLayerStoreTest, WritesDomainAndConceptsWithFallingWeights) {
    workspace.add("a.md",
                  "---\ntitle: A\nkg_summary: 检索增强生成\nkg_domain: AI\n"
                  "kg_concepts: [One, Two, Three, Four, Five, Six, Seven]\n---\nBody\n");
    refreshAll();
    // Seven concepts are cut to five, weighted from 4.0 down in steps of 0.3. The domain follows
    // at 2.5, and only the first link carries the summary as its excerpt.
    EXPECT_EQ(links(), (Strings{"a.md|concept|One|agent|4.0|检索增强生成", "a.md|concept|Two|agent|3.7|-",
                                "a.md|concept|Three|agent|3.4|-", "a.md|concept|Four|agent|3.1|-",
                                "a.md|concept|Five|agent|2.8|-", "a.md|domain|AI|agent|2.5|-"}));
    const auto signature = prepared().front().signature;
    // The index state records the document signature with concept version 2.
    EXPECT_EQ(column("SELECT content_hash || '|' || llm_version FROM index_state"), Strings{signature + "|2"});
}

TEST_F(ConceptLayerStoreTest, UnchangedDocumentIsNotWrittenAgainAndATagChangeRewritesIt) {
    workspace.add("a.md", "---\ntitle: A\ntags: [x]\nkg_concepts: [RAG]\n---\nBody\n");
    refreshAll();
    const auto firstState = states();
    clock_.advance(300);
    // A hand-set weight of 9 shows whether a rewrite happens, since a rewrite would put 4.0 back.
    raw().execute("UPDATE document_keywords SET weight = 9 WHERE source = 'agent'");  // a rewrite would put 4.0 back
    refreshAll();
    // The state, including indexed_at, is unchanged even though the clock moved 300 seconds.
    EXPECT_EQ(states(), firstState);
    EXPECT_EQ(column("SELECT weight || '' FROM document_keywords WHERE source = 'agent'"), Strings{"9.0"});

    // Changing only a tag changes the signature, so the links are rewritten and the state is
    // stamped with the advanced clock.
    workspace.update("a.md", "---\ntitle: A\ntags: [y]\nkg_concepts: [RAG]\n---\nBody\n");
    refreshAll();
    EXPECT_EQ(column("SELECT weight || '' FROM document_keywords WHERE source = 'agent'"), Strings{"4.0"});
    EXPECT_EQ(states(), Strings{"a.md|2|2025-03-01T09:05:00Z"});
    EXPECT_EQ(column("SELECT content_hash FROM index_state"), Strings{prepared().front().signature});
}

TEST_F(ConceptLayerStoreTest, OnlyGenericWordsDeleteTheLinksAndStillSaveTheState) {
    workspace.add("a.md", "---\ntitle: A\nkg_concepts: [RAG]\n---\n");
    refreshAll();
    // Every name here is generic, so the payload cleans to nothing.
    workspace.update("a.md", "---\ntitle: A\nkg_domain: 笔记\nkg_concepts: [概念, notes]\n---\n");
    refreshAll();
    // The old links are deleted while the state is still saved, so the document is not retried.
    EXPECT_TRUE(links().empty());
    EXPECT_EQ(column("SELECT llm_version FROM index_state"), Strings{"2"});
    // The concept keyword stays, with no document.
    EXPECT_EQ(column("SELECT canonical_name FROM keywords WHERE kind = 'concept'"), Strings{"RAG"});
}

TEST_F(ConceptLayerStoreTest, PayloadRemovedOrFileUnreadableLeavesTheOldLinks) {
    workspace.add("a.md", "---\ntitle: A\nkg_concepts: [RAG]\n---\n");
    refreshAll();
    // Without a payload, the document keeps its earlier links.
    workspace.update("a.md", "---\ntitle: A\n---\nno payload now\n");
    refreshAll();
    EXPECT_EQ(links().size(), 1u);
    // A body the read rejects also keeps the old links, so the new concept is never applied.
    workspace.update("a.md", "---\ntitle: A\nkg_concepts: [Other]\n---\n\xff\xfe");
    refreshAll();
    EXPECT_EQ(links().size(), 1u);
}

TEST_F(ConceptLayerStoreTest, PunctuationOnlyConceptNoLongerStopsTheRun) {
    workspace.add("a.md", "---\ntitle: A\nkg_concepts: ---\n---\n");
    workspace.add("b.md", "---\ntitle: B\nkg_concepts: [\"---\", Graph]\n---\n");
    workspace.add("c.md", "---\ntitle: C\nkg_concepts: [Later]\n---\n");
    // Names that are pure punctuation are dropped before the store: a.md gets no concepts, b.md
    // keeps Graph, and c.md is still reached.
    EXPECT_NO_THROW(refreshAll());
    EXPECT_EQ(column("SELECT canonical_name FROM keywords WHERE kind = 'concept' ORDER BY id"),
              (Strings{"Graph", "Later"}));
    // All three documents get a state, including a.md with no concept left.
    EXPECT_EQ(column("SELECT COUNT(*) FROM index_state"), Strings{"3"});
}

// Each document's concept step is a transaction of its own: a store error at the third document
// ends the run there, and the two before it keep their links and state.
TEST_F(ConceptLayerStoreTest, AStoreErrorKeepsTheConceptStepsOfEarlierDocuments) {
    workspace.add("a.md", "---\ntitle: A\nkg_concepts: [Alpha]\n---\n");
    workspace.add("b.md", "---\ntitle: B\nkg_concepts: [Beta]\n---\n");
    workspace.add("c.md", "---\ntitle: C\nkg_concepts: [Gamma]\n---\n");
    workspace.add("d.md", "---\ntitle: D\nkg_concepts: [Delta]\n---\n");
    const auto documents = prepared();
    KnowledgeGraphLocalTopology::build(documents, root(), store());
    // The trigger makes any link insert for c.md abort.
    raw().executeScript(
        "CREATE TRIGGER refuse_c BEFORE INSERT ON document_keywords WHEN NEW.doc_path = 'c.md' "
        "BEGIN SELECT RAISE(ABORT, 'refused'); END");
    // The run stops at c.md; d.md is never reached.
    EXPECT_THROW(Layer::refreshConcepts(documents, store(), {}), SQLiteError);
    EXPECT_EQ(links(), (Strings{"a.md|concept|Alpha|agent|4.0|-", "b.md|concept|Beta|agent|4.0|-"}));
    EXPECT_EQ(column("SELECT doc_path FROM index_state ORDER BY doc_path"), (Strings{"a.md", "b.md"}));
    // c.md's step rolled back together with its new keywords, and d.md's never began, so neither
    // keyword exists.
    EXPECT_EQ(column("SELECT COUNT(*) FROM keywords WHERE canonical_name IN ('Gamma', 'Delta')"), Strings{"0"});
}

TEST_F(ConceptLayerStoreTest, RelationsBetweenDeclaredConcepts) {
    LLMDocumentConceptPayload payload{std::nullopt, {"AI"}, {"RAG", "LLM", "Vector DB"}, {}};
    payload.relations = {{"RAG", "LLM", "requires", "needs a model"},
                         {"RAG", "Elsewhere", "related", std::nullopt},  // not a declared name
                         {" Vector DB ", "AI", "是一种", std::nullopt},
                         {"LLM", "AI", "is_a", std::nullopt}};  // beyond the first three
    store().upsertDocument("a.md", "A", "h");
    Layer::applyConceptPayload(payload, "a.md", store(), KGKeywordSource::agent);
    // Trimmed " Vector DB " matches, and "是一种" is stored as is_a. Both ends are stored as concept
    // keywords, with source llm and confidence 0.75.
    EXPECT_EQ(column("SELECT f.canonical_name || '>' || t.canonical_name || '|' || t.kind || '|' || r.relation_type || "
                     "'|' || r.source || '|' || r.confidence || '|' || ifnull(r.note, '-') FROM keyword_relations r "
                     "JOIN keywords f ON f.id = r.from_id JOIN keywords t ON t.id = r.to_id ORDER BY r.id"),
              (Strings{"RAG>LLM|concept|requires|llm|0.75|needs a model", "Vector DB>AI|concept|is_a|llm|0.75|-"}));
}

TEST_F(ConceptLayerStoreTest, PendingDocumentsAreThoseWithoutPayloadOrCurrentState) {
    workspace.add("a.md", "---\ntitle: A\nkg_concepts: [RAG]\n---\n");
    workspace.add("b.md", "---\ntitle: B\n---\n");
    workspace.add("c.md", "---\ntitle: C\n---\n");
    for (int run = 0; run < 2; ++run) {
        // A second run changes nothing: a.md has its payload and current state, while b.md and
        // c.md declare no payload and stay pending.
        refreshAll();
        const auto documents = prepared();
        const auto pending = Layer::pendingConceptDocuments(documents, store());
        ASSERT_EQ(pending.size(), 2u);
        EXPECT_EQ(pending[0]->relativePath, "b.md");
        EXPECT_EQ(pending[1]->relativePath, "c.md");
    }
    // A current state written by someone else takes a document off the list.
    store().saveIndexState("b.md", prepared()[1].signature, 2);
    // A state at the current signature and version 2, saved directly, is enough to take b.md off
    // the pending list.
    EXPECT_EQ(Layer::pendingConceptDocuments(prepared(), store()).size(), 1u);
}

}  // namespace
