/*
 * Keeps the knowledge graph in a SQLite file beneath the workspace, reached through a database
 * folder and one queue that runs every read and write. Construction checks the root and opens the
 * folder. It then opens, migrates and quick-checks the file; an empty or damaged file is set aside
 * and a new one is marked as awaiting rebuild. After a local-layer write, the layer and its row
 * ids are cached as writtenLayer_, tagged with SQLite's data_version, so the next replace writes
 * only differences. Upserts and deletes drop that cache when they touch local kinds or sources.
 * Queries turn rows into records and skip rows that do not parse.
 */
#include "app/knowledge/KnowledgeGraphStore.h"

#include <sqlite3.h>

#include <algorithm>
#include <mutex>
#include <set>
#include <system_error>

#include "app/knowledge/KeywordKey.h"
#include "app/knowledge/KnowledgeGraphFolderError.h"
#include "app/knowledge/KnowledgeGraphLocalLayerWriter.h"
#include "app/knowledge/KnowledgeGraphLog.h"
#include "app/knowledge/KnowledgeGraphSchema.h"
#include "app/knowledge/KnowledgeGraphStoreError.h"
#include "app/knowledge/sqlite/SQLiteError.h"
#include "corvane/base/Text.h"
#include "platform/InternetDateTimeFormatter.h"
#include "platform/Path.h"

namespace pimo {

namespace {

// Ids per "IN (...)" list: far below SQLite's limit on bound values, however many ids are asked for.
constexpr std::size_t kIdsPerQuery = 500;

// An empty or relative root such as "notes" throws a CANTOPEN error before any file is touched;
// "/w" passes.
std::filesystem::path checkedRoot(const std::filesystem::path& root) {
    if (root.empty() || !root.is_absolute()) {
        throw SQLiteError(SQLITE_CANTOPEN, "无法打开知识图谱：工作区路径无效");
    }
    return root;
}

// A file whose contents SQLite cannot use, as opposed to one it cannot reach.
bool isDamaged(const SQLiteError& error) { return error.code() == SQLITE_NOTADB || error.code() == SQLITE_CORRUPT; }

// Throws unless SQLite's quick structural check finds the whole file sound.
void checkIntegrity(SQLiteDatabaseQueue& queue) {
    // quick_check(1) stops at the first problem and yields a single row. A missing row or column
    // gives "", which is not "ok", so it is also thrown as corruption and the file is treated as
    // damaged.
    const auto verdict = queue.read([](SQLiteConnection& connection) {
        const auto row = connection.fetchOne("PRAGMA quick_check(1)");
        return row ? row->text("quick_check").value_or("") : std::string();
    });
    if (verdict != "ok") throw SQLiteError::fromResult(SQLITE_CORRUPT, verdict);
}

// Whether a keyword kind is one of the local layer's.
bool isLocalKind(const std::optional<std::string>& kind) {
    // A missing kind compares unequal to both texts, so it counts as not local.
    return kind == rawValue(KGKeywordKind::folder) || kind == rawValue(KGKeywordKind::document);
}

// A database made in place of a broken one records it here until an index run has filled it.
constexpr int kAwaitingRebuild = 1;

// Opening, checking and setting aside one database file is one step for the whole process: two
// stores opening the same new file at once must not take it for an empty broken one.
std::mutex& openingMutex() {
    // A function-local static, made once and shared by every store in the process.
    static std::mutex mutex;
    return mutex;
}

// An empty optional binds as SQL NULL, which lets COALESCE in the updates keep the stored value.
SQLiteValue textOrNull(const std::optional<std::string>& text) {
    if (text) return *text;
    return nullptr;
}

// For count 3 this gives "?,?,?", one placeholder per bound value.
std::string placeholders(std::size_t count) {
    std::string text;
    for (std::size_t i = 0; i < count; ++i) text += i == 0 ? "?" : ",?";
    return text;
}

// A failed alias query yields an empty list instead of failing the search that asked for the
// keyword.
std::vector<std::string> aliasesOf(SQLiteConnection& connection, std::int64_t keywordId) {
    std::vector<std::string> aliases;
    try {
        for (const auto& row :
             connection.fetchAll("SELECT alias FROM keyword_aliases WHERE keyword_id = ?", {keywordId})) {
            if (auto alias = row.text("alias")) aliases.push_back(std::move(*alias));
        }
    } catch (const SQLiteError&) {
        return {};  // a keyword without its aliases is still worth listing
    }
    return aliases;
}

// A row missing id, name or key, or holding a kind text that KGKeywordKind does not know, yields
// nothing and is left out by keywordRecords. A missing doc_count reads as 0. Each record costs one
// more query for its aliases.
std::optional<KGKeywordRecord> keywordRecord(const SQLiteRow& row, SQLiteConnection& connection) {
    auto id = row.integer("id");
    auto name = row.text("canonical_name");
    auto key = row.text("normalized_key");
    auto kindText = row.text("kind");
    const auto kind = kindText ? fromRawValue<KGKeywordKind>(*kindText) : std::nullopt;
    if (!id || !name || !key || !kind) return std::nullopt;
    KGKeywordRecord record{*id, std::move(*name), std::move(*key), *kind, row.text("definition"), {}, 0};
    record.documentCount = static_cast<int>(row.integer("doc_count").value_or(0));
    record.aliases = aliasesOf(connection, *id);
    return record;
}

std::vector<KGKeywordRecord> keywordRecords(const std::vector<SQLiteRow>& rows, SQLiteConnection& connection) {
    std::vector<KGKeywordRecord> records;
    for (const auto& row : rows) {
        if (auto record = keywordRecord(row, connection)) records.push_back(std::move(*record));
    }
    return records;
}

// The 0.5 used when confidence is missing matches the column's default. Rows with an unknown type
// or source are dropped.
std::optional<KGKeywordRelation> relationRecord(const SQLiteRow& row) {
    const auto id = row.integer("id");
    const auto fromId = row.integer("from_id");
    const auto toId = row.integer("to_id");
    const auto typeText = row.text("relation_type");
    const auto sourceText = row.text("source");
    const auto type = typeText ? fromRawValue<KGRelationType>(*typeText) : std::nullopt;
    const auto source = sourceText ? fromRawValue<KGRelationSource>(*sourceText) : std::nullopt;
    if (!id || !fromId || !toId || !type || !source) return std::nullopt;
    return KGKeywordRelation{
        *id, *fromId, *toId, *type, *source, row.real("confidence").value_or(0.5), row.text("note")};
}

// The documents table has no integer id, so the record's id is always 0.
std::optional<KGDocumentRecord> documentRecord(const SQLiteRow& row) {
    auto path = row.text("relative_path");
    auto title = row.text("title");
    auto hash = row.text("content_hash");
    if (!path || !title || !hash) return std::nullopt;
    return KGDocumentRecord{0, std::move(*path), std::move(*title), std::move(*hash)};
}

// LIKE already ignores the case of ASCII letters, the only ones SQLite's lower() changes, so the
// pattern (lower-cased) meets the names as they are stored, without a lowered copy of each. The
// aliases are matched in one pass of their own; each keyword is then looked at once, by its id.
std::vector<KGKeywordRecord> matchKeywords(SQLiteConnection& connection, const std::string& pattern,
                                           std::int64_t limit) {
    // ?1 is bound once and used in all three tests. A keyword that matches by name and by alias
    // still appears once, because the alias test is an IN list.
    const auto rows = connection.fetchAll(
        "SELECT k.*,\n    (SELECT COUNT(*) FROM document_keywords dk WHERE dk.keyword_id = k.id) AS doc_count\n"
        "FROM keywords k\n"
        "WHERE k.canonical_name LIKE ?1 OR k.normalized_key LIKE ?1\n"
        "   OR k.id IN (SELECT keyword_id FROM keyword_aliases WHERE alias LIKE ?1)\n"
        "ORDER BY doc_count DESC, k.canonical_name ASC\nLIMIT ?2",
        {pattern, limit});
    return keywordRecords(rows, connection);
}

// Returns concepts before domains, then sorts by document count, then by the number of llm or
// cooccurrence relations on either end, then by the most recent update.
std::vector<KGKeywordRecord> topConceptKeywords(SQLiteConnection& connection, std::int64_t limit) {
    const auto rows = connection.fetchAll(
        "SELECT k.*,\n    (SELECT COUNT(*) FROM document_keywords dk WHERE dk.keyword_id = k.id) AS "
        "doc_count,\n"
        "    (SELECT COUNT(*) FROM keyword_relations r\n     WHERE (r.from_id = k.id OR r.to_id = k.id)\n"
        "       AND r.source IN (?, ?)) AS rel_count\nFROM keywords k\nWHERE k.kind IN (?, ?)\nORDER BY\n"
        "    CASE k.kind WHEN ? THEN 0 ELSE 1 END,\n    doc_count DESC,\n    rel_count DESC,\n    "
        "k.updated_at DESC\n"
        "LIMIT ?",
        {std::string("llm"), std::string("cooccurrence"), std::string("concept"), std::string("domain"),
         std::string("concept"), limit});
    return keywordRecords(rows, connection);
}

// Returns documents before folders, then sorts by outgoing local "references" relations, then by
// document count, then by the most recent update.
std::vector<KGKeywordRecord> topLocalKeywords(SQLiteConnection& connection, std::int64_t limit) {
    const auto rows = connection.fetchAll(
        "SELECT k.*,\n    (SELECT COUNT(*) FROM document_keywords dk WHERE dk.keyword_id = k.id) AS "
        "doc_count,\n"
        "    (SELECT COUNT(*) FROM keyword_relations r\n     WHERE r.from_id = k.id AND r.relation_type = ? "
        "AND "
        "r.source = ?) AS ref_out\nFROM keywords k\nWHERE k.kind IN (?, ?)\nORDER BY\n"
        "    CASE k.kind WHEN ? THEN 0 ELSE 1 END,\n    ref_out DESC,\n    doc_count DESC,\n    k.updated_at "
        "DESC\n"
        "LIMIT ?",
        {std::string("references"), std::string("local"), std::string("document"), std::string("folder"),
         std::string("document"), limit});
    return keywordRecords(rows, connection);
}

// Inserts without checking for an equal row; upsertRelation does that lookup first.
void insertRelationRow(SQLiteConnection& connection, std::int64_t fromId, std::int64_t toId,
                       const std::string& typeText, const std::string& sourceText, double confidence,
                       const std::optional<std::string>& note) {
    connection.execute(
        "INSERT INTO keyword_relations (from_id, to_id, relation_type, source, confidence, note)\n"
        "VALUES (?, ?, ?, ?, ?, ?)",
        {fromId, toId, typeText, sourceText, confidence, textOrNull(note)});
}

// The canonical name and the aliases, trimmed, without empty texts and repeats.
std::vector<std::string> aliasTexts(std::string_view canonicalName, const std::vector<std::string>& aliases) {
    // The canonical name comes first. For name " Graph " and aliases {"graph", "Graph", ""}, the
    // result is {"Graph", "graph"}: the comparison is case-sensitive, the repeat is dropped and
    // the empty text is skipped.
    std::vector<std::string> texts;
    auto add = [&](std::string_view alias) {
        std::string trimmed = corvane::text::trimWhitespaceAndNewlines(alias);
        if (!trimmed.empty() && std::find(texts.begin(), texts.end(), trimmed) == texts.end()) {
            texts.push_back(std::move(trimmed));
        }
    };
    add(canonicalName);
    for (const auto& alias : aliases) add(alias);
    return texts;
}

}  // namespace

// openDatabase uses folder_, and through timestamp also clock_, so both must be set before
// dbQueue_ is made.
KnowledgeGraphStore::KnowledgeGraphStore(const std::filesystem::path& workspaceRoot, const corvane::Clock& clock)
    : workspaceRoot_(platform::standardizedPath(checkedRoot(workspaceRoot))),
      clock_(clock),
      folder_(KnowledgeGraphDatabaseFolder::open(workspaceRoot_, true)),
      dbQueue_(openDatabase()) {}

KnowledgeGraphStore::~KnowledgeGraphStore() = default;

// The steps run under the process-wide mutex: refuse a linked file, treat a zero-byte file as
// broken, then open, migrate and quick-check. The file's identity is recorded only once it passes.
std::unique_ptr<SQLiteDatabaseQueue> KnowledgeGraphStore::openDatabase() {
    std::lock_guard guard(openingMutex());
    folder_.refuseLinkedFile();
    // A file of no bytes is what a creation cut short leaves; SQLite would take it for a new one.
    if (folder_.fileIsEmpty()) return replaceBrokenFile("空文件");
    try {
        auto queue = openAndMigrate();
        checkIntegrity(*queue);
        fileIdentity_ = folder_.fileIdentity();
        return queue;
    } catch (const SQLiteError& error) {
        // Errors other than a damaged file propagate, so an unreachable database is never
        // replaced.
        if (!isDamaged(error)) throw;
        return replaceBrokenFile(error.what());
    }
}

// Opens the file by name relative to the folder's descriptor, not by a full path, then applies the
// graph's one migration.
std::unique_ptr<SQLiteDatabaseQueue> KnowledgeGraphStore::openAndMigrate() {
    auto queue = std::make_unique<SQLiteDatabaseQueue>(folder_.descriptor(), KnowledgeGraphDatabaseFolder::kFileName);
    SQLiteMigrator migrator;
    migrator.registerMigration(knowledgeGraphSchemaMigration());
    migrator.migrate(*queue);
    return queue;
}

// Renames the old file to a name built from "broken-" and the current UTC time, logs the name it
// was kept under and the reason, then makes a fresh migrated file. user_version 1 marks the fresh
// file until markRebuilt clears it. fileIdentity_ now names the new file.
std::unique_ptr<SQLiteDatabaseQueue> KnowledgeGraphStore::replaceBrokenFile(const std::string& reason) {
    const std::string kept = folder_.setAside("broken-" + timestamp());
    knowledge_graph_log::databaseSetAside(kept, reason);
    auto queue = openAndMigrate();
    queue->write([](SQLiteConnection& connection) {
        connection.executeScript("PRAGMA user_version = " + std::to_string(kAwaitingRebuild));
    });
    fileIdentity_ = folder_.fileIdentity();
    return queue;
}

// Reopens the folder without creating it and compares identities. It is false when no identity was
// recorded, when the folder cannot be opened, or when the file has been replaced since this store
// opened it.
bool KnowledgeGraphStore::opensTheWorkspaceFile() const {
    try {
        const auto folder = KnowledgeGraphDatabaseFolder::open(workspaceRoot_, false);
        return fileIdentity_ && folder.fileIdentity() == fileIdentity_;
    } catch (const KnowledgeGraphFolderError&) {
        return false;
    }
}

// user_version is 1 only in a file made by replaceBrokenFile, and 0 after markRebuilt.
bool KnowledgeGraphStore::isAwaitingRebuild() {
    return dbQueue_->read([](SQLiteConnection& c) { return c.fetchInteger("PRAGMA user_version"); }) ==
           kAwaitingRebuild;
}

// Checking first avoids a write, and its transaction, when the mark is already clear.
void KnowledgeGraphStore::markRebuilt() {
    if (!isAwaitingRebuild()) return;
    dbQueue_->write([](SQLiteConnection& connection) { connection.executeScript("PRAGMA user_version = 0"); });
}

// For "/w" this gives "/w/.planner/kg/knowledge.sqlite", under the ".planner/" folder that
// document selection leaves out.
std::filesystem::path KnowledgeGraphStore::databaseFile(const std::filesystem::path& workspaceRoot) {
    return workspaceRoot / ".planner" / "kg" / "knowledge.sqlite";
}

std::string KnowledgeGraphStore::timestamp() const {
    return platform::InternetDateTimeFormatter::formatUTC(clock_.now());
}

// work runs inside the queue's write. The store's replace methods detect this nesting through
// isInTransaction and do not keep a cache that an outer rollback could undo.
void KnowledgeGraphStore::inOneTransaction(const std::function<void()>& work) {
    dbQueue_->write([&](SQLiteConnection&) { work(); });
}

void KnowledgeGraphStore::verifyIntegrity() { checkIntegrity(*dbQueue_); }

// The row is found by normalized key, not by name, so "Graph" and a differently spelled name with
// the same key update one row. An update overwrites the name and kind but keeps the old definition
// when none is given. Aliases are only ever added, one row per text, and the canonical name is one
// of them. An empty key throws before anything is written.
std::int64_t KnowledgeGraphStore::upsertKeyword(std::string_view canonicalName, KGKeywordKind kind,
                                                const std::optional<std::string>& definition,
                                                const std::optional<std::string>& normalizedKey,
                                                const std::vector<std::string>& aliases) {
    const std::string key = normalizedKey ? *normalizedKey : normalizeKeywordKey(canonicalName);
    if (key.empty()) throw KnowledgeGraphStoreError(KnowledgeGraphStoreError::Kind::workspaceUnavailable);
    const std::string now = timestamp();
    const std::string name(canonicalName);
    const std::string kindText(rawValue(kind));
    return dbQueue_->write([&](SQLiteConnection& connection) {
        const auto existing = connection.fetchOne("SELECT id, kind FROM keywords WHERE normalized_key = ?", {key});
        std::int64_t id = 0;
        if (existing && existing->integer("id")) {
            id = *existing->integer("id");
            // A keyword of the local layer is being rewritten, so the cached layer no longer
            // matches the rows.
            if (isLocalKind(existing->text("kind"))) writtenLayer_.reset();
            connection.execute(
                "UPDATE keywords SET canonical_name = ?, kind = ?, definition = COALESCE(?, definition), "
                "updated_at = ?\n"
                "WHERE id = ?",
                {name, kindText, textOrNull(definition), now, id});
        } else {
            connection.execute(
                "INSERT INTO keywords (canonical_name, normalized_key, kind, definition, updated_at)\nVALUES "
                "(?, ?, ?, ?, ?)",
                {name, key, kindText, textOrNull(definition), now});
            id = connection.lastInsertRowId();
        }
        for (const auto& alias : aliasTexts(canonicalName, aliases)) {
            connection.execute("INSERT OR IGNORE INTO keyword_aliases (keyword_id, alias) VALUES (?, ?)", {id, alias});
        }
        return id;
    });
}

std::vector<KGKeywordRecord> KnowledgeGraphStore::searchKeywords(std::string_view query, std::int64_t limit) {
    const std::string trimmed = corvane::text::trimWhitespaceAndNewlines(query);
    if (!trimmed.empty()) {
        // A query of "  Graph " becomes the pattern "%graph%".
        const std::string pattern = "%" + corvane::text::lowercased(trimmed) + "%";
        return dbQueue_->read([&](SQLiteConnection& connection) { return matchKeywords(connection, pattern, limit); });
    }
    // With an empty query, concepts and domains come first and local keywords fill what remains:
    // with limit 10 and 4 concepts found, 6 local keywords are asked for.
    auto concepts = dbQueue_->read([&](SQLiteConnection& connection) { return topConceptKeywords(connection, limit); });
    const auto found = static_cast<std::int64_t>(concepts.size());
    // A negative limit (no limit) is always reached: the concepts and domains alone answer it.
    if (found >= limit) return concepts;
    auto local =
        dbQueue_->read([&](SQLiteConnection& connection) { return topLocalKeywords(connection, limit - found); });
    concepts.insert(concepts.end(), std::make_move_iterator(local.begin()), std::make_move_iterator(local.end()));
    return concepts;
}

// Removes local relations, then directory links, then folder and document keywords, all in one
// write, and drops the cache with them.
void KnowledgeGraphStore::clearLocalLayer() {
    dbQueue_->write([this](SQLiteConnection& connection) {
        writtenLayer_.reset();
        connection.execute("DELETE FROM keyword_relations WHERE source = ?", {std::string("local")});
        connection.execute("DELETE FROM document_keywords WHERE source = ?", {std::string("directory")});
        connection.execute("DELETE FROM keywords WHERE kind IN (?, ?)",
                           {std::string("folder"), std::string("document")});
    });
}

// data_version is read inside the same write. This connection's own commit does not change the
// value, so the stored version still matches afterwards unless another connection commits. With a
// matching cache, writeOver writes only the differences from the cached layer and its ids;
// otherwise write lays down the whole layer.
void KnowledgeGraphStore::replaceLocalLayer(KnowledgeGraphLocalLayer wanted) {
    const std::string now = timestamp();
    // Inside an outer transaction the write may still be undone: nothing is kept then.
    const bool nested = dbQueue_->read([](SQLiteConnection& connection) { return connection.isInTransaction(); });
    try {
        dbQueue_->write([&](SQLiteConnection& connection) {
            const std::int64_t version = connection.fetchInteger("PRAGMA data_version");
            auto ids = holdsWrittenLayer(connection)
                           ? KnowledgeGraphLocalLayerWriter::writeOver(connection, writtenLayer_->layer,
                                                                       writtenLayer_->ids, wanted, now)
                           : KnowledgeGraphLocalLayerWriter::write(connection, wanted, now);
            writtenLayer_.reset();
            if (!nested) writtenLayer_ = WrittenLayer{std::move(wanted), std::move(ids), version};
        });
    } catch (...) {
        // The cache is cleared under the queue, since the rolled-back write may have left it half
        // applied.
        dbQueue_->read([this](SQLiteConnection&) { writtenLayer_.reset(); });
        throw;
    }
}

// Returns false, writing nothing, when no cache matches the file; the caller then needs a full
// replaceLocalLayer. The parts are written against the cached layer and ids.
bool KnowledgeGraphStore::replaceDocumentParts(const std::vector<KnowledgeGraphLocalLayerWriter::DocumentPart>& parts) {
    const std::string now = timestamp();
    const bool nested = dbQueue_->read([](SQLiteConnection& connection) { return connection.isInTransaction(); });
    try {
        return dbQueue_->write([&](SQLiteConnection& connection) {
            if (!holdsWrittenLayer(connection)) return false;
            KnowledgeGraphLocalLayerWriter::writeParts(connection, writtenLayer_->layer, writtenLayer_->ids, parts,
                                                       now);
            // Inside an outer transaction the parts may still be undone, so the cache is dropped
            // rather than trusted.
            if (nested) writtenLayer_.reset();
            return true;
        });
    } catch (...) {
        // The kept layer may hold part of what was undone.
        dbQueue_->read([this](SQLiteConnection&) { writtenLayer_.reset(); });
        throw;
    }
}

bool KnowledgeGraphStore::holdsWrittenLayer() {
    return dbQueue_->read([this](SQLiteConnection& connection) { return holdsWrittenLayer(connection); });
}

// The cache counts only while its recorded data_version matches; otherwise it is ignored.
bool KnowledgeGraphStore::holdsWrittenLayer(SQLiteConnection& connection) const {
    // The data version changes when another connection commits to the file.
    return writtenLayer_ && writtenLayer_->dataVersion == connection.fetchInteger("PRAGMA data_version");
}

std::int64_t KnowledgeGraphStore::keywordCount() {
    return dbQueue_->read([](SQLiteConnection& c) { return c.fetchInteger("SELECT COUNT(*) FROM keywords"); });
}

std::int64_t KnowledgeGraphStore::relationCount() {
    return dbQueue_->read([](SQLiteConnection& c) { return c.fetchInteger("SELECT COUNT(*) FROM keyword_relations"); });
}

std::int64_t KnowledgeGraphStore::documentCount() {
    return dbQueue_->read([](SQLiteConnection& c) { return c.fetchInteger("SELECT COUNT(*) FROM documents"); });
}

// Always drops the cache, then inserts the document or updates its title, hash and time in place.
void KnowledgeGraphStore::upsertDocument(std::string_view relativePath, std::string_view title,
                                         std::string_view contentHash) {
    const std::string now = timestamp();
    dbQueue_->write([&](SQLiteConnection& connection) {
        writtenLayer_.reset();
        connection.execute(
            "INSERT INTO documents (relative_path, title, content_hash, indexed_at)\nVALUES (?, ?, ?, ?)\n"
            "ON CONFLICT(relative_path) DO UPDATE SET\n    title = excluded.title,\n"
            "    content_hash = excluded.content_hash,\n    indexed_at = excluded.indexed_at",
            {std::string(relativePath), std::string(title), std::string(contentHash), now});
    });
}

// On a repeated (document, keyword, source), the larger weight is kept (0.8 stays over 0.5), and
// the old excerpt stays when the new one is null. Only directory links touch the cached layer.
void KnowledgeGraphStore::linkDocumentKeyword(std::string_view documentPath, std::int64_t keywordId,
                                              KGKeywordSource source, double weight,
                                              const std::optional<std::string>& excerpt) {
    dbQueue_->write([&](SQLiteConnection& connection) {
        if (source == KGKeywordSource::directory) writtenLayer_.reset();
        connection.execute(
            "INSERT INTO document_keywords (doc_path, keyword_id, source, weight, excerpt)\nVALUES (?, ?, ?, "
            "?, ?)\n"
            "ON CONFLICT(doc_path, keyword_id, source) DO UPDATE SET\n"
            "    weight = MAX(document_keywords.weight, excluded.weight),\n"
            "    excerpt = COALESCE(excluded.excerpt, document_keywords.excerpt)",
            {std::string(documentPath), keywordId, std::string(rawValue(source)), weight, textOrNull(excerpt)});
    });
}

void KnowledgeGraphStore::deleteDocumentKeywords(std::string_view documentPath,
                                                 const std::vector<KGKeywordSource>& sources) {
    // The document path binds first and the sources follow in order: sources {directory, llm} give
    // "IN (?,?)" with three values bound.
    std::vector<SQLiteValue> arguments{std::string(documentPath)};
    for (const auto source : sources) arguments.emplace_back(std::string(rawValue(source)));
    const std::string sql =
        "DELETE FROM document_keywords WHERE doc_path = ? AND source IN (" + placeholders(sources.size()) + ")";
    const bool directory = std::find(sources.begin(), sources.end(), KGKeywordSource::directory) != sources.end();
    dbQueue_->write([&](SQLiteConnection& connection) {
        if (directory) writtenLayer_.reset();
        connection.execute(sql, arguments);
    });
}

// Joins through the links, highest weight first. A document linked to the keyword by several
// sources comes back once per link row.
std::vector<KGDocumentRecord> KnowledgeGraphStore::documentsForKeyword(std::int64_t keywordId, std::int64_t limit) {
    const auto rows = dbQueue_->read([&](SQLiteConnection& connection) {
        return connection.fetchAll(
            "SELECT d.* FROM documents d\nJOIN document_keywords dk ON dk.doc_path = d.relative_path\n"
            "WHERE dk.keyword_id = ?\nORDER BY dk.weight DESC, d.indexed_at DESC\nLIMIT ?",
            {keywordId, limit});
    });
    std::vector<KGDocumentRecord> documents;
    for (const auto& row : rows) {
        if (auto document = documentRecord(row)) documents.push_back(std::move(*document));
    }
    return documents;
}

// Returns nothing when there is no row, or when either column is null or of another type.
std::optional<KnowledgeGraphStore::IndexState> KnowledgeGraphStore::indexState(std::string_view documentPath) {
    const auto row = dbQueue_->read([&](SQLiteConnection& connection) {
        return connection.fetchOne("SELECT content_hash, llm_version FROM index_state WHERE doc_path = ?",
                                   {std::string(documentPath)});
    });
    if (!row) return std::nullopt;
    auto hash = row->text("content_hash");
    auto version = row->integer("llm_version");
    if (!hash || !version) return std::nullopt;
    return IndexState{std::move(*hash), *version};
}

// Reads by column position in the SELECT's order. Rows whose path or hash is not text, or whose
// version is not an integer, are skipped.
std::unordered_map<std::string, KnowledgeGraphStore::IndexState> KnowledgeGraphStore::indexStates() {
    std::unordered_map<std::string, IndexState> states;
    dbQueue_->read([&](SQLiteConnection& connection) {
        connection.forEachRow("SELECT doc_path, content_hash, llm_version FROM index_state", {},
                              [&](const std::vector<SQLiteValue>& row) {
                                  const auto* path = std::get_if<std::string>(&row[0]);
                                  const auto* hash = std::get_if<std::string>(&row[1]);
                                  const auto* version = std::get_if<std::int64_t>(&row[2]);
                                  if (path && hash && version) states.emplace(*path, IndexState{*hash, *version});
                              });
    });
    return states;
}

// Inserts or overwrites the document's hash and LLM version. It leaves the cached layer alone,
// since index_state is not part of it.
void KnowledgeGraphStore::saveIndexState(std::string_view documentPath, std::string_view contentHash,
                                         std::int64_t llmVersion) {
    const std::string now = timestamp();
    dbQueue_->write([&](SQLiteConnection& connection) {
        connection.execute(
            "INSERT INTO index_state (doc_path, content_hash, llm_version, indexed_at)\nVALUES (?, ?, ?, ?)\n"
            "ON CONFLICT(doc_path) DO UPDATE SET\n    content_hash = excluded.content_hash,\n"
            "    llm_version = excluded.llm_version,\n    indexed_at = excluded.indexed_at",
            {std::string(documentPath), std::string(contentHash), llmVersion, now});
    });
}

// Returns true only when a new row was inserted. For an existing (from, to, type, source) row it
// keeps the higher confidence and the old note when none is given, and returns false. Local
// relations drop the cache.
bool KnowledgeGraphStore::upsertRelation(std::int64_t fromId, std::int64_t toId, KGRelationType type,
                                         KGRelationSource source, double confidence,
                                         const std::optional<std::string>& note) {
    const std::string typeText(rawValue(type));
    const std::string sourceText(rawValue(source));
    return dbQueue_->write([&](SQLiteConnection& connection) {
        if (source == KGRelationSource::local) writtenLayer_.reset();
        const auto existing = connection.fetchOne(
            "SELECT id FROM keyword_relations\nWHERE from_id = ? AND to_id = ? AND relation_type = ? AND "
            "source = ?",
            {fromId, toId, typeText, sourceText});
        if (existing && existing->integer("id")) {
            connection.execute(
                "UPDATE keyword_relations SET confidence = MAX(confidence, ?), note = COALESCE(?, note) "
                "WHERE id = ?",
                {confidence, textOrNull(note), *existing->integer("id")});
            return false;
        }
        insertRelationRow(connection, fromId, toId, typeText, sourceText, confidence, note);
        return true;
    });
}

// Returns relations on either end of the keyword, highest confidence first.
std::vector<KGKeywordRelation> KnowledgeGraphStore::relations(std::int64_t keywordId) {
    const auto rows = dbQueue_->read([&](SQLiteConnection& connection) {
        return connection.fetchAll(
            "SELECT * FROM keyword_relations\nWHERE from_id = ? OR to_id = ?\nORDER BY confidence DESC",
            {keywordId, keywordId});
    });
    std::vector<KGKeywordRelation> relations;
    for (const auto& row : rows) {
        if (auto relation = relationRecord(row)) relations.push_back(std::move(*relation));
    }
    return relations;
}

// The ids are made unique and sorted, then asked for in chunks of at most 500: 1200 distinct ids
// take queries of 500, 500 and 200. Ids with no keyword are absent from the map.
std::map<std::int64_t, std::string> KnowledgeGraphStore::keywordNames(const std::vector<std::int64_t>& ids) {
    std::map<std::int64_t, std::string> names;
    if (ids.empty()) return names;
    const std::set<std::int64_t> distinct(ids.begin(), ids.end());
    const std::vector<std::int64_t> unique(distinct.begin(), distinct.end());
    dbQueue_->read([&](SQLiteConnection& connection) {
        for (std::size_t start = 0; start < unique.size(); start += kIdsPerQuery) {
            const std::size_t count = std::min(kIdsPerQuery, unique.size() - start);
            const std::vector<SQLiteValue> arguments(unique.begin() + start, unique.begin() + start + count);
            const auto rows = connection.fetchAll(
                "SELECT id, canonical_name FROM keywords WHERE id IN (" + placeholders(count) + ")", arguments);
            for (const auto& row : rows) {
                auto id = row.integer("id");
                auto name = row.text("canonical_name");
                if (id && name) names.emplace(*id, std::move(*name));
            }
        }
    });
    return names;
}

}  // namespace pimo
