/*
 * Writes the knowledge graph's log lines: each is built as one string and sent at info or error
 * level through a fresh logger made for that call.
 */
#include "app/knowledge/KnowledgeGraphLog.h"

#include <string>

namespace pimo::knowledge_graph_log {

// Returns a new logger value on every call; every line shares the one subsystem and the
// "knowledge-graph" category.
corvane::Logger logger() { return corvane::Logger("com.kestrow.pimo", "knowledge-graph"); }

void localIndexSkipped(int minimumIntervalSeconds) {
    logger().info("[KG] 本地索引跳过：距上次完成不足 " + std::to_string(minimumIntervalSeconds) + "s");
}

// The checks run in order, so a disabled LLM wins over any pending count: a summary with
// llmDisabled and pending 3 still ends with the disabled text. Only pending 0 with the LLM on
// reads as fully enriched.
std::string enrichmentSuffix(const KnowledgeGraphLocalIndexSummary& summary) {
    if (summary.llmDisabled) return "LLM 已禁用";
    if (summary.pending != 0) return "LLM 待增强 " + std::to_string(summary.pending) + " 篇";
    return "LLM 已全部增强";
}

void localIndexFinished(const KnowledgeGraphLocalIndexSummary& summary) {
    logger().info("[KG] 本地索引完成 docs=" + std::to_string(summary.documents) +
                  " keywords=" + std::to_string(summary.keywords) + " relations=" + std::to_string(summary.relations) +
                  " dbDocs=" + std::to_string(summary.databaseDocuments) + " " + enrichmentSuffix(summary));
}

void localIndexCancelled() { logger().info("[KG] 本地索引已取消"); }

void localIndexFailed(std::string_view errorDescription) {
    logger().error("[KG] 本地索引失败: " + std::string(errorDescription));
}

void subgraphEmpty(int keywordsInDatabase, std::string_view reason) {
    logger().error("[KG] 子图为空 keywordsInDB=" + std::to_string(keywordsInDatabase) +
                   " reason=" + std::string(reason));
}

void databaseSetAside(std::string_view keptName, std::string_view reason) {
    logger().error("[KG] 知识图谱数据库无法使用（" + std::string(reason) + "），已另存为 " + std::string(keptName) +
                   " 并新建数据库，下次索引时重建");
}

}  // namespace pimo::knowledge_graph_log
