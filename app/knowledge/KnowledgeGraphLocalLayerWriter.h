#pragma once

#include <string>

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
    // Runs inside the caller's transaction; `timestamp` stamps the rows it writes. Throws SQLiteError.
    static void write(SQLiteConnection& connection, const KnowledgeGraphLocalLayer& wanted,
                      const std::string& timestamp);
};

}  // namespace pimo
