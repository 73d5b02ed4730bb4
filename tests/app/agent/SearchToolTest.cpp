#include "app/agent/tools/SearchTool.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/workspace/PlannerDocument.h"
#include "tests/support/AccessProbe.h"
#include "tests/support/workspace/WorkspaceHarness.h"

using namespace pimo;
using nlohmann::json;
using pimo::testing::AccessProbe;
using pimo::testing::writeFile;
namespace fs = std::filesystem;

namespace {

// A workspace of twelve documents: a plan with a due date and two tags, a paused note tagged "work",
// a review and nine plain notes (n1 to n9) that contain "filler".
class SearchToolTest : public ::testing::Test {
protected:
    pimo::testing::WorkspaceHarness harness_;
    std::optional<fs::path> root_ = harness_.root;
    SearchTool tool_{"search", "desc", harness_.indexer, [this] { return root_; }};

    SearchToolTest() {
        const fs::path& root = harness_.root;
        writeFile(root / "Plans" / "week.md",
                  "---\ntitle: 周计划\ntype: plan\ndue: 2026-05-11\ntags: [a, b]\n---\nweekly focus\n");
        writeFile(root / "Notes" / "paused.md",
                  "---\ntitle: Paused work\ntype: note\nstatus: paused\ntags: [work]\n---\nfiller\n");
        writeFile(root / "Reviews" / "r.md", "---\ntitle: Review\ntype: review\n---\nlooking back\n");
        for (int i = 1; i <= 9; ++i) {
            writeFile(root / "n" / ("n" + std::to_string(i) + ".md"),
                      "---\ntitle: N" + std::to_string(i) + "\ntype: note\n---\nfiller\n");
        }
        harness_.load();
    }

    std::string search(const json& arguments) {
        const auto result = tool_.execute(arguments, {});
        EXPECT_TRUE(result.isSuccess);
        EXPECT_EQ(result.data, std::nullopt);
        return result.content;
    }
    static std::string note(int i) {
        return "- **N" + std::to_string(i) + "** [笔记]\n  路径: n/n" + std::to_string(i) + ".md";
    }
};

TEST_F(SearchToolTest, DescribesItsFiveOptionalArguments) {
    EXPECT_EQ(tool_.name(), "search");
    EXPECT_EQ(tool_.displayName(), "search");
    EXPECT_EQ(tool_.description(), "desc");
    EXPECT_FALSE(tool_.confirmationMessage(json::object()).has_value());
    EXPECT_EQ(tool_.parameters().toJson(), json::parse(R"json({
        "type": "object",
        "required": [],
        "properties": {
            "query": {"type": "string", "description": "Search keyword (matches against title, content, and tags)"},
            "type": {"type": "string", "description": "Filter by document type: note | task-list | daily | review | project-plan | reference",
                     "enum": ["note", "task-list", "daily", "review", "project-plan", "reference"]},
            "status": {"type": "string", "description": "Filter by status: active | paused | completed | archived",
                       "enum": ["active", "paused", "completed", "archived"]},
            "tag": {"type": "string", "description": "Filter by tag"},
            "limit": {"type": "integer", "description": "Maximum number of results to return; default to 10 unless the user specifies otherwise"}
        }
    })json"));
}

TEST_F(SearchToolTest, ListsMatchesByteForByte) {
    EXPECT_EQ(search({{"query", "a"}, {"type", "plan"}}),
              "找到 1 个结果（显示前 1 个）：\n\n"
              "- **周计划** [计划 | 截止: 2026-05-11 | 标签: a, b]\n  路径: Plans/week.md");
    EXPECT_EQ(search({{"query", "FILLER"}, {"limit", 3}}),
              "找到 10 个结果（显示前 3 个）：\n\n"
              "- **Paused work** [笔记 | 标签: work]\n  路径: Notes/paused.md\n" +
                  note(1) + "\n" + note(2));
}

TEST_F(SearchToolTest, FiltersByTypeStatusAndExactTag) {
    struct Case {
        json arguments;
        std::string header;  // the first line of the answer
    };
    const std::vector<Case> cases = {
        {json::object(), "找到 12 个结果（显示前 10 个）："},
        {{{"type", "plan"}}, "找到 1 个结果（显示前 1 个）："},
        {{{"type", "note"}}, "找到 10 个结果（显示前 10 个）："},
        {{{"type", "Plan"}}, "找到 12 个结果（显示前 10 个）："},
        {{{"type", "memo"}}, "找到 12 个结果（显示前 10 个）："},
        {{{"type", 3}}, "找到 12 个结果（显示前 10 个）："},
        {{{"status", "paused"}}, "找到 1 个结果（显示前 1 个）："},
        {{{"status", "completed"}}, "未找到匹配的文档。"},
        {{{"tag", "work"}}, "找到 1 个结果（显示前 1 个）："},
        {{{"tag", "Work"}}, "未找到匹配的文档。"},
        {{{"query", "nothing like this"}}, "未找到匹配的文档。"},
        {{{"limit", 3}}, "找到 12 个结果（显示前 3 个）："},
        {{{"limit", 3.0}}, "找到 12 个结果（显示前 3 个）："},
        {{{"limit", 2.5}}, "找到 12 个结果（显示前 10 个）："},
        {{{"limit", "5"}}, "找到 12 个结果（显示前 10 个）："},
        {{{"limit", 100}}, "找到 12 个结果（显示前 12 个）："},
        {{{"limit", 0}}, "未找到匹配的文档。"},
        {{{"limit", -1}}, "未找到匹配的文档。"},
        {{{"limit", -1e300}}, "未找到匹配的文档。"},
        {{{"limit", 1e300}}, "找到 12 个结果（显示前 12 个）："},
    };
    for (const auto& c : cases) {
        const std::string answer = search(c.arguments);
        EXPECT_EQ(answer.substr(0, answer.find('\n')), c.header) << c.arguments.dump();
    }
}

TEST_F(SearchToolTest, ShowsPathsRelativeToTheRootOrByFileName) {
    PlannerDocument document;
    document.id = harness_.root / "Plans" / "week.md";
    const auto inside = harness_.root;
    const auto trailing = fs::path(harness_.root.string() + "/");
    struct Case {
        fs::path id;
        std::optional<fs::path> root;
        std::string shown;
    };
    const std::vector<Case> cases = {
        {document.id, inside, "Plans/week.md"},
        {document.id, trailing, "Plans/week.md"},
        {document.id, std::nullopt, "week.md"},
        {"/elsewhere/x.md", inside, "x.md"},
        {fs::path(harness_.root.string() + "2/y.md"), inside, "y.md"},
        {harness_.root, inside, ""},
        // Paths are compared in their standardised form, whichever side spells them otherwise.
        {harness_.root / "Plans" / ".." / "Plans" / "./week.md", inside, "Plans/week.md"},
        {document.id, harness_.root / "Plans" / "..", "Plans/week.md"},
        {harness_.root / "x" / ".." / "Plans" / "week.md", harness_.root / "." / "x" / "..", "Plans/week.md"},
    };
    for (const auto& c : cases) {
        document.id = c.id;
        EXPECT_EQ(SearchTool::documentDisplayPath(document, c.root), c.shown) << c.id;
    }

    root_ = std::nullopt;
    EXPECT_EQ(search({{"type", "review"}}), "找到 1 个结果（显示前 1 个）：\n\n- **Review** [回顾]\n  路径: r.md");
}

// File names that are not UTF-8 or that hold a line feed give titles and paths of one line of valid
// UTF-8 each; the documents themselves are found as any other.
TEST_F(SearchToolTest, ShowsOddFileNamesAsOneLineOfValidText) {
    writeFile(harness_.root / "odd" / "caf\xe9.md", "oddity one\n");
    writeFile(harness_.root / "odd" / "two\nlines.md", "oddity two\n");
    harness_.load();
    EXPECT_EQ(search({{"query", "oddity"}}),
              "找到 2 个结果（显示前 2 个）：\n\n"
              "- **caf\uFFFD** [文件]\n  路径: odd/caf\uFFFD.md\n"
              "- **two\\nlines** [文件]\n  路径: odd/two\\nlines.md");
}

// A note whose link leads out of the workspace never becomes a document body: search finds no text
// of the outside file, and the file is never opened.
TEST_F(SearchToolTest, NeverAnswersWithTextFromOutsideTheWorkspace) {
    writeFile(harness_.dir / "Outside" / "secret.md", "---\ntitle: Secret\ntype: plan\n---\nouter secret phrase\n");
    fs::create_symlink(harness_.dir / "Outside" / "secret.md", harness_.root / "leak.md");
    fs::create_directory_symlink(harness_.dir / "Outside", harness_.root / "out.md");
    AccessProbe probe(harness_.dir / "Outside");
    harness_.load();
    EXPECT_EQ(search({{"query", "secret phrase"}}), "未找到匹配的文档。");
    EXPECT_EQ(search({{"query", "Secret"}}), "未找到匹配的文档。");
    EXPECT_EQ(probe.events(), std::vector<std::string>{});
}

}  // namespace
