#pragma once

#include "app/knowledge/sqlite/SQLiteMigrator.h"

namespace pimo {

// The migration "v1_knowledge_graph": the seven tables of the graph and their four indexes.
SQLiteMigration knowledgeGraphSchemaMigration();

}  // namespace pimo
