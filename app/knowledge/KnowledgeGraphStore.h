#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "app/knowledge/KGDocumentRecord.h"
#include "app/knowledge/KGKeywordRecord.h"
#include "app/knowledge/KGKeywordRelation.h"
#include "app/knowledge/KGKeywordSource.h"
#include "app/knowledge/KnowledgeGraphDatabaseFolder.h"
#include "app/knowledge/KnowledgeGraphLocalLayer.h"
#include "app/knowledge/KnowledgeGraphLocalLayerWriter.h"
#include "app/knowledge/KnowledgeGraphPassRecord.h"
#include "app/knowledge/sqlite/SQLiteDatabaseQueue.h"
#include "corvane/base/Clock.h"

namespace pimo {

// The knowledge graph of one workspace, in ".planner/kg/knowledge.sqlite" under its root: the only
// code that touches that database. Every operation is one access to the store's serialised
// connection (a read, or a write that is one transaction, all or nothing); operations may be called
// from any thread and block until they have run. They throw SQLiteError, and upsertKeyword also
// KnowledgeGraphStoreError. A sequence of operations is not atomic as a whole.
class KnowledgeGraphStore {
public:
    struct IndexState {
        std::string contentHash;
        std::int64_t llmVersion = 0;
        bool operator==(const IndexState&) const = default;
    };

    // Creates ".planner/kg" under `workspaceRoot` when needed, opens (or creates) the database and
    // brings its schema up to date. Folder and file are reached beneath the root and never through
    // a link: a link on the way throws KnowledgeGraphFolderError and nothing is opened. A file that
    // is empty, no database, or fails the integrity check is renamed aside (kept, with the time in
    // its name; the log says so) and a new database is made, which awaits its rebuild (see
    // isAwaitingRebuild). `clock` stamps the rows written and must outlive the store. Throws
    // SQLiteError or KnowledgeGraphFolderError, also for a root that is not an absolute path.
    KnowledgeGraphStore(const std::filesystem::path& workspaceRoot, const corvane::Clock& clock);
    ~KnowledgeGraphStore();

    static std::filesystem::path databaseFile(const std::filesystem::path& workspaceRoot);

    // The root in standardised form.
    const std::filesystem::path& workspaceRoot() const { return workspaceRoot_; }

    // Whether the workspace's database file is still the one this store opened: not renamed,
    // replaced, removed, or put behind a link since.
    bool opensTheWorkspaceFile() const;

    // Whether the database was made anew in place of a broken one and no index run has completed
    // over it since. Throws SQLiteError.
    bool isAwaitingRebuild();
    // Records that an index run has filled the database. Throws SQLiteError.
    void markRebuilt();

    // Runs `work` with every store operation it makes joined into one transaction: committed
    // together when it returns, all rolled back when it throws. Other connections on the file see
    // the graph as it was before or after, never in between. Operations of other threads wait.
    void inOneTransaction(const std::function<void()>& work);

    // Throws SQLiteError unless SQLite's quick structural check finds the whole file sound; a
    // truncated or damaged file fails here rather than in the middle of a later pass.
    void verifyIntegrity();

    // Finds the keyword by its key (`normalizedKey`, else normalizeKeywordKey of the name) and
    // updates its name, kind and (when given) definition, or inserts it; then adds the trimmed
    // name and aliases as alias rows. Returns the keyword's id. An empty key throws
    // KnowledgeGraphStoreError and writes nothing.
    std::int64_t upsertKeyword(std::string_view canonicalName, KGKeywordKind kind,
                               const std::optional<std::string>& definition,
                               const std::optional<std::string>& normalizedKey,
                               const std::vector<std::string>& aliases);

    // Keywords whose name, key or an alias contains the trimmed, lower-cased query ("%" and "_" are
    // wildcards), most linked first. An empty query lists the top concept and domain keywords,
    // topped up with the top document and folder keywords when they are fewer than the limit. A
    // negative limit means no limit; for an empty query it lists the concepts and domains only.
    std::vector<KGKeywordRecord> searchKeywords(std::string_view query, std::int64_t limit);

    // Removes the local layer: local relations, directory links, and every folder and document
    // keyword with all that hangs on it. Documents and index state stay.
    void clearLocalLayer();

    // Makes the local layer (folder and document keywords, directory links, local relations and
    // the documents' rows) that of `wanted` in one write, writing only the rows that differ. The
    // layer is kept: while nothing else writes the layer's rows (another connection, or another
    // operation of this store), the next call takes the difference from it instead of reading the
    // rows back.
    void replaceLocalLayer(KnowledgeGraphLocalLayer wanted);
    // Brings the parts of these documents up to date in the layer the store holds as written (see
    // holdsWrittenLayer), and in its rows, in one write. False, and nothing written, when it no
    // longer holds it.
    bool replaceDocumentParts(const std::vector<KnowledgeGraphLocalLayerWriter::DocumentPart>& parts);
    // Whether the database's local layer is still the one the last replaceLocalLayer (and the
    // replaceDocumentParts since) wrote: nothing else has written the file or the layer's rows
    // since. Throws SQLiteError.
    bool holdsWrittenLayer();

    // What the passes over this store's workspace learned, kept for the next pass. Only one pass
    // uses it at a time.
    KnowledgeGraphPassRecord& passRecord() { return passRecord_; }

    std::int64_t keywordCount();
    std::int64_t relationCount();
    std::int64_t documentCount();

    void upsertDocument(std::string_view relativePath, std::string_view title, std::string_view contentHash);
    // One link per document, keyword and source: a repeated link keeps the larger weight, and its
    // excerpt is replaced only by a given one.
    void linkDocumentKeyword(std::string_view documentPath, std::int64_t keywordId, KGKeywordSource source,
                             double weight, const std::optional<std::string>& excerpt);
    void deleteDocumentKeywords(std::string_view documentPath, const std::vector<KGKeywordSource>& sources);
    // The documents linked to the keyword, heaviest link first; once per link.
    std::vector<KGDocumentRecord> documentsForKeyword(std::int64_t keywordId, std::int64_t limit);

    std::optional<IndexState> indexState(std::string_view documentPath);
    // The index state of every document that has one, by its path, read at once.
    std::unordered_map<std::string, IndexState> indexStates();
    void saveIndexState(std::string_view documentPath, std::string_view contentHash, std::int64_t llmVersion);

    // Inserts the relation (true), or raises the confidence of the existing one with the same ends,
    // type and source and replaces its note when one is given (false).
    bool upsertRelation(std::int64_t fromId, std::int64_t toId, KGRelationType type, KGRelationSource source,
                        double confidence, const std::optional<std::string>& note);
    // Every relation at either end of the keyword, highest confidence first.
    std::vector<KGKeywordRelation> relations(std::int64_t keywordId);
    // The canonical names of the keywords that still exist.
    std::map<std::int64_t, std::string> keywordNames(const std::vector<std::int64_t>& ids);

private:
    std::string timestamp() const;
    std::unique_ptr<SQLiteDatabaseQueue> openDatabase();
    std::unique_ptr<SQLiteDatabaseQueue> openAndMigrate();
    std::unique_ptr<SQLiteDatabaseQueue> replaceBrokenFile(const std::string& reason);
    // The layer as replaceLocalLayer last committed it, with its keywords' ids and the file's data
    // version then. Used and changed only inside the queue's accesses.
    struct WrittenLayer {
        KnowledgeGraphLocalLayer layer;
        KnowledgeGraphLocalLayerWriter::KeywordIds ids;
        std::int64_t dataVersion = 0;
    };
    bool holdsWrittenLayer(SQLiteConnection& connection) const;

    std::filesystem::path workspaceRoot_;
    const corvane::Clock& clock_;
    KnowledgeGraphDatabaseFolder folder_;                                     // held open while the database is
    std::optional<KnowledgeGraphDatabaseFolder::FileIdentity> fileIdentity_;  // set by openDatabase
    std::unique_ptr<SQLiteDatabaseQueue> dbQueue_;
    std::optional<WrittenLayer> writtenLayer_;
    KnowledgeGraphPassRecord passRecord_;
};

}  // namespace pimo
