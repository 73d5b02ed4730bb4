#pragma once

#include <string_view>

#include "corvane/base/Logger.h"

namespace pimo {

// What one completed local index run reports in its closing log line.
struct KnowledgeGraphLocalIndexSummary {
    int documents = 0;
    int keywords = 0;
    int relations = 0;
    int databaseDocuments = 0;
    int pending = 0;
    bool llmDisabled = false;
};

// The log lines of the knowledge graph (subsystem "com.kestrow.pimo", category "knowledge-graph").
// Every argument is logged in the clear: counts, reasons and error descriptions carry no secrets.
namespace knowledge_graph_log {

corvane::Logger logger();

void localIndexSkipped(int minimumIntervalSeconds);
void localIndexFinished(const KnowledgeGraphLocalIndexSummary& summary);
void localIndexCancelled();
void localIndexFailed(std::string_view errorDescription);
void subgraphEmpty(int keywordsInDatabase, std::string_view reason);
// A broken database file was renamed to `keptName` and a new one made in its place.
void databaseSetAside(std::string_view keptName, std::string_view reason);

// The closing words of the finished line: whether the LLM is off, or how many documents still wait
// for enrichment.
std::string enrichmentSuffix(const KnowledgeGraphLocalIndexSummary& summary);

}  // namespace knowledge_graph_log

}  // namespace pimo
