/*
 * Describes the migration the store registers, as a list of statements: keywords with their
 * aliases, documents, weighted links between documents and keywords, typed relations between
 * keywords, per-document index state and saved layout positions, plus lookup indexes.
 */
#include "app/knowledge/KnowledgeGraphSchema.h"

namespace pimo {

// The document_keywords key lets one document hold a keyword once per source. keyword_relations
// has no such key, so repeated relations are kept out only by upsertRelation's lookup. A keyword's
// normalized_key is unique only through idx_keywords_normalized.
SQLiteMigration knowledgeGraphSchemaMigration() {
    // Rows that refer to a keyword or document carry ON DELETE CASCADE, so removing a keyword also
    // removes its aliases, links, relations and layout whenever SQLite enforces foreign keys.
    // index_state refers to nothing and can outlive its document row.
    return {"v1_knowledge_graph",
            {
                "CREATE TABLE keywords ("
                "id INTEGER PRIMARY KEY AUTOINCREMENT, "
                "canonical_name TEXT NOT NULL, "
                "normalized_key TEXT NOT NULL, "
                "kind TEXT NOT NULL DEFAULT 'term', "
                "definition TEXT, "
                "updated_at TEXT NOT NULL)",
                "CREATE TABLE keyword_aliases ("
                "keyword_id INTEGER NOT NULL REFERENCES keywords ON DELETE CASCADE, "
                "alias TEXT NOT NULL, "
                "PRIMARY KEY (keyword_id, alias))",
                "CREATE TABLE documents ("
                "relative_path TEXT PRIMARY KEY, "
                "title TEXT NOT NULL, "
                "content_hash TEXT NOT NULL, "
                "indexed_at TEXT NOT NULL)",
                "CREATE TABLE document_keywords ("
                "doc_path TEXT NOT NULL REFERENCES documents(relative_path) ON DELETE CASCADE, "
                "keyword_id INTEGER NOT NULL REFERENCES keywords ON DELETE CASCADE, "
                "source TEXT NOT NULL, "
                "weight DOUBLE NOT NULL DEFAULT 1, "
                "excerpt TEXT, "
                "PRIMARY KEY (doc_path, keyword_id, source))",
                "CREATE TABLE keyword_relations ("
                "id INTEGER PRIMARY KEY AUTOINCREMENT, "
                "from_id INTEGER NOT NULL REFERENCES keywords ON DELETE CASCADE, "
                "to_id INTEGER NOT NULL REFERENCES keywords ON DELETE CASCADE, "
                "relation_type TEXT NOT NULL, "
                "source TEXT NOT NULL, "
                "confidence DOUBLE NOT NULL DEFAULT 0.5, "
                "note TEXT)",
                "CREATE TABLE index_state ("
                "doc_path TEXT PRIMARY KEY, "
                "content_hash TEXT NOT NULL, "
                "llm_version INTEGER NOT NULL DEFAULT 0, "
                "indexed_at TEXT NOT NULL)",
                "CREATE TABLE keyword_layout ("
                "keyword_id INTEGER PRIMARY KEY REFERENCES keywords ON DELETE CASCADE, "
                "x DOUBLE NOT NULL, "
                "y DOUBLE NOT NULL, "
                "updated_at TEXT NOT NULL)",
                "CREATE UNIQUE INDEX idx_keywords_normalized ON keywords (normalized_key)",
                "CREATE INDEX idx_relations_from ON keyword_relations (from_id)",
                "CREATE INDEX idx_relations_to ON keyword_relations (to_id)",
                "CREATE INDEX idx_doc_keywords_keyword ON document_keywords (keyword_id)",
            }};
}

}  // namespace pimo
