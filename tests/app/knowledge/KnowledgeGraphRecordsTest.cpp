/*
 * Checks the knowledge graph's small record types on their own: how
 * LLMDocumentConceptPayload::fromFrontMatter reads the kg_summary, kg_domain and kg_concepts
 * front-matter keys, and that each enumeration converts to and from its stored raw text. It also
 * checks which keys the progress notification carries, and the exact text and level of each
 * knowledge_graph_log line. The payload cases form one table run as a parameterized suite, with
 * one test per row named after it. The log tests read records through a LogCapture member,
 * filtered to the knowledge-graph category.
 */
#include <gtest/gtest.h>

#include <any>
#include <memory>
#include <set>

#include "app/knowledge/KGKeywordKind.h"
#include "app/knowledge/KGKeywordSource.h"
#include "app/knowledge/KGRelationSource.h"
#include "app/knowledge/KGRelationType.h"
#include "app/knowledge/KnowledgeGraphEnrichmentProgress.h"
#include "app/knowledge/KnowledgeGraphLog.h"
#include "app/knowledge/LLMDocumentConceptPayload.h"
#include "app/workspace/FrontMatter.h"
#include "tests/support/base/LogCapture.h"

using namespace pimo;
using Strings = std::vector<std::string>;

namespace {

// One table row. name labels the test, fields are the front matter given, and expected is the
// payload, or nullopt when none should be made.
struct PayloadRow {
    const char* name;
    FrontMatterFields fields;
    std::optional<LLMDocumentConceptPayload> expected;
};

// gtest prints a failing parameter with this, showing the row's name instead of the struct's raw
// bytes.
void PrintTo(const PayloadRow& row, std::ostream* out) { *out << row.name; }

// Builds an expected payload; the fourth member is left default in every row.
LLMDocumentConceptPayload payload(std::optional<std::string> summary, Strings domains, Strings concepts) {
    return {std::move(summary), std::move(domains), std::move(concepts), {}};
}

// In these rows a payload comes back only when at least one domain or concept is left; a summary
// alone, a domain given as a list, blank text or empty brackets give nullopt. Text in brackets is
// split on commas, each item is trimmed and unquoted, and the empty item after a trailing comma is
// dropped. A list value is kept as is, blanks and padding included.
const PayloadRow kPayloadRows[] = {
    {"BracketedTextIsSplitTrimmedAndUnquoted",
     {{"kg_concepts", std::string("[ 'alpha', \"beta\", gamma, ]")}},
     payload(std::nullopt, {}, {"alpha", "beta", "gamma"})},
    {"EmptyBracketsWithSummaryGiveNothing",
     {{"kg_concepts", std::string("[]")}, {"kg_summary", std::string("A summary")}},
     std::nullopt},
    {"ListIsKeptVerbatim",
     {{"kg_concepts", Strings{" padded ", "", "x"}}},
     payload(std::nullopt, {}, {" padded ", "", "x"})},
    {"DomainGivenAsListIsIgnored",
     {{"kg_domain", Strings{"AI"}}, {"kg_concepts", std::string("RAG")}},
     payload(std::nullopt, {}, {"RAG"})},
    {"OnlyDomainGivenAsListGivesNothing", {{"kg_domain", Strings{"AI"}}}, std::nullopt},
    {"PlainTextIsOneTrimmedConcept",
     {{"kg_concepts", std::string("  Graph Theory  ")}, {"kg_domain", std::string(" 数学 ")}},
     payload(std::nullopt, {"数学"}, {"Graph Theory"})},
    {"BlankSummaryIsNone",
     {{"kg_summary", std::string("   ")}, {"kg_domain", std::string("AI")}},
     payload(std::nullopt, {"AI"}, {})},
    {"SummaryIsTrimmed",
     {{"kg_summary", std::string(" 检索增强 \n")}, {"kg_concepts", std::string("RAG")}},
     payload("检索增强", {}, {"RAG"})},
    {"SummaryGivenAsListIsNone",
     {{"kg_summary", Strings{"a"}}, {"kg_concepts", std::string("RAG")}},
     payload(std::nullopt, {}, {"RAG"})},
    {"BlankConceptTextGivesNothing", {{"kg_concepts", std::string("  ")}}, std::nullopt},
    {"NoKeysGiveNothing", {{"title", std::string("A")}}, std::nullopt},
};

class ConceptPayloadTest : public ::testing::TestWithParam<PayloadRow> {};

TEST_P(ConceptPayloadTest, ReadsTheFrontMatterKeys) {
    EXPECT_EQ(LLMDocumentConceptPayload::fromFrontMatter(GetParam().fields), GetParam().expected);
}

// Each row's name becomes its test's name, so names must stay valid gtest identifiers.
INSTANTIATE_TEST_SUITE_P(KnowledgeGraphRecordsTest, ConceptPayloadTest, ::testing::ValuesIn(kPayloadRows),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(KnowledgeGraphRecordsTest, ParsedFrontMatterKeepsAQuotedBracketListAsOneText) {
    // The quotes keep the bracket text as one string through parseFrontMatter. fromFrontMatter
    // then splits it as in the bracket row, unquoting 'b'.
    const auto front = parseFrontMatter("---\nkg_concepts: \"[a, 'b']\"\nkg_domain: AI\n---\nbody");
    EXPECT_EQ(LLMDocumentConceptPayload::fromFrontMatter(front.fields), payload(std::nullopt, {"AI"}, {"a", "b"}));
}

// For each pair, checks that rawValue gives the text and that fromRawValue turns the text back
// into the value. It then checks that an unknown text gives an empty result.
template <class E>
void expectRawValuesRoundTrip(std::initializer_list<std::pair<E, const char*>> cases) {
    for (const auto& [value, raw] : cases) {
        EXPECT_EQ(rawValue(value), raw);
        EXPECT_EQ(fromRawValue<E>(raw), value) << raw;
    }
    EXPECT_FALSE(fromRawValue<E>("unknown"));
}

TEST(KnowledgeGraphRecordsTest, EnumerationsStoreTheirRawValues) {
    // Raw values do not follow the identifiers: concept_ stores concept and requires_ stores
    // requires, while taskTag, isA and coOccurs store snake_case text.
    expectRawValuesRoundTrip<KGKeywordKind>({{KGKeywordKind::folder, "folder"},
                                             {KGKeywordKind::document, "document"},
                                             {KGKeywordKind::concept_, "concept"},
                                             {KGKeywordKind::domain, "domain"},
                                             {KGKeywordKind::term, "term"}});
    expectRawValuesRoundTrip<KGKeywordSource>({{KGKeywordSource::directory, "directory"},
                                               {KGKeywordSource::frequency, "frequency"},
                                               {KGKeywordSource::agent, "agent"},
                                               {KGKeywordSource::llm, "llm"},
                                               {KGKeywordSource::tag, "tag"},
                                               {KGKeywordSource::taskTag, "task_tag"}});
    expectRawValuesRoundTrip<KGRelationSource>({{KGRelationSource::local, "local"},
                                                {KGRelationSource::llm, "llm"},
                                                {KGRelationSource::cooccurrence, "cooccurrence"},
                                                {KGRelationSource::manual, "manual"}});
    expectRawValuesRoundTrip<KGRelationType>({{KGRelationType::isA, "is_a"},
                                              {KGRelationType::partOf, "part_of"},
                                              {KGRelationType::requires_, "requires"},
                                              {KGRelationType::causes, "causes"},
                                              {KGRelationType::contradicts, "contradicts"},
                                              {KGRelationType::related, "related"},
                                              {KGRelationType::coOccurs, "co_occurs"},
                                              {KGRelationType::references, "references"}});
    expectRawValuesRoundTrip<KnowledgeGraphEnrichmentPhase>(
        {{KnowledgeGraphEnrichmentPhase::localTopology, "localTopology"},
         {KnowledgeGraphEnrichmentPhase::documentBatch, "documentBatch"},
         {KnowledgeGraphEnrichmentPhase::topologySemantic, "topologySemantic"}});
    // Raw values match exactly: no trimming, no case folding.
    EXPECT_FALSE(fromRawValue<KGKeywordKind>("Folder"));
}

// Gathers the userInfo keys into a set, so the test compares them without regard to order.
std::set<std::string> keysOf(const platform::Notification& notification) {
    std::set<std::string> keys;
    for (const auto& [key, value] : notification.userInfo) keys.insert(key);
    return keys;
}

TEST(KnowledgeGraphRecordsTest, ProgressNotificationCarriesOptionalKeysOnlyWhenGiven) {
    // Empty message and applied-relations arguments leave those keys out, and the notification
    // carries no object.
    const KnowledgeGraphEnrichmentProgress bare{3, false, KnowledgeGraphEnrichmentPhase::documentBatch, {}, {}};
    const auto posted = bare.notification();
    EXPECT_EQ(posted.name, "pimoKnowledgeGraphEnrichmentProgress");
    EXPECT_FALSE(posted.object.has_value());
    EXPECT_EQ(keysOf(posted), (std::set<std::string>{"pending", "running", "phase"}));
    EXPECT_EQ(std::any_cast<int>(posted.userInfo.at("pending")), 3);
    EXPECT_FALSE(std::any_cast<bool>(posted.userInfo.at("running")));
    EXPECT_EQ(std::any_cast<std::string>(posted.userInfo.at("phase")), "documentBatch");

    // With both optional arguments given, the notification carries all five keys.
    const KnowledgeGraphEnrichmentProgress full{0, true, KnowledgeGraphEnrichmentPhase::localTopology,
                                                "正在构建拓扑图谱…", 4};
    const auto withAll = full.notification();
    EXPECT_EQ(keysOf(withAll), (std::set<std::string>{"pending", "running", "phase", "message", "appliedRelations"}));
    EXPECT_EQ(std::any_cast<std::string>(withAll.userInfo.at("message")), "正在构建拓扑图谱…");
    EXPECT_EQ(std::any_cast<int>(withAll.userInfo.at("appliedRelations")), 4);
    EXPECT_EQ(std::any_cast<std::string>(withAll.userInfo.at("phase")), "localTopology");
}

class KnowledgeGraphLogTest : public ::testing::Test {
protected:
    // Copies out only the records of the knowledge-graph category, since the capture may hold
    // others.
    std::vector<corvane::LogRecord> graphRecords() const {
        std::vector<corvane::LogRecord> records;
        for (auto& record : logs_.records()) {
            if (record.category == "knowledge-graph") records.push_back(record);
        }
        return records;
    }

    LogCapture logs_;
};

TEST_F(KnowledgeGraphLogTest, FinishedLineNamesCountsAndEnrichmentState) {
    // Fields in order: docs, keywords, relations, dbDocs, the count shown in the LLM tail, and the
    // disabled flag. A true flag replaces the count with the disabled wording. With the flag false
    // and a count of 0, a third wording is used.
    knowledge_graph_log::localIndexFinished({5, 12, 9, 5, 3, false});
    knowledge_graph_log::localIndexFinished({5, 12, 9, 5, 3, true});
    knowledge_graph_log::localIndexFinished({2, 4, 2, 2, 0, false});
    const auto records = graphRecords();
    ASSERT_EQ(records.size(), 3u);
    EXPECT_EQ(records[0].message, "[KG] 本地索引完成 docs=5 keywords=12 relations=9 dbDocs=5 LLM 待增强 3 篇");
    EXPECT_EQ(records[1].message, "[KG] 本地索引完成 docs=5 keywords=12 relations=9 dbDocs=5 LLM 已禁用");
    EXPECT_EQ(records[2].message, "[KG] 本地索引完成 docs=2 keywords=4 relations=2 dbDocs=2 LLM 已全部增强");
    EXPECT_EQ(records[0].subsystem, "com.kestrow.pimo");
    EXPECT_EQ(records[0].level, corvane::LogLevel::Info);
}

TEST_F(KnowledgeGraphLogTest, OtherLinesAndTheirLevels) {
    // Skipped and cancelled lines log at Info, failed and empty-subgraph lines at Error. The skip
    // takes the window in seconds and prints 120 as 120s.
    knowledge_graph_log::localIndexSkipped(120);
    knowledge_graph_log::localIndexCancelled();
    knowledge_graph_log::localIndexFailed("数据库文件已损坏");
    knowledge_graph_log::subgraphEmpty(0, "索引时工作区 Store 不可用");
    const auto records = graphRecords();
    ASSERT_EQ(records.size(), 4u);
    EXPECT_EQ(records[0].message, "[KG] 本地索引跳过：距上次完成不足 120s");
    EXPECT_EQ(records[0].level, corvane::LogLevel::Info);
    EXPECT_EQ(records[1].message, "[KG] 本地索引已取消");
    EXPECT_EQ(records[1].level, corvane::LogLevel::Info);
    EXPECT_EQ(records[2].message, "[KG] 本地索引失败: 数据库文件已损坏");
    EXPECT_EQ(records[2].level, corvane::LogLevel::Error);
    EXPECT_EQ(records[3].message, "[KG] 子图为空 keywordsInDB=0 reason=索引时工作区 Store 不可用");
    EXPECT_EQ(records[3].level, corvane::LogLevel::Error);
}

}  // namespace
