/*
 * Answers a tool caller's questions about the workspace's knowledge graph. execute reads the limit
 * and one of three text arguments, opens or reuses the store, and refuses while the store awaits
 * its rebuild. It then hands off to keywordAnswer, documentsAnswer or relationsAnswer, each of
 * which formats a plain-text list. The tool keeps its own store under a mutex and replaces it once
 * its database file is no longer the workspace's. Callers keep the shared reference they were
 * given.
 */
#include "app/knowledge/KnowledgeGraphTool.h"

#include <nlohmann/json.hpp>

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "app/knowledge/KnowledgeGraphFolderError.h"
#include "corvane/base/Text.h"
#include "corvane/skills/ToolArguments.h"

namespace pimo {

namespace {

// Used when "limit" is missing, is not an integer (5.0 included), or the arguments are not an
// object.
constexpr std::int64_t kDefaultLimit = 10;

// The return after the switch covers a value outside the listed enumerators and gives it the term
// label.
std::string_view kindLabel(KGKeywordKind kind) {
    switch (kind) {
        case KGKeywordKind::folder: return "目录";
        case KGKeywordKind::document: return "文档";
        case KGKeywordKind::concept_: return "概念";
        case KGKeywordKind::domain: return "领域";
        case KGKeywordKind::term: return "术语";
    }
    return "术语";
}

// As with kindLabel, a value outside the enumerators falls back to the label of related.
std::string_view relationLabel(KGRelationType type) {
    switch (type) {
        case KGRelationType::isA: return "是一种";
        case KGRelationType::partOf: return "位于";
        case KGRelationType::requires_: return "需要先理解";
        case KGRelationType::causes: return "导致";
        case KGRelationType::contradicts: return "矛盾";
        case KGRelationType::related: return "相关";
        case KGRelationType::coOccurs: return "共现";
        case KGRelationType::references: return "引用";
    }
    return "相关";
}

// A string argument with at least one character (white space counts).
std::optional<std::string> textArgument(const nlohmann::json& arguments, std::string_view key) {
    // An empty string is treated as not given, so execute moves on to the next argument in its
    // order.
    auto text = corvane::tool_arguments::text(arguments, key);
    if (text && text->empty()) return std::nullopt;
    return text;
}

// Unsigned values are clamped: 2^64-1 becomes INT64_MAX. Negative integers pass through unchanged,
// and the store and relationsAnswer read them as no limit.
std::int64_t limitArgument(const nlohmann::json& arguments) {
    if (!arguments.is_object()) return kDefaultLimit;
    const auto found = arguments.find("limit");
    if (found == arguments.end() || !found->is_number_integer()) return kDefaultLimit;
    return found->is_number_unsigned()
               ? static_cast<std::int64_t>(std::min<std::uint64_t>(found->get<std::uint64_t>(), INT64_MAX))
               : found->get<std::int64_t>();
}

// A name from the workspace (a file's, a folder's, or a title taken from one) as one line of valid
// text, so that an odd file name can neither split a list entry nor reach the model as invalid UTF-8.
std::string shown(std::string_view name) { return corvane::text::displayableName(name); }

// Prefixes the exception's message, so the caller sees what the store reported.
corvane::ToolResult queryFailure(const std::exception& error) {
    return corvane::ToolResult::failure(std::string("查询失败：") + error.what());
}

}  // namespace

// The factory captures `clock` by reference, so the clock must outlive every tool built from this
// registration.
PimoToolRegistration KnowledgeGraphTool::registration(const corvane::Clock& clock) {
    return {kName, ToolRun::none, [&clock](const PimoMacToolAssemblyContext& context) {
                return std::make_shared<KnowledgeGraphTool>(context.workspaceRoot, clock);
            }};
}

KnowledgeGraphTool::KnowledgeGraphTool(std::filesystem::path workspaceRoot, const corvane::Clock& clock)
    : workspaceRoot_(std::move(workspaceRoot)), clock_(clock) {}

// The cached store is reused only while its database is still the workspace's file. Resetting it
// first drops the stale store even when the new one fails to open, so the next call tries again.
std::shared_ptr<KnowledgeGraphStore> KnowledgeGraphTool::openStore() {
    std::lock_guard guard(mutex_);
    if (store_ && store_->opensTheWorkspaceFile()) return store_;
    store_.reset();
    store_ = std::make_shared<KnowledgeGraphStore>(workspaceRoot_, clock_);
    return store_;
}

// All four properties are optional; execute decides which one is answered.
corvane::JSONSchemaObject KnowledgeGraphTool::parameters() const {
    using corvane::tool_arguments::stringProperty;
    corvane::JSONSchemaObject schema;
    schema.type = "object";
    schema.properties = corvane::JSONSchemaProperties{
        {"keyword", stringProperty("Search keyword by name or alias")},
        {"related_to", stringProperty("Keyword name to find neighbors / relations for")},
        {"documents_for_keyword", stringProperty("Return document paths mentioning this keyword")},
        {"limit", corvane::JSONSchemaProperty{"integer", "Max results; default 10"}},
    };
    return schema;
}

corvane::ToolResult KnowledgeGraphTool::execute(const nlohmann::json& arguments, std::stop_token) {
    // The limit is read before anything is opened, because every answer takes it.
    const std::int64_t limit = limitArgument(arguments);
    std::shared_ptr<KnowledgeGraphStore> store;
    try {
        store = openStore();
        // A database made anew in place of a broken one is empty until an index run fills it, so
        // the caller is told it is rebuilding rather than given empty results.
        if (store->isAwaitingRebuild()) return corvane::ToolResult::failure(kRebuilding);
    } catch (const KnowledgeGraphFolderError& error) {
        // A refused link keeps its own message. Every other open failure is reported as the
        // workspace not being ready.
        if (error.isLinkRefused()) return corvane::ToolResult::failure(error.what());
        return corvane::ToolResult::failure("知识图谱尚未就绪（无工作区）。");
    } catch (const std::exception&) {
        return corvane::ToolResult::failure("知识图谱尚未就绪（无工作区）。");
    }
    // Precedence is documents_for_keyword, then related_to, then keyword. Only the first one given
    // is answered.
    if (auto keyword = textArgument(arguments, "documents_for_keyword"))
        return documentsAnswer(*store, *keyword, limit);
    if (auto keyword = textArgument(arguments, "related_to")) return relationsAnswer(*store, *keyword, limit);
    if (auto keyword = textArgument(arguments, "keyword")) return keywordAnswer(*store, *keyword, limit);
    return corvane::ToolResult::failure("请提供 keyword、related_to 或 documents_for_keyword 参数。");
}

// Each entry shows the shown name, the kind label and the keyword's document count.
corvane::ToolResult KnowledgeGraphTool::keywordAnswer(KnowledgeGraphStore& store, const std::string& keyword,
                                                      std::int64_t limit) {
    const auto records = store.searchKeywords(keyword, limit);
    if (records.empty()) return corvane::ToolResult::success("未找到匹配关键词：" + keyword);
    std::string text = "匹配关键词：";
    for (const auto& record : records) {
        text += "\n- " + shown(record.canonicalName) + "（" + std::string(kindLabel(record.kind)) + "，" +
                std::to_string(record.documentCount) + " 篇文档）";
    }
    return corvane::ToolResult::success(std::move(text));
}

corvane::ToolResult KnowledgeGraphTool::documentsAnswer(KnowledgeGraphStore& store, const std::string& keyword,
                                                        std::int64_t limit) {
    try {
        // Only the top match is used (the store lists the most linked first), and its documents
        // are listed up to `limit`.
        const auto records = store.searchKeywords(keyword, 1);
        if (records.empty()) return corvane::ToolResult::success("未找到关键词：" + keyword);
        const auto& found = records.front();
        const auto documents = store.documentsForKeyword(found.id, limit);
        if (documents.empty())
            return corvane::ToolResult::success("「" + shown(found.canonicalName) + "」暂无关联文档。");
        std::string text = "「" + shown(found.canonicalName) + "」关联文档：";
        for (const auto& document : documents) {
            // Title and path both pass through shown, so neither can break the one-line entry.
            text += "\n- " + shown(document.title) + " → `" + shown(document.relativePath) + "`";
        }
        return corvane::ToolResult::success(std::move(text));
    } catch (const std::exception& error) {
        return queryFailure(error);
    }
}

corvane::ToolResult KnowledgeGraphTool::relationsAnswer(KnowledgeGraphStore& store, const std::string& keyword,
                                                        std::int64_t limit) {
    try {
        const auto records = store.searchKeywords(keyword, 1);
        if (records.empty()) return corvane::ToolResult::success("未找到关键词：" + keyword);
        const auto& found = records.front();
        const auto relations = store.relations(found.id);
        if (relations.empty())
            return corvane::ToolResult::success("「" + shown(found.canonicalName) + "」暂无逻辑关系。");
        // Both ends of each relation are collected, the found keyword's own id included.
        // keywordNames returns names only for keywords that still exist.
        std::vector<std::int64_t> ids;
        for (const auto& relation : relations) {
            ids.push_back(relation.fromId);
            ids.push_back(relation.toId);
        }
        const auto names = store.keywordNames(ids);
        // A negative limit means no limit, as it does for the queries.
        const std::size_t count =
            limit < 0 ? relations.size() : std::min(relations.size(), static_cast<std::size_t>(limit));
        std::string text;
        for (std::size_t i = 0; i < count; ++i) {
            const auto& relation = relations[i];
            // A relation counts as outgoing when the found keyword is its from end. The other end
            // is then toId and the arrow is →. A relation from the keyword to itself also takes
            // this branch.
            const bool outgoing = relation.fromId == found.id;
            const auto other = names.find(outgoing ? relation.toId : relation.fromId);
            // A newline goes only between entries, so the text has no leading or trailing newline.
            if (i > 0) text += "\n";
            // A name missing from `names` (its keyword no longer exists) is shown as "?".
            text += "- " + shown(found.canonicalName) + (outgoing ? " → " : " ← ") +
                    (other == names.end() ? std::string("?") : shown(other->second)) + " [" +
                    std::string(relationLabel(relation.relationType)) + "]";
        }
        return corvane::ToolResult::success(std::move(text));
    } catch (const std::exception& error) {
        return queryFailure(error);
    }
}

}  // namespace pimo
