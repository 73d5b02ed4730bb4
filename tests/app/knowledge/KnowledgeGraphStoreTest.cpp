/*
 * Exercises KnowledgeGraphStore against a real SQLite database through GraphStoreFixture, which
 * supplies the store via store(), raw() for direct SQL, column() to read one result column back as
 * strings, and clock_, whose advance moves the timestamps the store writes. Each test builds rows
 * through the store's upserts and links, then checks them through the store's own queries or by
 * reading the tables directly. Together the assertions pin down both the API results and the
 * stored columns. Covered are key normalisation and alias merging, search ordering and limits,
 * link and relation merging, index state, skipping of rows that do not convert, id batching under
 * a low bound-value limit, clearing of the local layer, and rollback inside and around
 * transactions.
 */
#include <gtest/gtest.h>

#include <sqlite3.h>

#include "app/knowledge/KnowledgeGraphStoreError.h"
#include "app/knowledge/sqlite/SQLiteError.h"
#include "tests/app/knowledge/GraphStoreFixture.h"

using namespace pimo;
using Strings = std::vector<std::string>;

namespace {

// While it lives, every connection opened allows at most 999 bound values in one statement, as
// SQLite builds before 3.32 did by default: far fewer than the ids a call may be asked for.
class OldBoundValueLimit {
public:
    // Shared with the test that sizes its id list as a multiple of this value.
    static constexpr int kLimit = 999;
    // SQLite runs an auto-extension for each connection opened after it is registered, so only
    // connections opened while this object lives get the lower limit; one already open keeps its
    // own.
    OldBoundValueLimit() { sqlite3_auto_extension(reinterpret_cast<void (*)()>(&lower)); }
    // Unregisters the hook so connections opened by later tests get SQLite's usual limit again.
    ~OldBoundValueLimit() { sqlite3_cancel_auto_extension(reinterpret_cast<void (*)()>(&lower)); }
    // Not copyable: a copy's destructor would cancel the single registration while the original
    // still relied on it.
    OldBoundValueLimit(const OldBoundValueLimit&) = delete;
    OldBoundValueLimit& operator=(const OldBoundValueLimit&) = delete;

private:
    // Has the entry-point signature SQLite calls for an auto-extension; returning SQLITE_OK lets
    // the open go ahead, while another code would make the open fail.
    static int lower(sqlite3* database, const char**, const sqlite3_api_routines*) {
        // Sets this connection's cap on parameters per statement; a statement with more than 999
        // of them then fails to prepare.
        sqlite3_limit(database, SQLITE_LIMIT_VARIABLE_NUMBER, kLimit);
        return SQLITE_OK;
    }
};

// Adds small builders over the fixture so each test states only the fields it checks.
class KnowledgeGraphStoreTest : public pimo::testing::GraphStoreFixture {
protected:
    // Upserts with no definition and no extra aliases; with no key given, the store derives it
    // from the name. Returns the keyword's id, which is the existing id when the key is already
    // taken.
    std::int64_t keyword(const std::string& name, KGKeywordKind kind = KGKeywordKind::concept_,
                         std::optional<std::string> key = std::nullopt) {
        return store().upsertKeyword(name, kind, std::nullopt, key, {});
    }
    // Keeps the result order, so a comparison against it also checks the store's ordering.
    Strings names(const std::vector<KGKeywordRecord>& records) {
        Strings result;
        for (const auto& record : records) result.push_back(record.canonicalName);
        return result;
    }
    // Sorted in SQL so the comparison does not depend on insertion order.
    Strings sortedAliases(std::int64_t id) {
        auto aliases =
            column("SELECT alias FROM keyword_aliases WHERE keyword_id = " + std::to_string(id) + " ORDER BY alias");
        return aliases;
    }
    // Title and hash are derived from the path, which lets a test predict a document record field
    // for field.
    void document(const std::string& path) { store().upsertDocument(path, "Title " + path, "hash-" + path); }
};

// The two names differ in case and punctuation but normalise to one key, so the second call
// updates the first row: its name and kind win, its missing definition keeps the first one, and
// updated_at moves by the 60 seconds the clock advanced. Aliases are trimmed, the empty one is
// dropped, the padded " GT " and "GT" end up as one, and each call's name is kept as an alias.
TEST_F(KnowledgeGraphStoreTest, UpsertKeywordMergesByKey) {
    const auto first = store().upsertKeyword("Graph Theory", KGKeywordKind::term, "图论", std::nullopt, {" GT ", ""});
    clock_.advance(60);
    const auto second = store().upsertKeyword("graph-theory", KGKeywordKind::concept_, std::nullopt, std::nullopt,
                                              {"GT", "graph-theory "});
    EXPECT_EQ(first, second);
    EXPECT_EQ(column("SELECT normalized_key FROM keywords"), Strings{"graphtheory"});
    EXPECT_EQ(column("SELECT canonical_name || '|' || kind || '|' || definition || '|' || updated_at FROM keywords"),
              Strings{"graph-theory|concept|图论|2025-03-01T09:01:00Z"});
    EXPECT_EQ(sortedAliases(first), (Strings{"GT", "Graph Theory", "graph-theory"}));
}

// An explicit key is stored as given, colon included, and is the keyword's identity: a different
// name with the same key returns the existing id.
TEST_F(KnowledgeGraphStoreTest, UpsertKeywordWithExplicitKeyUsesItUnchanged) {
    const auto id = keyword("工作区", KGKeywordKind::folder, "folder:");
    EXPECT_EQ(column("SELECT normalized_key FROM keywords WHERE id = " + std::to_string(id)), Strings{"folder:"});
    EXPECT_EQ(keyword("Other name", KGKeywordKind::folder, "folder:"), id);
}

// "---" leaves nothing after normalisation and an explicit empty key is refused too; both throw
// without writing, so one keyword and its single alias, its own name, remain.
TEST_F(KnowledgeGraphStoreTest, PunctuationOnlyNameThrowsAndWritesNothing) {
    keyword("Existing");
    EXPECT_THROW(keyword("---"), KnowledgeGraphStoreError);
    EXPECT_THROW(store().upsertKeyword("Named", KGKeywordKind::term, std::nullopt, std::string(), {}),
                 KnowledgeGraphStoreError);
    EXPECT_EQ(store().keywordCount(), 1);
    EXPECT_EQ(column("SELECT COUNT(*) FROM keyword_aliases"), Strings{"1"});
}

// The query is trimmed and matched case-insensitively against names and aliases: "graph" finds
// Graph Theory by name and 知识图谱 only through its alias Graph. Neither has documents, so they
// follow name order, with the ASCII name first.
TEST_F(KnowledgeGraphStoreTest, SearchMatchesNamesKeysAndAliasesWithWildcards) {
    const auto id = store().upsertKeyword("知识图谱", KGKeywordKind::concept_, std::nullopt, std::nullopt, {"Graph"});
    keyword("Graph Theory");
    keyword("Grape");
    keyword("100%");
    keyword("snake_case");
    keyword("Ärger");

    auto found = store().searchKeywords("  graph ", 10);
    EXPECT_EQ(names(found), (Strings{"Graph Theory", "知识图谱"}));
    EXPECT_EQ(found[1].id, id);
    // Two aliases: the canonical name, which is stored as one, plus Graph.
    EXPECT_EQ(found[1].aliases.size(), 2u);
    // "%" and "_" are wildcards: "gra_e" finds Grape, "%" finds everything.
    EXPECT_EQ(names(store().searchKeywords("gra_e", 10)), Strings{"Grape"});
    EXPECT_EQ(store().searchKeywords("%", 100).size(), 6u);
    EXPECT_EQ(names(store().searchKeywords("e_c", 10)), Strings{"snake_case"});
    // lower() folds ASCII only, but the key is lower-cased in full, so Ärger is still found.
    EXPECT_EQ(names(store().searchKeywords("ärger", 10)), Strings{"Ärger"});
    EXPECT_TRUE(store().searchKeywords("nothing here", 10).empty());
}

// beta topic is linked to one document, so it leads although its name sorts last; the two unlinked
// keywords then follow by name.
TEST_F(KnowledgeGraphStoreTest, SearchOrdersByDocumentCountThenNameAndHonoursLimits) {
    const auto beta = keyword("beta topic");
    keyword("Alpha topic");
    keyword("alpha topic 2");
    document("a.md");
    store().linkDocumentKeyword("a.md", beta, KGKeywordSource::agent, 1, std::nullopt);

    const auto found = store().searchKeywords("topic", 10);
    EXPECT_EQ(names(found), (Strings{"beta topic", "Alpha topic", "alpha topic 2"}));
    EXPECT_EQ(found[0].documentCount, 1);
    EXPECT_EQ(found[1].documentCount, 0);
    // Limit 1 keeps only the top result and 0 returns none.
    EXPECT_EQ(store().searchKeywords("topic", 1).size(), 1u);
    EXPECT_EQ(store().searchKeywords("topic", 0).size(), 0u);
    // A negative LIMIT reaches SQLite unchanged, where it means no limit.
    EXPECT_EQ(store().searchKeywords("topic", -1).size(), 3u);
}

TEST_F(KnowledgeGraphStoreTest, EmptyQueryListsConceptsAndDomainsThenDocumentsAndFolders) {
    const auto domain = keyword("Domain D", KGKeywordKind::domain);
    keyword("Concept B");
    // Makes Concept A newer than Concept B, which is what puts it first in the empty-query list.
    clock_.advance(1);
    keyword("Concept A");
    keyword("Term T", KGKeywordKind::term);
    const auto folder = keyword("Folder F", KGKeywordKind::folder, "folder:f");
    const auto docA = keyword("Doc A", KGKeywordKind::document, "doc:a.md");
    const auto docB = keyword("Doc B", KGKeywordKind::document, "doc:b.md");
    // Doc B gets outgoing relations and Doc A none, which decides their order among the documents.
    store().upsertRelation(docB, docA, KGRelationType::references, KGRelationSource::local, 1, std::nullopt);
    store().upsertRelation(docB, folder, KGRelationType::partOf, KGRelationSource::local, 1, std::nullopt);
    document("b.md");
    // The domain is linked to a document yet still follows both unlinked concepts, so kind ranks
    // above document count in this list.
    store().linkDocumentKeyword("b.md", domain, KGKeywordSource::agent, 2.5, std::nullopt);

    // Concepts first (the newer one first), then the domain; then documents before folders, the
    // one with an outgoing reference first. Terms never.
    EXPECT_EQ(names(store().searchKeywords("", 5)), (Strings{"Concept A", "Concept B", "Domain D", "Doc B", "Doc A"}));
    // A query of only white space counts as empty.
    EXPECT_EQ(names(store().searchKeywords(" \n", 2)), (Strings{"Concept A", "Concept B"}));
    EXPECT_EQ(names(store().searchKeywords("", 3)), (Strings{"Concept A", "Concept B", "Domain D"}));
    // No limit is reached by the first list alone: only concepts and domains.
    EXPECT_EQ(names(store().searchKeywords("", -1)), (Strings{"Concept A", "Concept B", "Domain D"}));
}

TEST_F(KnowledgeGraphStoreTest, LinksKeepTheLargerWeightAndAGivenExcerpt) {
    document("a.md");
    const auto id = keyword("RAG");
    store().linkDocumentKeyword("a.md", id, KGKeywordSource::agent, 2.5, "摘要");
    // Same document, keyword and source updates the one link: 1.0 is below 2.5 so the row keeps
    // 2.5, and with no excerpt given the old one stays.
    store().linkDocumentKeyword("a.md", id, KGKeywordSource::agent, 1.0, std::nullopt);
    EXPECT_EQ(column("SELECT weight || '|' || excerpt FROM document_keywords"), Strings{"2.5|摘要"});
    // A heavier weight that comes with an excerpt replaces both.
    store().linkDocumentKeyword("a.md", id, KGKeywordSource::agent, 3.0, "新摘要");
    EXPECT_EQ(column("SELECT weight || '|' || excerpt FROM document_keywords"), Strings{"3.0|新摘要"});
    // Another source is another link.
    store().linkDocumentKeyword("a.md", id, KGKeywordSource::llm, 1.0, std::nullopt);
    EXPECT_EQ(column("SELECT COUNT(*) FROM document_keywords"), Strings{"2"});
}

// id + 100 was never created, so the insert breaks a foreign key and the error carries
// SQLITE_CONSTRAINT; an unknown document path and a relation to an unknown keyword fail the same
// way.
TEST_F(KnowledgeGraphStoreTest, LinkToAMissingKeywordOrDocumentViolatesForeignKeys) {
    document("a.md");
    const auto id = keyword("RAG");
    try {
        store().linkDocumentKeyword("a.md", id + 100, KGKeywordSource::agent, 1, std::nullopt);
        FAIL() << "expected a constraint error";
    } catch (const SQLiteError& error) {
        EXPECT_EQ(error.code(), SQLITE_CONSTRAINT);
    }
    EXPECT_THROW(store().linkDocumentKeyword("missing.md", id, KGKeywordSource::agent, 1, std::nullopt), SQLiteError);
    EXPECT_THROW(store().upsertRelation(id, id + 100, KGRelationType::related, KGRelationSource::llm, 1, std::nullopt),
                 SQLiteError);
}

TEST_F(KnowledgeGraphStoreTest, DeleteDocumentKeywordsBySource) {
    document("a.md");
    document("b.md");
    const auto id = keyword("RAG");
    for (auto source : {KGKeywordSource::agent, KGKeywordSource::llm, KGKeywordSource::directory}) {
        store().linkDocumentKeyword("a.md", id, source, 1, std::nullopt);
        store().linkDocumentKeyword("b.md", id, source, 1, std::nullopt);
    }
    // An empty source list removes nothing: all six links remain.
    store().deleteDocumentKeywords("a.md", {});
    EXPECT_EQ(column("SELECT COUNT(*) FROM document_keywords"), Strings{"6"});
    // Only the listed sources go, and only for a.md; its directory link and all of b.md's links
    // stay.
    store().deleteDocumentKeywords("a.md", {KGKeywordSource::llm, KGKeywordSource::agent});
    EXPECT_EQ(column("SELECT doc_path || ':' || source FROM document_keywords ORDER BY 1"),
              (Strings{"a.md:directory", "b.md:agent", "b.md:directory", "b.md:llm"}));
}

TEST_F(KnowledgeGraphStoreTest, DocumentsForKeywordByWeightThenNewestOncePerLink) {
    const auto id = keyword("RAG");
    document("old.md");
    clock_.advance(10);
    document("new.md");
    document("heavy.md");
    store().linkDocumentKeyword("old.md", id, KGKeywordSource::agent, 1, std::nullopt);
    store().linkDocumentKeyword("new.md", id, KGKeywordSource::agent, 1, std::nullopt);
    store().linkDocumentKeyword("heavy.md", id, KGKeywordSource::agent, 4, std::nullopt);
    store().linkDocumentKeyword("heavy.md", id, KGKeywordSource::directory, 3, std::nullopt);

    // heavy.md comes twice, once per source link, ahead on weights 4 and 3; new.md and old.md
    // share weight 1 and are ordered newest first by indexed_at, set apart by the clock advance
    // between them.
    const auto documents = store().documentsForKeyword(id, 10);
    Strings paths;
    for (const auto& doc : documents) paths.push_back(doc.relativePath);
    EXPECT_EQ(paths, (Strings{"heavy.md", "heavy.md", "new.md", "old.md"}));
    EXPECT_EQ(documents[0], (KGDocumentRecord{0, "heavy.md", "Title heavy.md", "hash-heavy.md"}));
    EXPECT_EQ(store().documentsForKeyword(id, 1).size(), 1u);
    // A negative limit returns all four rows.
    EXPECT_EQ(store().documentsForKeyword(id, -5).size(), 4u);
}

// The second upsert on the same path replaces title, hash and indexed_at, now 5 seconds later,
// rather than adding a row.
TEST_F(KnowledgeGraphStoreTest, UpsertDocumentReplacesTitleHashAndTime) {
    store().upsertDocument("a.md", "A", "h1");
    clock_.advance(5);
    store().upsertDocument("a.md", "A2", "h2");
    EXPECT_EQ(column("SELECT relative_path || '|' || title || '|' || content_hash || '|' || indexed_at FROM "
                     "documents"),
              Strings{"a.md|A2|h2|2025-03-01T09:00:05Z"});
    EXPECT_EQ(store().documentCount(), 1);
}

// Index state is kept apart from the documents table: saving again overwrites hash and count, and
// deleting the document row directly leaves the state in place.
TEST_F(KnowledgeGraphStoreTest, IndexStateRoundTripsAndSurvivesItsDocumentRow) {
    // With nothing saved yet the result is empty.
    EXPECT_FALSE(store().indexState("a.md"));
    store().upsertDocument("a.md", "A", "h1");
    store().saveIndexState("a.md", "h1", 2);
    store().saveIndexState("a.md", "h2", 3);
    EXPECT_EQ(store().indexState("a.md"), (KnowledgeGraphStore::IndexState{"h2", 3}));
    raw().execute("DELETE FROM documents WHERE relative_path = 'a.md'");
    EXPECT_EQ(store().indexState("a.md"), (KnowledgeGraphStore::IndexState{"h2", 3}));
    // b.md has no document row at all, yet indexStates still returns it with a.md.
    store().saveIndexState("b.md", "h9", 1);
    EXPECT_EQ(store().indexStates(), (std::unordered_map<std::string, KnowledgeGraphStore::IndexState>{
                                         {"a.md", {"h2", 3}}, {"b.md", {"h9", 1}}}));
}

// upsertRelation returns true only when it adds a row. For an existing from, to, type and source,
// a lower confidence changes nothing and a missing note keeps the old one; a higher confidence
// replaces the confidence and, when a note is given, the note.
TEST_F(KnowledgeGraphStoreTest, UpsertRelationOnlyRaisesConfidenceAndKeepsNote) {
    const auto a = keyword("A1");
    const auto b = keyword("B1");
    EXPECT_TRUE(store().upsertRelation(a, b, KGRelationType::causes, KGRelationSource::llm, 0.75, "first"));
    EXPECT_FALSE(store().upsertRelation(a, b, KGRelationType::causes, KGRelationSource::llm, 0.5, std::nullopt));
    EXPECT_EQ(column("SELECT confidence || '|' || note FROM keyword_relations"), Strings{"0.75|first"});
    EXPECT_FALSE(store().upsertRelation(a, b, KGRelationType::causes, KGRelationSource::llm, 0.9, "second"));
    EXPECT_EQ(column("SELECT confidence || '|' || note FROM keyword_relations"), Strings{"0.9|second"});
    // Direction, type and source each make another relation.
    EXPECT_TRUE(store().upsertRelation(b, a, KGRelationType::causes, KGRelationSource::llm, 0.5, std::nullopt));
    EXPECT_TRUE(store().upsertRelation(a, b, KGRelationType::related, KGRelationSource::llm, 0.5, std::nullopt));
    EXPECT_TRUE(store().upsertRelation(a, b, KGRelationType::causes, KGRelationSource::manual, 0.5, std::nullopt));
    EXPECT_EQ(store().relationCount(), 4);
}

TEST_F(KnowledgeGraphStoreTest, RelationsListEachRelationOnceByConfidence) {
    const auto a = keyword("A1");
    const auto b = keyword("B1");
    const auto c = keyword("C1");
    store().upsertRelation(a, b, KGRelationType::causes, KGRelationSource::llm, 0.6, "ab");
    store().upsertRelation(c, a, KGRelationType::isA, KGRelationSource::llm, 0.9, std::nullopt);
    store().upsertRelation(a, a, KGRelationType::related, KGRelationSource::manual, 0.7, std::nullopt);
    store().upsertRelation(b, c, KGRelationType::related, KGRelationSource::manual, 1.0, std::nullopt);

    const auto relations = store().relations(a);
    ASSERT_EQ(relations.size(), 3u);
    EXPECT_EQ(relations[0].fromId, c);
    EXPECT_EQ(relations[0].relationType, KGRelationType::isA);
    EXPECT_FALSE(relations[0].note);
    EXPECT_EQ(relations[1].fromId, a);
    EXPECT_EQ(relations[1].toId, a);
    EXPECT_EQ(relations[2],
              (KGKeywordRelation{relations[2].id, a, b, KGRelationType::causes, KGRelationSource::llm, 0.6, "ab"}));
}

// A relation type 'mystery' and a keyword kind 'x' have no matching value in the store's enums, so
// those rows are dropped when read rather than thrown on: one relation comes back, and Odd is not
// found although its key matches.
TEST_F(KnowledgeGraphStoreTest, RowsThatDoNotConvertAreSkipped) {
    const auto a = keyword("A1");
    const auto b = keyword("B1");
    store().upsertRelation(a, b, KGRelationType::causes, KGRelationSource::llm, 0.6, std::nullopt);
    raw().execute(
        "INSERT INTO keyword_relations (from_id, to_id, relation_type, source) VALUES (?, ?, 'mystery', "
        "'llm')",
        {a, b});
    raw().execute(
        "INSERT INTO keywords (canonical_name, normalized_key, kind, updated_at) VALUES ('Odd', 'odd', 'x', "
        "'t')");
    EXPECT_EQ(store().relations(a).size(), 1u);
    EXPECT_TRUE(store().searchKeywords("odd", 10).empty());
}

// An empty id list gives an empty map. Ids with no row, such as the deleted b, are left out, and a
// repeated id gives one entry.
TEST_F(KnowledgeGraphStoreTest, KeywordNamesOfExistingIds) {
    EXPECT_TRUE(store().keywordNames({}).empty());
    const auto a = keyword("A1");
    const auto b = keyword("B1");
    raw().execute("DELETE FROM keywords WHERE id = ?", {b});
    EXPECT_EQ(store().keywordNames({a, b, a}), (std::map<std::int64_t, std::string>{{a, "A1"}}));

    // 1200 ids, every odd index a and every even one an unknown id, still resolve to the single
    // known name.
    std::vector<std::int64_t> many;
    for (int i = 0; i < 1200; ++i) many.push_back(i % 2 ? a : 1000000 + i);
    EXPECT_EQ(store().keywordNames(many).size(), 1u);
}

// More distinct ids than one statement may bind are asked for in several statements.
TEST_F(KnowledgeGraphStoreTest, KeywordNamesOfMoreIdsThanOneStatementMayBind) {
    // Constructed before the store is first used in this test, so the connection it opens is
    // limited to 999 bound values.
    const OldBoundValueLimit limit;
    const auto a = keyword("A1");
    const auto b = keyword("B1");
    // Only these two keywords exist, so every padding id is unknown.
    ASSERT_EQ(column("SELECT COUNT(*) FROM keywords"), Strings{"2"});
    std::vector<std::int64_t> many{a};
    // 2997 unknown ids between a at the front and b at the end make 2999 distinct ids, more than
    // three statements of 999 can bind.
    for (int i = 0; i < 3 * OldBoundValueLimit::kLimit; ++i) many.push_back(1000000 + i);
    many.push_back(b);

    EXPECT_EQ(store().keywordNames(many), (std::map<std::int64_t, std::string>{{a, "A1"}, {b, "B1"}}));
}

TEST_F(KnowledgeGraphStoreTest, ClearLocalLayerCascadesFromFolderAndDocumentKeywords) {
    document("a.md");
    const auto root = keyword("工作区", KGKeywordKind::folder, "folder:");
    const auto doc = keyword("A", KGKeywordKind::document, "doc:a.md");
    const auto conceptId = keyword("RAG");
    const auto domain = keyword("AI", KGKeywordKind::domain);
    const auto term = keyword("Term", KGKeywordKind::term);
    store().linkDocumentKeyword("a.md", doc, KGKeywordSource::directory, 3, std::nullopt);
    store().linkDocumentKeyword("a.md", doc, KGKeywordSource::agent, 1,
                                std::nullopt);  // goes with its keyword
    store().linkDocumentKeyword("a.md", conceptId, KGKeywordSource::agent, 4, std::nullopt);
    store().linkDocumentKeyword("a.md", domain, KGKeywordSource::agent, 2.5, std::nullopt);
    store().linkDocumentKeyword("a.md", conceptId, KGKeywordSource::directory, 1,
                                std::nullopt);  // directory source
    store().upsertRelation(doc, root, KGRelationType::partOf, KGRelationSource::local, 1, "目录归属");
    store().upsertRelation(conceptId, doc, KGRelationType::related, KGRelationSource::llm, 1, std::nullopt);
    store().upsertRelation(conceptId, domain, KGRelationType::partOf, KGRelationSource::llm, 1, std::nullopt);
    store().upsertRelation(term, conceptId, KGRelationType::related, KGRelationSource::local, 1, std::nullopt);
    raw().execute("INSERT INTO keyword_layout (keyword_id, x, y, updated_at) VALUES (?, 1, 2, 't')", {doc});
    store().saveIndexState("a.md", "h", 2);

    // Folder and document keywords go, with their links, relations and layout rows;
    // directory-source links and local-source relations go even between kept keywords, such as
    // RAG's directory link and Term to RAG. Concept, domain and term keywords, the llm relation
    // between RAG and AI, their agent links, the documents row and its index state remain.
    store().clearLocalLayer();
    EXPECT_EQ(column("SELECT canonical_name FROM keywords ORDER BY id"), (Strings{"RAG", "AI", "Term"}));
    EXPECT_EQ(column("SELECT keyword_id || ':' || source FROM document_keywords ORDER BY 1"),
              (Strings{std::to_string(conceptId) + ":agent", std::to_string(domain) + ":agent"}));
    EXPECT_EQ(column("SELECT from_id || '>' || to_id FROM keyword_relations"),
              Strings{std::to_string(conceptId) + ">" + std::to_string(domain)});
    // One alias per kept keyword, its own name.
    EXPECT_EQ(column("SELECT COUNT(*) FROM keyword_aliases"), Strings{"3"});
    EXPECT_EQ(column("SELECT COUNT(*) FROM keyword_layout"), Strings{"0"});
    EXPECT_EQ(store().documentCount(), 1);
    EXPECT_TRUE(store().indexState("a.md"));
    // Ids are never reused: the next folder keyword gets a new one.
    EXPECT_GT(keyword("工作区", KGKeywordKind::folder, "folder:"), term);
}

TEST_F(KnowledgeGraphStoreTest, AFailingWriteLeavesNothingBehind) {
    const auto a = keyword("A1");
    // The alias insert fails inside the keyword's transaction; the keyword row goes with it.
    raw().executeScript(
        "CREATE TRIGGER refuse_alias BEFORE INSERT ON keyword_aliases WHEN NEW.alias = 'Broken' "
        "BEGIN SELECT RAISE(ABORT, 'refused'); END");
    EXPECT_THROW(keyword("Broken"), SQLiteError);
    EXPECT_EQ(store().keywordCount(), 1);
    // clearLocalLayer is all or nothing as well.
    keyword("F", KGKeywordKind::folder, "folder:f");
    raw().executeScript(
        "CREATE TRIGGER refuse_delete BEFORE DELETE ON keywords WHEN OLD.kind = 'folder' "
        "BEGIN SELECT RAISE(ABORT, 'refused'); END");
    // A local relation that clearLocalLayer would remove; finding it afterwards shows the whole
    // clear was rolled back.
    store().upsertRelation(a, a, KGRelationType::related, KGRelationSource::local, 1, std::nullopt);
    EXPECT_THROW(store().clearLocalLayer(), SQLiteError);
    EXPECT_EQ(store().relationCount(), 1);
    EXPECT_EQ(store().keywordCount(), 2);
}

// Inside one transaction, a failing operation undoes only itself: what came before it is committed
// with the transaction, and an error that leaves the transaction undoes everything.
TEST_F(KnowledgeGraphStoreTest, AFailingOperationInsideATransactionUndoesOnlyItself) {
    // Makes sure the store and its tables exist before the trigger below refers to
    // keyword_aliases.
    store();
    raw().executeScript(
        "CREATE TRIGGER refuse_alias BEFORE INSERT ON keyword_aliases WHEN NEW.alias = 'Broken' "
        "BEGIN SELECT RAISE(ABORT, 'refused'); END");
    store().inOneTransaction([&] {
        keyword("Before");
        // Caught inside the lambda, so only this keyword's writes are undone and the transaction
        // goes on to commit Before and After.
        EXPECT_THROW(keyword("Broken"), SQLiteError);
        keyword("After");
    });
    EXPECT_EQ(column("SELECT canonical_name FROM keywords ORDER BY id"), (Strings{"Before", "After"}));
    // Here the error leaves the lambda, so Lost is rolled back with it and the error reaches the
    // caller.
    EXPECT_THROW(store().inOneTransaction([&] {
        keyword("Lost");
        keyword("Broken");
    }),
                 SQLiteError);
    EXPECT_EQ(store().keywordCount(), 2);
}

}  // namespace
