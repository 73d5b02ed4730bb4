/*
 * Exercises KnowledgeGraphTool by calling execute with JSON arguments and comparing its text
 * answers exactly. SetUp fills the fixture's store from a sample workspace under root(): the
 * documents are prepared once, the local topology is built from them, and then each document's
 * concepts are refreshed, after which the tool, rooted at the same directory, reads that graph.
 * The tests pin down which argument wins (documents_for_keyword, then related_to, then keyword),
 * how limit is read, how odd file names are shown, that a replaced or removed database file is
 * noticed between calls, and how failures are reported.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <algorithm>

#include "app/knowledge/KnowledgeGraphConceptLayer.h"
#include "app/knowledge/KnowledgeGraphLocalTopology.h"
#include "app/knowledge/KnowledgeGraphTool.h"
#include "app/knowledge/sqlite/SQLiteError.h"
#include "corvane/base/Text.h"
#include "tests/app/knowledge/GraphStoreFixture.h"
#include "tests/app/knowledge/KnowledgeGraphWorkspace.h"

using namespace pimo;
using nlohmann::json;
using Strings = std::vector<std::string>;

namespace {

class KnowledgeGraphToolTest : public pimo::testing::GraphStoreFixture {
protected:
    // Runs before each test, so every test starts from the same graph.
    void SetUp() override {
        workspace.addFixture();
        const auto documents = KnowledgeGraphPassDocument::prepare(*workspace.documents(), root());
        KnowledgeGraphLocalTopology::build(documents, root(), store());
        for (const auto& document : documents) KnowledgeGraphConceptLayer::refreshDocumentConcepts(document, store());
    }
    // Passes an empty second argument to execute; callers judge the result by isSuccess and
    // content.
    corvane::ToolResult call(const json& arguments) { return tool.execute(arguments, {}); }
    // Fails the test with the answer text printed when the call did not succeed, but still returns
    // the content for comparison.
    std::string answer(const json& arguments) {
        const auto result = call(arguments);
        EXPECT_TRUE(result.isSuccess) << result.content;
        return result.content;
    }
    // Lets multi-line answers be counted or compared line by line.
    static Strings lines(const std::string& text) {
        Strings found;
        for (const auto line : corvane::text::splitAtEveryNewline(text)) found.emplace_back(line);
        return found;
    }
    // For answers whose order among equal entries is not fixed.
    static Strings sorted(Strings values) {
        std::sort(values.begin(), values.end());
        return values;
    }

    // Both members are rooted at root(), the directory whose store SetUp fills.
    pimo::testing::KnowledgeGraphWorkspace workspace{root()};
    KnowledgeGraphTool tool{root(), clock_};
};

TEST_F(KnowledgeGraphToolTest, DescribesItself) {
    EXPECT_EQ(tool.name(), "knowledge_graph");
    EXPECT_EQ(tool.displayName(), "knowledge_graph");
    EXPECT_EQ(tool.description(),
              "Query the workspace knowledge graph built from document keywords and logical relations. Use to find "
              "related concepts or which documents mention a keyword.");
    // Four optional properties and no required list; at least one of the three questions must
    // still be present, as the failure test shows.
    EXPECT_EQ(tool.parameters().toJson(), json::parse(R"({"type": "object", "properties": {
        "keyword": {"type": "string", "description": "Search keyword by name or alias"},
        "related_to": {"type": "string", "description": "Keyword name to find neighbors / relations for"},
        "documents_for_keyword": {"type": "string", "description": "Return document paths mentioning this keyword"},
        "limit": {"type": "integer", "description": "Max results; default 10"}}})"));
    // A query needs no confirmation, so none is returned.
    EXPECT_FALSE(tool.confirmationMessage(json{{"keyword", "x"}}));
}

TEST_F(KnowledgeGraphToolTest, KeywordAnswers) {
    EXPECT_EQ(answer({{"keyword", "home"}}), "匹配关键词：\n- Home（文档，1 篇文档）");
    EXPECT_EQ(answer({{"keyword", "graph"}}), "匹配关键词：\n- Graph Theory（概念，1 篇文档）");
    // The document matches by its key ("doc:plans/...") and comes first with its one document.
    EXPECT_EQ(answer({{"keyword", "plans"}}),
              "匹配关键词：\n- Project Plan（文档，1 篇文档）\n- plans（目录，0 篇文档）");
    // The not-found text echoes the query as given, padding included.
    EXPECT_EQ(answer({{"keyword", " zzz "}}), "未找到匹配关键词： zzz ");

    // White space only lists the top keywords: concepts, the domain, then documents and folders;
    // with no limit (a negative one) the concepts and the domain alone.
    EXPECT_EQ(lines(answer({{"keyword", "  "}, {"limit", -3}})).size(), 5u);
    const auto top = lines(answer({{"keyword", "  "}, {"limit", 100}}));
    // Header plus twenty keywords; 100 is more than the list holds, so it ends with the folders.
    ASSERT_EQ(top.size(), 21u);
    EXPECT_EQ(top[0], "匹配关键词：");
    EXPECT_EQ(sorted({top[1], top[2], top[3]}),
              sorted({"- RAG（概念，1 篇文档）", "- 机器学习（概念，1 篇文档）", "- Graph Theory（概念，1 篇文档）"}));
    EXPECT_EQ(top[4], "- AI（领域，1 篇文档）");
    EXPECT_EQ(top[5], "- Home（文档，1 篇文档）");  // the most outgoing references
    // Folders, with no documents, close the list.
    EXPECT_EQ(top[20].find("（目录，0 篇文档）") != std::string::npos, true);
    // A limit written as text is no integer: the default 10 applies.
    EXPECT_EQ(lines(answer({{"keyword", " "}, {"limit", "5"}})).size(), 11u);
    // Limit 2 gives the header and two entries.
    EXPECT_EQ(lines(answer({{"keyword", " "}, {"limit", 2}})).size(), 3u);
}

TEST_F(KnowledgeGraphToolTest, DocumentsAnswers) {
    // Lookup ignores case: "rag" finds RAG. Each line shows the document's title, then its path.
    EXPECT_EQ(answer({{"documents_for_keyword", "rag"}}), "「RAG」关联文档：\n- Home → `Home.md`");
    EXPECT_EQ(answer({{"documents_for_keyword", "project plan"}}),
              "「Project Plan」关联文档：\n- Project Plan → `plans/project plan.md`");
    // The folder keyword exists but has no documents, which has its own answer.
    EXPECT_EQ(answer({{"documents_for_keyword", "工作区"}}), "「工作区」暂无关联文档。");
    EXPECT_EQ(answer({{"documents_for_keyword", "zzz"}}), "未找到关键词：zzz");
    // The documents question comes first, whatever else is asked.
    EXPECT_EQ(answer({{"documents_for_keyword", "rag"}, {"related_to", "Home"}, {"keyword", "x"}}),
              "「RAG」关联文档：\n- Home → `Home.md`");
}

// Documents named by files whose names are not UTF-8 or hold a line feed are listed one per line,
// in valid text, and are found as any other.
TEST_F(KnowledgeGraphToolTest, ShowsOddFileNamesAsOneLineOfValidText) {
    // A lone byte \xe9 is not valid UTF-8, and the next name holds a real line feed.
    workspace.add("odd/caf\xe9.md", "---\nkg_concepts: [Oddity]\n---\n");
    workspace.add("odd/two\nlines.md", "---\nkg_concepts: [Oddity]\n---\n");
    const auto documents = KnowledgeGraphPassDocument::prepare(*workspace.documents(), root());
    KnowledgeGraphLocalTopology::build(documents, root(), store());
    for (const auto& document : documents) KnowledgeGraphConceptLayer::refreshDocumentConcepts(document, store());

    // The invalid byte shows as U+FFFD and the line feed as a backslash and n, in both title and
    // path, so each document stays on one line.
    EXPECT_EQ(
        sorted(lines(answer({{"documents_for_keyword", "Oddity"}}))),
        sorted({"「Oddity」关联文档：", "- caf\uFFFD → `odd/caf\uFFFD.md`", "- two\\nlines → `odd/two\\nlines.md`"}));
    // A keyword search returns the same escaped name.
    const std::string keywords = answer({{"keyword", "lines"}});
    EXPECT_TRUE(corvane::text::isValidUtf8(keywords));
    EXPECT_EQ(lines(keywords), (Strings{"匹配关键词：", "- two\\nlines（文档，1 篇文档）"}));
}

TEST_F(KnowledgeGraphToolTest, RelationsAnswers) {
    // related_to wins over keyword and accepts a document path; → marks a relation from B, ← one
    // that points to it.
    const std::string all = answer({{"keyword", "AI"}, {"related_to", "x/y/b.md"}});
    EXPECT_EQ(sorted(lines(all)), sorted({"- B → y [位于]", "- B → Home [引用]", "- B ← Home [引用]"}));
    // Relation answers have no header, so the line count equals the limit; a negative limit gives
    // all six and 0 an empty answer.
    EXPECT_EQ(lines(answer({{"related_to", "Home"}, {"limit", 2}})).size(), 2u);
    EXPECT_EQ(lines(answer({{"related_to", "Home"}, {"limit", -3}})).size(), 6u);
    EXPECT_EQ(answer({{"related_to", "Home"}, {"limit", 0}}), "");
    EXPECT_EQ(answer({{"related_to", "Graph Theory"}}), "「Graph Theory」暂无逻辑关系。");
    EXPECT_EQ(answer({{"related_to", "zzz"}}), "未找到关键词：zzz");
}

TEST_F(KnowledgeGraphToolTest, RelationsInConfidenceOrderWithUnknownEndsAsQuestionMarks) {
    const auto rag = store().upsertKeyword("RAG", KGKeywordKind::concept_, std::nullopt, std::nullopt, {});
    const auto llm = store().upsertKeyword("LLM", KGKeywordKind::concept_, std::nullopt, std::nullopt, {});
    const auto gone = store().upsertKeyword("Gone", KGKeywordKind::concept_, std::nullopt, std::nullopt, {});
    store().upsertRelation(rag, llm, KGRelationType::requires_, KGRelationSource::llm, 0.75, std::nullopt);
    store().upsertRelation(llm, rag, KGRelationType::coOccurs, KGRelationSource::cooccurrence, 0.9, std::nullopt);
    store().upsertRelation(gone, rag, KGRelationType::contradicts, KGRelationSource::manual, 0.5, std::nullopt);
    // With foreign keys off, Gone can be deleted while its relation stays, leaving an end with no
    // name.
    raw().executeScript("PRAGMA foreign_keys=OFF");
    raw().execute("DELETE FROM keywords WHERE id = ?", {gone});
    // Confidence 0.9, 0.75, then 0.5 sets the order, and the nameless end prints as ?.
    EXPECT_EQ(answer({{"related_to", "RAG"}}), "- RAG ← LLM [共现]\n- RAG → LLM [需要先理解]\n- RAG ← ? [矛盾]");
}

// The tool keeps its connection between calls, but never answers from a database file that has
// been removed or replaced since.
TEST_F(KnowledgeGraphToolTest, AnswersFromTheDatabaseFileThatIsThereNow) {
    pimo::testing::TemporaryDirectory other;
    // The file a store rooted at other.path() uses.
    const auto file = KnowledgeGraphStore::databaseFile(other.path());
    // Each call writes one keyword through a temporary store of its own.
    const auto graphWith = [&](const std::string& name) {
        KnowledgeGraphStore(other.path(), clock_).upsertKeyword(name, KGKeywordKind::concept_, {}, {}, {});
    };
    // Deletes the database with its WAL and shared-memory files, so nothing of the old graph is
    // left.
    const auto removeGraph = [&] {
        for (const auto* suffix : {"", "-wal", "-shm"}) std::filesystem::remove(file.string() + suffix);
    };
    KnowledgeGraphTool kept{other.path(), clock_};
    graphWith("Alpha");
    EXPECT_EQ(kept.execute({{"keyword", "alpha"}}, {}).content, "匹配关键词：\n- Alpha（概念，0 篇文档）");
    // A second identical call checks that the kept connection gives the same answer.
    EXPECT_EQ(kept.execute({{"keyword", "alpha"}}, {}).content, "匹配关键词：\n- Alpha（概念，0 篇文档）");

    removeGraph();
    graphWith("Beta");
    // After the file is replaced, Alpha is gone and Beta is found, so the tool no longer reads
    // through its old connection.
    EXPECT_EQ(kept.execute({{"keyword", "alpha"}}, {}).content, "未找到匹配关键词：alpha");
    EXPECT_EQ(kept.execute({{"keyword", "beta"}}, {}).content, "匹配关键词：\n- Beta（概念，0 篇文档）");

    removeGraph();
    // With no file at all, the search reports no match rather than an error.
    EXPECT_EQ(kept.execute({{"keyword", "beta"}}, {}).content, "未找到匹配关键词：beta");
}

TEST_F(KnowledgeGraphToolTest, FailuresAndMissingArguments) {
    EXPECT_EQ(call(json::object()).content, "Error: 请提供 keyword、related_to 或 documents_for_keyword 参数。");
    // An empty keyword and a non-string related_to both count as missing.
    EXPECT_EQ(call({{"keyword", ""}, {"related_to", 3}}).content,
              "Error: 请提供 keyword、related_to 或 documents_for_keyword 参数。");
    // Arguments that are not an object fail.
    EXPECT_FALSE(call(json::array()).isSuccess);

    // An empty root means there is no workspace, which has its own failure text.
    KnowledgeGraphTool nowhere{"", clock_};
    EXPECT_EQ(nowhere.execute({{"keyword", "x"}}, {}), corvane::ToolResult::failure("知识图谱尚未就绪（无工作区）。"));
    pimo::testing::TemporaryDirectory other;
    // A file at this path that is not an SQLite database makes the tool answer with its rebuilding
    // text.
    pimo::testing::writeFile(other.path() / ".planner" / "kg" / "knowledge.sqlite", std::string(2048, 'x'));
    KnowledgeGraphTool broken{other.path(), clock_};
    EXPECT_EQ(broken.execute({{"keyword", "x"}}, {}).content, std::string("Error: ") + KnowledgeGraphTool::kRebuilding);

    // Store errors: thrown from the keyword search, a failure text from the other two answers.
    raw().executeScript("DROP TABLE document_keywords");
    EXPECT_THROW(call({{"keyword", "home"}}), SQLiteError);
    const auto documents = call({{"documents_for_keyword", "home"}});
    EXPECT_FALSE(documents.isSuccess);
    EXPECT_TRUE(corvane::text::startsWith(documents.content, "Error: 查询失败：")) << documents.content;
}

}  // namespace
