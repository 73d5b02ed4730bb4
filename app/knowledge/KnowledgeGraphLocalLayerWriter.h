#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "app/knowledge/KnowledgeGraphLocalLayer.h"
#include "app/knowledge/sqlite/SQLiteConnection.h"

namespace pimo {

// Brings the local layer of a database to a wanted one by writing only what differs: rows that are
// already as wanted are left alone (their ids and time stamps with them), the others are updated,
// added or removed. The database then holds the rows a pass that cleared the layer and wrote it
// again would leave, time stamps and ids aside. Documents that left the workspace keep their
// `documents` rows, as they do after such a pass.
class KnowledgeGraphLocalLayerWriter {
public:
    // Keyword key → row id, for every keyword of a layer.
    using KeywordIds = std::unordered_map<std::string, std::int64_t>;

    // Reads the local layer back from the database and writes what differs. Runs inside the
    // caller's transaction; `timestamp` stamps the rows it writes. Returns the ids of the wanted
    // layer's keywords. Throws SQLiteError.
    static KeywordIds write(SQLiteConnection& connection, const KnowledgeGraphLocalLayer& wanted,
                            const std::string& timestamp);

    // The same, for a database whose local layer is known to be `written` with the keyword ids
    // `writtenIds` (nothing else has written it since): the difference is taken in memory, and
    // nothing is read back.
    // What one document makes of the layer itself: its row, its keyword (named by its title), and
    // the references from its keyword, each to a keyword key with the link's text.
    struct DocumentPart {
        std::string relativePath;
        std::string key;
        std::string title;
        std::string signature;
        std::vector<std::pair<std::string, std::string>> references;
        // The keys its references led to before.
        std::vector<std::string> formerReferences;
    };

    // Brings the parts of these documents up to date, in the database whose local layer is
    // `written` (with the keyword ids `ids`) and in `written` alike, when nothing else changed:
    // each document's row and keyword are there, and no other document shares its keyword.
    static void writeParts(SQLiteConnection& connection, KnowledgeGraphLocalLayer& written, const KeywordIds& ids,
                           const std::vector<DocumentPart>& parts, const std::string& timestamp);

    static KeywordIds writeOver(SQLiteConnection& connection, const KnowledgeGraphLocalLayer& written,
                                const KeywordIds& writtenIds, const KnowledgeGraphLocalLayer& wanted,
                                const std::string& timestamp);
};

}  // namespace pimo
