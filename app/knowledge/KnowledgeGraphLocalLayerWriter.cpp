/*
 * Writes the structural layer into the SQLite tables documents, keywords, keyword_aliases,
 * document_keywords and keyword_relations, changing only rows that differ. write reads back the
 * stored rows and brings them to the wanted layer. writeOver instead compares against a layer and
 * ids written earlier, without reading the database. writeParts updates one document's row,
 * keyword and references at a time, changing the caller's written layer in step with the database.
 * Every path orders its work documents, then keywords, then links and relations, and returns or
 * uses a map from keyword key to row id.
 */
#include "app/knowledge/KnowledgeGraphLocalLayerWriter.h"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <unordered_map>
#include <unordered_set>
#include <variant>
#include <vector>

#include "app/knowledge/KGKeywordSource.h"
#include "app/knowledge/KGRelationSource.h"
#include "corvane/base/Text.h"

namespace pimo {

namespace {

using KeywordIds = KnowledgeGraphLocalLayerWriter::KeywordIds;

// The weight a directory link is written with; a stored link with any other weight is rewritten.
constexpr double kDirectoryLinkWeight = 3.0;
constexpr double kLocalConfidence = 1.0;

// Raw values bound as text parameters. Keywords are read here only when they have these kinds, and
// links and relations only when they have these sources.
const std::string kFolder(rawValue(KGKeywordKind::folder));
const std::string kDocument(rawValue(KGKeywordKind::document));
const std::string kDirectory(rawValue(KGKeywordSource::directory));
const std::string kLocal(rawValue(KGRelationSource::local));

// The values of one row read back, in the order of the query's columns.
using Row = std::vector<SQLiteValue>;

// A value that is not text, such as NULL or an integer, reads as an empty string.
std::string textAt(const Row& row, std::size_t index) {
    const auto* text = std::get_if<std::string>(&row.at(index));
    return text ? *text : std::string();
}

// Unlike textAt, this keeps NULL apart from an empty string, so a NULL definition or note compares
// as different from "".
std::optional<std::string> optionalTextAt(const Row& row, std::size_t index) {
    const auto* text = std::get_if<std::string>(&row.at(index));
    return text ? std::optional(*text) : std::nullopt;
}

// A value that is not an integer reads as 0.
std::int64_t integerAt(const Row& row, std::size_t index) {
    const auto* value = std::get_if<std::int64_t>(&row.at(index));
    return value ? *value : 0;
}

// An integer value is accepted as well, so a weight stored as 3 still equals 3.0; NULL or text
// gives nothing.
std::optional<double> realAt(const Row& row, std::size_t index) {
    if (const auto* value = std::get_if<double>(&row.at(index))) return *value;
    if (const auto* value = std::get_if<std::int64_t>(&row.at(index))) return static_cast<double>(*value);
    return std::nullopt;
}

// A repeated relative_path updates the existing row, so the call works both for new documents and
// for changed ones; indexed_at always takes now.
void upsertDocument(SQLiteConnection& connection, const KnowledgeGraphLocalLayer::Document& document,
                    const std::string& now) {
    connection.execute(
        "INSERT INTO documents (relative_path, title, content_hash, indexed_at)\nVALUES (?, ?, ?, ?)\n"
        "ON CONFLICT(relative_path) DO UPDATE SET\n    title = excluded.title,\n"
        "    content_hash = excluded.content_hash,\n    indexed_at = excluded.indexed_at",
        {document.relativePath, document.title, document.signature, now});
}

// The new row's id comes from lastInsertRowId, so nothing may run on the connection between the
// insert and that read.
std::int64_t insertKeyword(SQLiteConnection& connection, const KnowledgeGraphLocalLayer::Keyword& keyword,
                           const std::string& now) {
    connection.execute(
        "INSERT INTO keywords (canonical_name, normalized_key, kind, definition, updated_at)\nVALUES "
        "(?, ?, ?, ?, ?)",
        {keyword.name, keyword.key, std::string(rawValue(keyword.kind)), keyword.definition, now});
    return connection.lastInsertRowId();
}

// normalized_key is left alone: it is how a keyword row is matched to a layer key.
void updateKeyword(SQLiteConnection& connection, std::int64_t id, const KnowledgeGraphLocalLayer::Keyword& keyword,
                   const std::string& now) {
    connection.execute("UPDATE keywords SET canonical_name = ?, kind = ?, definition = ?, updated_at = ? WHERE id = ?",
                       {keyword.name, std::string(rawValue(keyword.kind)), keyword.definition, now, id});
}

// excerpt is written as NULL, which writeDirectoryLinks then expects of a directory link that is
// as wanted.
void insertDirectoryLink(SQLiteConnection& connection, const std::string& path, std::int64_t keywordId) {
    connection.execute(
        "INSERT INTO document_keywords (doc_path, keyword_id, source, weight, excerpt)\nVALUES (?, ?, ?, ?, ?)",
        {path, keywordId, kDirectory, kDirectoryLinkWeight, nullptr});
}

void insertRelation(SQLiteConnection& connection, std::int64_t from, std::int64_t to,
                    const KnowledgeGraphLocalLayer::Relation& relation) {
    connection.execute(
        "INSERT INTO keyword_relations (from_id, to_id, relation_type, source, confidence, note)\n"
        "VALUES (?, ?, ?, ?, ?, ?)",
        {from, to, std::string(rawValue(relation.type)), kLocal, kLocalConfidence, relation.note});
}

// Only local relations are deleted; relations from other sources between the same keywords stay.
void deleteRelation(SQLiteConnection& connection, std::int64_t from, std::int64_t to, KGRelationType type) {
    connection.execute(
        "DELETE FROM keyword_relations WHERE from_id = ? AND to_id = ? AND relation_type = ? AND source = ?",
        {from, to, std::string(rawValue(type)), kLocal});
}

// Touches only the note of the local relation; its confidence is left alone.
void renoteRelation(SQLiteConnection& connection, std::int64_t from, std::int64_t to, KGRelationType type,
                    const std::string& note) {
    connection.execute(
        "UPDATE keyword_relations SET note = ? WHERE from_id = ? AND to_id = ? AND relation_type = ? AND source = ?",
        {note, from, to, std::string(rawValue(type)), kLocal});
}

// Documents stored but not wanted are left in place. A wanted one is written only when it is
// missing, or when its title or content_hash differs, so indexed_at moves only for changed rows.
void writeDocuments(SQLiteConnection& connection, const KnowledgeGraphLocalLayer& wanted, const std::string& now) {
    std::unordered_map<std::string, std::pair<std::string, std::string>> stored;
    connection.forEachRow("SELECT relative_path, title, content_hash FROM documents", {}, [&](const Row& row) {
        stored.emplace(textAt(row, 0), std::pair(textAt(row, 1), textAt(row, 2)));
    });
    for (const auto& document : wanted.documents()) {
        const auto found = stored.find(document.relativePath);
        if (found != stored.end() && found->second == std::pair(document.title, document.signature)) continue;
        upsertDocument(connection, document, now);
    }
}

// A keyword row of kind folder or document as read back, with its aliases gathered from
// keyword_aliases.
struct StoredKeyword {
    std::int64_t id = 0;
    std::string name;
    std::string kind;
    std::optional<std::string> definition;
    std::unordered_set<std::string> aliases;
};

// The keywords are read first, so the alias query can attach each alias through byId. Pointers
// into an unordered_map stay valid as it grows, so byId can hold them.
std::unordered_map<std::string, StoredKeyword> storedKeywords(SQLiteConnection& connection) {
    std::unordered_map<std::string, StoredKeyword> stored;
    std::unordered_map<std::int64_t, StoredKeyword*> byId;
    connection.forEachRow(
        "SELECT id, normalized_key, canonical_name, kind, definition FROM keywords WHERE kind IN (?, ?)",
        {kFolder, kDocument}, [&](const Row& row) {
            // The row is keyed by normalized_key, which is the layer's key.
            auto& keyword = stored[textAt(row, 1)];
            keyword = {integerAt(row, 0), textAt(row, 2), textAt(row, 3), optionalTextAt(row, 4), {}};
            byId[keyword.id] = &keyword;
        });
    connection.forEachRow(
        "SELECT a.keyword_id, a.alias FROM keyword_aliases a JOIN keywords k ON k.id = a.keyword_id WHERE k.kind IN "
        "(?, ?)",
        {kFolder, kDocument}, [&](const Row& row) {
            if (const auto found = byId.find(integerAt(row, 0)); found != byId.end()) {
                found->second->aliases.insert(textAt(row, 1));
            }
        });
    return stored;
}

// Deletes stored aliases no longer wanted, then inserts wanted ones not stored; aliases in both
// sets are not touched. Example: stored {a, b} and wanted [b, c] delete a and insert c.
void writeAliases(SQLiteConnection& connection, std::int64_t id, const std::vector<std::string>& wanted,
                  const std::unordered_set<std::string>& stored) {
    const std::unordered_set<std::string> kept(wanted.begin(), wanted.end());
    for (const auto& alias : stored) {
        if (!kept.count(alias)) {
            connection.execute("DELETE FROM keyword_aliases WHERE keyword_id = ? AND alias = ?", {id, alias});
        }
    }
    for (const auto& alias : wanted) {
        if (!stored.count(alias)) {
            connection.execute("INSERT OR IGNORE INTO keyword_aliases (keyword_id, alias) VALUES (?, ?)", {id, alias});
        }
    }
}

void removeDirectoryLink(SQLiteConnection& connection, const std::string& path, std::int64_t keywordId) {
    connection.execute("DELETE FROM document_keywords WHERE doc_path = ? AND keyword_id = ? AND source = ?",
                       {path, keywordId, kDirectory});
}

// The keywords of the layer, kept, updated or inserted; those of the database that the layer does
// not hold are deleted, with everything the database cascades from them. Returns key → id.
KeywordIds writeKeywords(SQLiteConnection& connection, const KnowledgeGraphLocalLayer& wanted, const std::string& now) {
    // Stored folder and document keywords that the layer does not hold are deleted first, before
    // any new keyword is inserted.
    auto stored = storedKeywords(connection);
    for (const auto& [key, keyword] : stored) {
        if (!wanted.hasKeyword(key)) connection.execute("DELETE FROM keywords WHERE id = ?", {keyword.id});
    }
    KeywordIds ids;
    ids.reserve(wanted.keywords().size());
    for (const auto& keyword : wanted.keywords()) {
        const std::string kind(rawValue(keyword.kind));
        const auto found = stored.find(keyword.key);
        // A new keyword has no stored aliases, so all of its aliases are inserted.
        if (found == stored.end()) {
            const auto id = insertKeyword(connection, keyword, now);
            ids.emplace(keyword.key, id);
            writeAliases(connection, id, keyword.aliases, {});
            continue;
        }
        const StoredKeyword& old = found->second;
        ids.emplace(keyword.key, old.id);
        // A stored NULL definition differs from any wanted string, even an empty one, so it forces
        // an update.
        if (old.name != keyword.name || old.kind != kind || old.definition != keyword.definition) {
            updateKeyword(connection, old.id, keyword, now);
        }
        writeAliases(connection, old.id, keyword.aliases, old.aliases);
    }
    return ids;
}

// Reconciles directory links as pairs of document path and keyword id. A stored link with another
// weight or a non-null excerpt is removed outright, and inserted again below if still wanted.
void writeDirectoryLinks(SQLiteConnection& connection, const KnowledgeGraphLocalLayer& wanted, const KeywordIds& ids) {
    using Link = std::pair<std::string, std::int64_t>;
    const auto linkKey = [](const Link& link) { return link.first + '\n' + std::to_string(link.second); };
    std::unordered_map<std::string, Link> stored;
    std::vector<Link> unlike;
    connection.forEachRow("SELECT doc_path, keyword_id, weight, excerpt FROM document_keywords WHERE source = ?",
                          {kDirectory}, [&](const Row& row) {
                              // Built as a pair of path and id, because the layer's keyword keys
                              // are only turned into ids through the map returned by
                              // writeKeywords.
                              Link link(textAt(row, 0), integerAt(row, 1));
                              const bool asWanted = realAt(row, 2) == kDirectoryLinkWeight &&
                                                    std::holds_alternative<std::nullptr_t>(row.at(3));
                              if (asWanted)
                                  stored.emplace(linkKey(link), std::move(link));
                              else
                                  unlike.push_back(std::move(link));
                          });
    // Written anew below when still wanted.
    for (const auto& link : unlike) removeDirectoryLink(connection, link.first, link.second);
    for (const auto& wantedLink : wanted.directoryLinks()) {
        // ids.at throws for a link whose keyword the layer does not hold, so every wanted link
        // must name one of the layer's keywords.
        const Link link(wantedLink.documentPath, ids.at(wantedLink.keywordKey));
        // Erasing marks the stored link as matched; whatever is left in stored after the loop is
        // no longer wanted.
        if (stored.erase(linkKey(link))) continue;
        insertDirectoryLink(connection, link.first, link.second);
    }
    // Stored links that no wanted link matched, as the erase above left them.
    for (const auto& [key, link] : stored) removeDirectoryLink(connection, link.first, link.second);
}

struct StoredRelation {
    std::int64_t id = 0;
    std::optional<double> confidence;
    std::optional<std::string> note;
};

// Reconciles local relations by their ends and type: inserts missing ones, updates changed ones,
// and deletes those not wanted, along with repeats of any one ends and type.
void writeRelations(SQLiteConnection& connection, const KnowledgeGraphLocalLayer& wanted, const KeywordIds& ids) {
    const auto endsKey = [](std::int64_t from, std::int64_t to, const std::string& type) {
        return std::to_string(from) + '\n' + std::to_string(to) + '\n' + type;
    };
    std::unordered_map<std::string, StoredRelation> stored;
    std::vector<std::int64_t> repeated;
    connection.forEachRow(
        "SELECT id, from_id, to_id, relation_type, confidence, note FROM keyword_relations WHERE source = ?", {kLocal},
        [&](const Row& row) {
            // Confidence and note are kept, so a wanted relation can be compared against them
            // without reading the row again.
            StoredRelation relation{integerAt(row, 0), realAt(row, 4), optionalTextAt(row, 5)};
            // Only one relation per ends, type and source: a second one goes.
            if (!stored.emplace(endsKey(integerAt(row, 1), integerAt(row, 2), textAt(row, 3)), relation).second) {
                repeated.push_back(relation.id);
            }
        });
    for (const auto id : repeated) connection.execute("DELETE FROM keyword_relations WHERE id = ?", {id});
    for (const auto& relation : wanted.relations()) {
        const std::string type(rawValue(relation.type));
        const std::int64_t from = ids.at(relation.fromKey);
        const std::int64_t to = ids.at(relation.toKey);
        const auto found = stored.find(endsKey(from, to, type));
        if (found == stored.end()) {
            insertRelation(connection, from, to, relation);
            continue;
        }
        // Copied before the erase, which would otherwise leave found pointing at nothing.
        const StoredRelation old = found->second;
        stored.erase(found);
        // A NULL confidence or note counts as different, so such a row gets confidence 1 and the
        // wanted note.
        if (old.confidence != kLocalConfidence || old.note != relation.note) {
            connection.execute("UPDATE keyword_relations SET confidence = ?, note = ? WHERE id = ?",
                               {kLocalConfidence, relation.note, old.id});
        }
    }
    // Relations that no wanted relation matched, as the erase above left them.
    for (const auto& [ends, relation] : stored) {
        connection.execute("DELETE FROM keyword_relations WHERE id = ?", {relation.id});
    }
}

using DocumentPart = KnowledgeGraphLocalLayerWriter::DocumentPart;

// Skips the write when the written layer already holds this path with the same title and
// signature, and records the new row in written otherwise.
void writeDocumentRow(SQLiteConnection& connection, KnowledgeGraphLocalLayer& written, const DocumentPart& part,
                      const std::string& now) {
    const auto* document = written.document(part.relativePath);
    if (document && document->title == part.title && document->signature == part.signature) return;
    upsertDocument(connection, {part.relativePath, part.title, part.signature}, now);
    written.addDocument(part.relativePath, part.title, part.signature);
}

// The document's keyword as a layer that added it once, under the document's title, holds it.
void writeDocumentKeyword(SQLiteConnection& connection, KnowledgeGraphLocalLayer& written, std::int64_t id,
                          const DocumentPart& part, const std::string& now) {
    // The written layer must hold the part's key; the dereference assumes it.
    const auto& keyword = *written.keyword(part.key);
    std::vector<std::string> aliases;
    // The trimmed title is the only alias, as addKeyword would leave after one add; an
    // all-whitespace title leaves no alias.
    if (auto alias = corvane::text::trimWhitespaceAndNewlines(part.title); !alias.empty()) {
        aliases.push_back(std::move(alias));
    }
    // Only the name changes here; kind and definition go out as the written layer holds them.
    if (keyword.name != part.title) {
        KnowledgeGraphLocalLayer::Keyword renamed = keyword;
        renamed.name = part.title;
        updateKeyword(connection, id, renamed, now);
    }
    // The vector comparison is ordered, but writeAliases compares sets, so a reordering alone
    // changes no rows.
    if (keyword.aliases != aliases) {
        writeAliases(connection, id, aliases,
                     std::unordered_set<std::string>(keyword.aliases.begin(), keyword.aliases.end()));
    }
    // Brings the written layer in line with what was just written, so later parts and later
    // writeOver calls compare against the truth.
    written.renameKeyword(part.key, part.title, std::move(aliases));
}

// Each former reference that is no longer among the references is deleted, but only when the
// written layer holds it. Each current reference is then inserted, or re-noted when its note
// changed, and recorded in written.
void writeReferences(SQLiteConnection& connection, KnowledgeGraphLocalLayer& written, const KeywordIds& ids,
                     const DocumentPart& part) {
    const std::int64_t id = ids.at(part.key);
    for (const auto& former : part.formerReferences) {
        const bool kept = std::any_of(part.references.begin(), part.references.end(),
                                      [&](const auto& reference) { return reference.first == former; });
        if (kept || !written.relation(part.key, former, KGRelationType::references)) continue;
        // Every key named in references or formerReferences must be in ids, since ids.at throws
        // for an unknown key.
        deleteRelation(connection, id, ids.at(former), KGRelationType::references);
        written.removeRelation(part.key, former, KGRelationType::references);
    }
    for (const auto& [destination, note] : part.references) {
        const auto* old = written.relation(part.key, destination, KGRelationType::references);
        if (!old) {
            insertRelation(connection, id, ids.at(destination),
                           {part.key, destination, KGRelationType::references, note});
        } else if (old->note != note) {
            renoteRelation(connection, id, ids.at(destination), KGRelationType::references, note);
        }
        // relate also records the note for an unchanged reference, leaving the written layer as it
        // was.
        written.relate(part.key, destination, KGRelationType::references, note);
    }
}

// The changes from `written` to `wanted`, in the order `write` makes them.
class LayerChanges {
public:
    LayerChanges(SQLiteConnection& connection, const KnowledgeGraphLocalLayer& written, const KeywordIds& writtenIds,
                 const KnowledgeGraphLocalLayer& wanted, const std::string& now)
        : connection_(connection), written_(written), writtenIds_(writtenIds), wanted_(wanted), now_(now) {}

    // Documents of the written layer that are no longer wanted are left in the database, as write
    // leaves them too.
    KeywordIds write() {
        for (const auto& document : wanted_.documents()) {
            const auto* old = written_.document(document.relativePath);
            if (!old || old->title != document.title || old->signature != document.signature) {
                upsertDocument(connection_, document, now_);
            }
        }
        KeywordIds ids = writeKeywords();
        writeDirectoryLinks(ids);
        writeRelations(ids);
        return ids;
    }

private:
    // Keywords that go are deleted by the ids they were written with; the new ids are taken only
    // for wanted keywords.
    KeywordIds writeKeywords() {
        for (const auto& keyword : written_.keywords()) {
            if (!wanted_.hasKeyword(keyword.key)) {
                connection_.execute("DELETE FROM keywords WHERE id = ?", {writtenIds_.at(keyword.key)});
            }
        }
        KeywordIds ids;
        ids.reserve(wanted_.keywords().size());
        for (const auto& keyword : wanted_.keywords()) {
            const auto* old = written_.keyword(keyword.key);
            // An old keyword keeps its written id; a new one gets the id of its fresh row.
            const std::int64_t id = old ? writtenIds_.at(keyword.key) : insertKeyword(connection_, keyword, now_);
            ids.emplace(keyword.key, id);
            if (old &&
                (old->name != keyword.name || old->kind != keyword.kind || old->definition != keyword.definition)) {
                updateKeyword(connection_, id, keyword, now_);
            }
            // A new keyword writes all of its aliases; an old one is compared against its written
            // aliases.
            if (!old || old->aliases != keyword.aliases) {
                writeAliases(connection_, id, keyword.aliases,
                             old ? std::unordered_set<std::string>(old->aliases.begin(), old->aliases.end())
                                 : std::unordered_set<std::string>());
            }
        }
        return ids;
    }

    // Links and relations of a keyword that went were deleted with it.
    void writeDirectoryLinks(const KeywordIds& ids) {
        for (const auto& link : written_.directoryLinks()) {
            // Links of a keyword that is no longer wanted are skipped, as they went with the
            // keyword deleted above.
            if (!wanted_.hasDirectoryLink(link.documentPath, link.keywordKey) && wanted_.hasKeyword(link.keywordKey)) {
                removeDirectoryLink(connection_, link.documentPath, writtenIds_.at(link.keywordKey));
            }
        }
        for (const auto& link : wanted_.directoryLinks()) {
            // A link the written layer holds is taken to be in the database already, as written.
            if (!written_.hasDirectoryLink(link.documentPath, link.keywordKey)) {
                insertDirectoryLink(connection_, link.documentPath, ids.at(link.keywordKey));
            }
        }
    }

    void writeRelations(const KeywordIds& ids) {
        for (const auto& relation : written_.relations()) {
            // Relations still wanted are handled below; relations with an end keyword that went
            // were deleted with it.
            if (wanted_.relation(relation.fromKey, relation.toKey, relation.type) ||
                !wanted_.hasKeyword(relation.fromKey) || !wanted_.hasKeyword(relation.toKey)) {
                continue;
            }
            deleteRelation(connection_, writtenIds_.at(relation.fromKey), writtenIds_.at(relation.toKey),
                           relation.type);
        }
        for (const auto& relation : wanted_.relations()) {
            const std::int64_t from = ids.at(relation.fromKey);
            const std::int64_t to = ids.at(relation.toKey);
            // The written relation tells whether a row exists and which note it has, so no query
            // is needed.
            const auto* old = written_.relation(relation.fromKey, relation.toKey, relation.type);
            if (!old) {
                insertRelation(connection_, from, to, relation);
            } else if (old->note != relation.note) {
                renoteRelation(connection_, from, to, relation.type, relation.note);
            }
        }
    }

    SQLiteConnection& connection_;
    const KnowledgeGraphLocalLayer& written_;
    const KeywordIds& writtenIds_;
    const KnowledgeGraphLocalLayer& wanted_;
    const std::string& now_;
};

}  // namespace

KeywordIds KnowledgeGraphLocalLayerWriter::write(SQLiteConnection& connection, const KnowledgeGraphLocalLayer& wanted,
                                                 const std::string& timestamp) {
    // Documents first: the directory links refer to them. Keywords before links and relations:
    // deleting a keyword takes its links and relations along.
    writeDocuments(connection, wanted, timestamp);
    // Ids are taken from the database, so a keyword kept across passes keeps its id.
    KeywordIds ids = writeKeywords(connection, wanted, timestamp);
    writeDirectoryLinks(connection, wanted, ids);
    writeRelations(connection, wanted, ids);
    return ids;
}

// written and ids must describe what the database holds, and ids must cover each part's key and
// every reference key; parts are applied one after another in the order given.
void KnowledgeGraphLocalLayerWriter::writeParts(SQLiteConnection& connection, KnowledgeGraphLocalLayer& written,
                                                const KeywordIds& ids, const std::vector<DocumentPart>& parts,
                                                const std::string& timestamp) {
    for (const auto& part : parts) {
        writeDocumentRow(connection, written, part, timestamp);
        writeDocumentKeyword(connection, written, ids.at(part.key), part, timestamp);
        writeReferences(connection, written, ids, part);
    }
}

// written and writtenIds must describe exactly what the database holds, or rows would be deleted
// or updated by ids that no longer match.
KeywordIds KnowledgeGraphLocalLayerWriter::writeOver(SQLiteConnection& connection,
                                                     const KnowledgeGraphLocalLayer& written,
                                                     const KeywordIds& writtenIds,
                                                     const KnowledgeGraphLocalLayer& wanted,
                                                     const std::string& timestamp) {
    return LayerChanges(connection, written, writtenIds, wanted, timestamp).write();
}

}  // namespace pimo
