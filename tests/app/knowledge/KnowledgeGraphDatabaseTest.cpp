#include <gtest/gtest.h>

#include <poll.h>
#include <signal.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <random>
#include <thread>

#include "app/knowledge/KnowledgeGraphStoreManager.h"
#include "app/knowledge/sqlite/SQLiteError.h"
#include "tests/app/knowledge/GraphStoreFixture.h"
#include "tests/support/FilePermissionsEnforced.h"
#include "tests/support/base/LogCapture.h"
#include "tests/support/base/ManualClock.h"

using namespace pimo;
using Strings = std::vector<std::string>;

namespace {

class KnowledgeGraphDatabaseTest : public pimo::testing::GraphStoreFixture {
protected:
    // Names of tables or indexes in creation order (rowid), skipping SQLite's internal objects and
    // the migration bookkeeping table.
    Strings schemaObjects(const std::string& type) {
        return column("SELECT name FROM sqlite_master WHERE type = '" + type +
                      "' AND name NOT LIKE 'sqlite_%' AND name != 'schema_migrations' ORDER BY rowid");
    }
    // One line per column: name, declared type, NOT NULL, default and primary-key position.
    Strings columns(const std::string& table) {
        // Formats each column as, for example, "kind TEXT notnull default='term'". The default is
        // the SQL text SQLite stores, quotes included.
        Strings lines;
        for (const auto& row : raw().fetchAll("PRAGMA table_info(" + table + ")")) {
            std::string line = row.text("name").value_or("") + " " + row.text("type").value_or("");
            if (row.integer("notnull") == 1) line += " notnull";
            if (auto value = row.text("dflt_value")) line += " default=" + *value;
            if (row.integer("pk") > 0) line += " pk" + std::to_string(*row.integer("pk"));
            lines.push_back(line);
        }
        return lines;
    }
    Strings foreignKeys(const std::string& table) {
        // Formats each key as "from->table(to) on_delete". An empty "to" means the parent's
        // primary key, as in keywords().
        Strings lines;
        for (const auto& row : raw().fetchAll("PRAGMA foreign_key_list(" + table + ")")) {
            lines.push_back(row.text("from").value_or("") + "->" + row.text("table").value_or("") + "(" +
                            row.text("to").value_or("") + ") " + row.text("on_delete").value_or(""));
        }
        std::sort(lines.begin(), lines.end());
        return lines;
    }
};

TEST_F(KnowledgeGraphDatabaseTest, FreshDatabaseHasTheSchemaOfTheMigration) {
    // Opening the store creates the file and applies the migration.
    store();
    EXPECT_TRUE(std::filesystem::is_regular_file(root() / ".planner" / "kg" / "knowledge.sqlite"));
    EXPECT_EQ(schemaObjects("table"), (Strings{"keywords", "keyword_aliases", "documents", "document_keywords",
                                               "keyword_relations", "index_state", "keyword_layout"}));
    EXPECT_EQ(schemaObjects("index"), (Strings{"idx_keywords_normalized", "idx_relations_from", "idx_relations_to",
                                               "idx_doc_keywords_keyword"}));
    EXPECT_EQ(column("SELECT identifier FROM schema_migrations"), Strings{"v1_knowledge_graph"});
    // index_list's first column is seq, so the single "0" row means keywords has exactly one
    // index. The next line checks that this index is unique.
    EXPECT_EQ(column("PRAGMA index_list(keywords)"), Strings{"0"});  // seq 0: the one index
    EXPECT_EQ(column("SELECT \"unique\" FROM pragma_index_list('keywords')"), Strings{"1"});

    EXPECT_EQ(columns("keywords"),
              (Strings{"id INTEGER pk1", "canonical_name TEXT notnull", "normalized_key TEXT notnull",
                       "kind TEXT notnull default='term'", "definition TEXT", "updated_at TEXT notnull"}));
    EXPECT_EQ(columns("keyword_aliases"), (Strings{"keyword_id INTEGER notnull pk1", "alias TEXT notnull pk2"}));
    EXPECT_EQ(columns("documents"), (Strings{"relative_path TEXT pk1", "title TEXT notnull",
                                             "content_hash TEXT notnull", "indexed_at TEXT notnull"}));
    EXPECT_EQ(columns("document_keywords"),
              (Strings{"doc_path TEXT notnull pk1", "keyword_id INTEGER notnull pk2", "source TEXT notnull pk3",
                       "weight DOUBLE notnull default=1", "excerpt TEXT"}));
    EXPECT_EQ(
        columns("keyword_relations"),
        (Strings{"id INTEGER pk1", "from_id INTEGER notnull", "to_id INTEGER notnull", "relation_type TEXT notnull",
                 "source TEXT notnull", "confidence DOUBLE notnull default=0.5", "note TEXT"}));
    EXPECT_EQ(columns("index_state"), (Strings{"doc_path TEXT pk1", "content_hash TEXT notnull",
                                               "llm_version INTEGER notnull default=0", "indexed_at TEXT notnull"}));
    EXPECT_EQ(columns("keyword_layout"),
              (Strings{"keyword_id INTEGER pk1", "x DOUBLE notnull", "y DOUBLE notnull", "updated_at TEXT notnull"}));

    EXPECT_EQ(foreignKeys("keyword_aliases"), Strings{"keyword_id->keywords() CASCADE"});
    EXPECT_EQ(foreignKeys("document_keywords"),
              (Strings{"doc_path->documents(relative_path) CASCADE", "keyword_id->keywords() CASCADE"}));
    EXPECT_EQ(foreignKeys("keyword_relations"), (Strings{"from_id->keywords() CASCADE", "to_id->keywords() CASCADE"}));
    EXPECT_EQ(foreignKeys("keyword_layout"), Strings{"keyword_id->keywords() CASCADE"});
    EXPECT_TRUE(foreignKeys("index_state").empty());

    // Every connection enforces foreign keys and writes through the write-ahead log.
    EXPECT_EQ(column("PRAGMA foreign_keys"), Strings{"1"});
    EXPECT_EQ(column("PRAGMA journal_mode"), Strings{"wal"});
}

TEST_F(KnowledgeGraphDatabaseTest, KeywordIdsAutoIncrementAndNeverComeBack) {
    const auto first = store().upsertKeyword("A1", KGKeywordKind::term, std::nullopt, std::nullopt, {});
    // Deletes every keyword through the raw connection, outside the store.
    raw().execute("DELETE FROM keywords");
    // Even with the table empty, the same name gets a larger id than before.
    EXPECT_GT(store().upsertKeyword("A1", KGKeywordKind::term, std::nullopt, std::nullopt, {}), first);
}

TEST_F(KnowledgeGraphDatabaseTest, DuplicateNormalizedKeyViolatesTheUniqueIndex) {
    // The raw insert writes normalized_key 'rag' directly, bypassing the store's normalisation. It
    // collides with the key stored here for "RAG".
    store().upsertKeyword("RAG", KGKeywordKind::concept_, std::nullopt, std::nullopt, {});
    try {
        raw().execute(
            "INSERT INTO keywords (canonical_name, normalized_key, updated_at) VALUES ('R.A.G.', 'rag', "
            "'t')");
        FAIL() << "expected a constraint error";
    } catch (const SQLiteError& error) {
        EXPECT_EQ(error.code(), SQLITE_CONSTRAINT);
    }
}

TEST_F(KnowledgeGraphDatabaseTest, ReopeningAddsNothingAndKeepsTheData) {
    store().upsertKeyword("RAG", KGKeywordKind::concept_, std::nullopt, std::nullopt, {});
    // Snapshot of every schema object, used to show that later opens add nothing.
    const auto objects = column("SELECT type || ':' || name FROM sqlite_master ORDER BY rowid");
    {
        KnowledgeGraphStore second(root(), clock_);  // at the same time as the first
        EXPECT_EQ(second.keywordCount(), 1);
        second.upsertKeyword("Graph", KGKeywordKind::concept_, std::nullopt, std::nullopt, {});
    }
    // Releases the first store before the third opens.
    store_.reset();
    KnowledgeGraphStore third(root(), clock_);
    EXPECT_EQ(third.keywordCount(), 2);
    EXPECT_EQ(column("SELECT type || ':' || name FROM sqlite_master ORDER BY rowid"), objects);
    // A single migration row means reopening did not run the migration again.
    EXPECT_EQ(column("SELECT COUNT(*) FROM schema_migrations"), Strings{"1"});
}

TEST_F(KnowledgeGraphDatabaseTest, ARelativeOrEmptyRootIsRefused) {
    EXPECT_THROW(KnowledgeGraphStore(std::filesystem::path(), clock_), SQLiteError);
    EXPECT_THROW(KnowledgeGraphStore(std::filesystem::path("relative/ws"), clock_), SQLiteError);
    // The checks ran before any folder was made relative to the process's working directory.
    EXPECT_FALSE(std::filesystem::exists(".planner"));
}

TEST_F(KnowledgeGraphDatabaseTest, ManagerCachesTheStoreOfTheStandardisedRoot) {
    KnowledgeGraphStoreManager manager(clock_);
    const auto parent = root().parent_path();
    const auto name = root().filename();
    // Asking with no root returns no store.
    EXPECT_EQ(manager.storeForRoot(std::nullopt), nullptr);

    const auto first = manager.storeForRoot(std::filesystem::path(root().string() + "/"));
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->workspaceRoot(), root());
    // A trailing slash and a "." component standardise to the same root, so the cached pointer
    // comes back.
    EXPECT_EQ(manager.storeForRoot(parent / "." / name), first);

    const pimo::testing::TemporaryDirectory other;
    // A different root replaces the cached store.
    const auto replaced = manager.storeForRoot(other.path());
    ASSERT_NE(replaced, nullptr);
    EXPECT_NE(replaced, first);
    EXPECT_EQ(replaced->workspaceRoot(), other.path());

    // No root drops the cache; asking for the old root then opens a new store.
    EXPECT_EQ(manager.storeForRoot(std::nullopt), nullptr);
    const auto reopened = manager.storeForRoot(root());
    EXPECT_NE(reopened, first);
    EXPECT_NE(reopened, replaced);
    // A store handed out stays usable after the manager let go of it.
    EXPECT_EQ(first->keywordCount(), 0);
}

// What opening does with a database file it cannot use: a damaged one is renamed aside (kept as
// it was, with the time in its name), a new one is made and waits for its rebuild, and the log says
// so. A file that cannot be written is refused and left alone.
class BrokenDatabaseTest : public KnowledgeGraphDatabaseTest {
protected:
    // The database path inside the separate broken_ workspace, which is the one the damage tests
    // use.
    std::filesystem::path brokenFile() const { return KnowledgeGraphStore::databaseFile(broken_.path()); }

    void expectRefused(KnowledgeGraphStoreManager& manager, int code, const std::string& wording) {
        // The file's bytes are read before and after the attempt, so a refused open must leave it
        // byte-for-byte as it was.
        const std::string before = pimo::testing::readFile(brokenFile());
        try {
            manager.storeForRoot(broken_.path());
            FAIL() << "expected the open to fail";
        } catch (const SQLiteError& error) {
            EXPECT_EQ(error.code(), code);
            EXPECT_NE(std::string(error.what()).find(wording), std::string::npos) << error.what();
        }
        EXPECT_EQ(pimo::testing::readFile(brokenFile()), before);
    }

    // A database of this workspace with enough rows to span many pages, closed cleanly.
    void writeValidDatabase() {
        KnowledgeGraphStore filled(broken_.path(), clock_);
        for (int i = 0; i < 300; ++i) {
            filled.upsertKeyword("keyword number " + std::to_string(i), KGKeywordKind::term, std::string(200, 'd'),
                                 std::nullopt, {});
        }
    }

    pimo::testing::TemporaryDirectory broken_;
};

TEST_F(BrokenDatabaseTest, ADamagedFileIsKeptAsideAndANewDatabaseAwaitsItsRebuild) {
    const struct {
        const char* name;
        std::function<void(const std::filesystem::path&)> damage;
        const char* reason;
    } cases[] = {
        {"garbage",
         [](const auto& file) { pimo::testing::writeFile(file, std::string(4096, 'x').append("这不是数据库")); },
         "不是 SQLite 数据库"},
        {"truncated",
         [](const auto& file) { std::filesystem::resize_file(file, std::filesystem::file_size(file) / 2); }, "已损坏"},
        {"zero bytes", [](const auto& file) { std::filesystem::resize_file(file, 0); }, "空文件"},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        // Captures the log for this row only; exactly one knowledge-graph message is expected.
        LogCapture logs;
        writeValidDatabase();
        ASSERT_GT(std::filesystem::file_size(brokenFile()), 20000u);
        row.damage(brokenFile());
        const std::string damaged = pimo::testing::readFile(brokenFile());
        // The manual clock is never moved, so the time in the kept name is fixed and known in
        // advance.
        const std::string kept = "knowledge.sqlite.broken-2025-03-01T09:00:00Z";

        KnowledgeGraphStoreManager manager(clock_);
        const auto store = manager.storeForRoot(broken_.path());
        ASSERT_NE(store, nullptr);
        // The renamed file keeps exactly the damaged bytes.
        EXPECT_EQ(pimo::testing::readFile(brokenFile().parent_path() / kept), damaged);
        EXPECT_EQ(store->keywordCount(), 0);
        EXPECT_TRUE(store->isAwaitingRebuild());
        const auto logged = logs.messages("knowledge-graph");
        ASSERT_EQ(logged.size(), 1u);
        EXPECT_NE(logged[0].find(row.reason), std::string::npos) << logged[0];
        EXPECT_NE(logged[0].find(kept), std::string::npos) << logged[0];

        // A second store on the new file finds it sound; the mark goes with the first completed run.
        EXPECT_TRUE(KnowledgeGraphStore(broken_.path(), clock_).isAwaitingRebuild());
        store->markRebuilt();
        EXPECT_FALSE(store->isAwaitingRebuild());
        // Completing the rebuild logs nothing further.
        EXPECT_EQ(logs.messages("knowledge-graph").size(), 1u);
        // Removes the folder so the next row starts from a fresh valid database.
        std::filesystem::remove_all(broken_.path() / ".planner");
    }
}

// A name already taken by an earlier broken file is not replaced: the second one gets a number.
TEST_F(BrokenDatabaseTest, EveryBrokenFileIsKept) {
    // The clock does not move between the two passes, so both would get the same time-stamped
    // name.
    for (const char* bytes : {"first broken file", "second broken file"}) {
        pimo::testing::writeFile(brokenFile(), std::string(4096, 'x') + bytes);
        // Constructing the store performs the rename; the store itself is discarded.
        KnowledgeGraphStore store(broken_.path(), clock_);
    }
    const auto folder = brokenFile().parent_path();
    EXPECT_NE(pimo::testing::readFile(folder / "knowledge.sqlite.broken-2025-03-01T09:00:00Z").find("first"),
              std::string::npos);
    EXPECT_NE(pimo::testing::readFile(folder / "knowledge.sqlite.broken-2025-03-01T09:00:00Z-2").find("second"),
              std::string::npos);
}

TEST_F(BrokenDatabaseTest, ReadOnlyFile) {
    writeValidDatabase();
    KnowledgeGraphStoreManager manager(clock_);
    // The fixture's own workspace gets a cached store before the read-only open is attempted.
    const auto previous = manager.storeForRoot(root());
    ::chmod(brokenFile().c_str(), 0444);
    {
        // The permission bits are expected to take effect only within this scope.
        pimo::testing::FilePermissionsEnforced enforced;
        expectRefused(manager, SQLITE_READONLY, "只读");
    }
    // The failed open for broken_ left the manager's cached store in place.
    EXPECT_EQ(manager.storeForRoot(root()), previous);
}

// A writer process killed with SIGKILL at random moments, mostly in the middle of a transaction:
// every time the database opens, passes the integrity check, and holds whole keywords only. A
// round is forks, openings and integrity checks, which a busy machine makes many times slower: the
// rounds go on for a bounded time, at least kLeastRounds of them and at most kMostRounds.
TEST_F(KnowledgeGraphDatabaseTest, KilledWriterLeavesWholeTransactionsOnly) {
    constexpr int kLeastRounds = 20;
    constexpr int kMostRounds = 100;
    constexpr auto kRoundsSpan = std::chrono::seconds(30);
    constexpr int kAliases = 40;
    // A fixed seed makes the sequence of pauses the same on every run.
    std::mt19937 random(20250301);
    std::uniform_int_distribution<int> pauseMicroseconds(0, 4000);
    // Creates the database once and closes it, so each child opens an existing schema.
    store();
    store_.reset();

    const auto roundsEnd = std::chrono::steady_clock::now() + kRoundsSpan;
    // Continues until kLeastRounds, then keeps going while both the round limit and the time limit
    // allow.
    const auto anotherRound = [&](int round) {
        return round < kLeastRounds || (round < kMostRounds && std::chrono::steady_clock::now() < roundsEnd);
    };
    for (int round = 0; anotherRound(round); ++round) {
        int ready[2];
        // The child writes one byte into this pipe once its first keyword is stored.
        ASSERT_EQ(::pipe(ready), 0);
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        // The child loops forever writing keywords with kAliases aliases each. Only the kill or an
        // exception ends it, and _exit skips the destructors and exit handlers of state copied
        // from the parent.
        if (child == 0) {
            ::close(ready[0]);
            try {
                corvane::ManualClock clock;
                KnowledgeGraphStore writer(root(), clock);
                std::vector<std::string> aliases;
                for (int a = 0; a < kAliases; ++a) aliases.push_back("alias " + std::to_string(a));
                for (int i = 0;; ++i) {
                    writer.upsertKeyword("round " + std::to_string(round) + " keyword " + std::to_string(i),
                                         KGKeywordKind::term, std::nullopt, std::nullopt, aliases);
                    // Reported once a whole keyword is stored, so every round kills a writer that wrote.
                    if (i == 0) (void)!::write(ready[1], "r", 1);
                }
            } catch (...) {
            }
            ::_exit(1);
        }
        ::close(ready[1]);
        pollfd wait{ready[0], POLLIN, 0};
        // Waits up to 60 s for the first stored keyword.
        ASSERT_EQ(::poll(&wait, 1, 60000), 1) << "writer stored nothing";
        ::close(ready[0]);
        // A random pause of 0–4000 µs spreads the kill over different points of the child's
        // writes.
        std::this_thread::sleep_for(std::chrono::microseconds(pauseMicroseconds(random)));
        ::kill(child, SIGKILL);
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        // A child that exited by itself hit an exception, so the round would test nothing.
        ASSERT_TRUE(WIFSIGNALED(status)) << "writer stopped by itself in round " << round;

        KnowledgeGraphStore reopened(root(), clock_);
        ASSERT_NO_THROW(reopened.verifyIntegrity()) << "round " << round;
        // Drops the raw connection so that column() opens a new one on the file as it stands after
        // the kill.
        raw_.reset();
        ASSERT_EQ(column("PRAGMA integrity_check"), Strings{"ok"}) << "round " << round;
        // Every stored keyword must have kAliases + 1 alias rows: the 40 given plus the one more
        // the store adds. Any other count would mean a partly written keyword.
        ASSERT_EQ(column("SELECT COUNT(*) FROM keywords k WHERE (SELECT COUNT(*) FROM keyword_aliases a "
                         "WHERE a.keyword_id = k.id) != " +
                         std::to_string(kAliases + 1)),
                  Strings{"0"})
            << "round " << round;
    }
    // Keywords from the interrupted writers remain once all rounds are done.
    EXPECT_GT(store().keywordCount(), 0);
}

}  // namespace
