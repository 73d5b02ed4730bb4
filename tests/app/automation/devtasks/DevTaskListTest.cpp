/*
 * Checks how DevTask reads a Markdown task list split at "## " headings, and how it rewrites,
 * removes and flattens text within one task. It also checks how dev_task_archive formats archive
 * entries and appends them to a dated file. parseAll yields DevTask values whose range, body and
 * fields the later tests pass back to firstTitled, rewriteStatus and removedFrom together with the
 * same text, so a range only has meaning against the text it was parsed from. The archive tests
 * run in a DevTaskWorkspace and open a ConfinedRoot on its root, then check that nothing outside
 * the root was touched.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <optional>
#include <string>
#include <vector>

#include "app/automation/devtasks/DevTask.h"
#include "app/automation/devtasks/DevTaskArchive.h"
#include "corvane/base/ConfinedRoot.h"
#include "tests/app/automation/devtasks/DevTaskWorkspace.h"

namespace pimo {
namespace {

namespace fs = std::filesystem;
using testing::readFile;
using testing::writeFile;

// What a parsed task holds, apart from its body and range.
struct Fields {
    std::string title;
    DevTaskStatus status;
    std::string reviewComment;
    std::string createdDate;
    // The defaulted equality lets EXPECT_EQ compare whole vectors of Fields at once.
    bool operator==(const Fields&) const = default;
};

// Keeps the four parsed values of each task in parse order and drops body and range, so a case
// table can state its expected tasks briefly.
std::vector<Fields> fieldsOf(const std::vector<DevTask>& tasks) {
    std::vector<Fields> fields;
    for (const auto& task : tasks) fields.push_back({task.title, task.status, task.reviewComment, task.createdDate});
    return fields;
}

// gtest finds this overload by argument-dependent lookup in the same namespace and uses it to
// print a Fields value when a comparison fails; the status is printed through rawValue.
void PrintTo(const Fields& fields, std::ostream* out) {
    *out << "{" << fields.title << ", " << rawValue(fields.status) << ", " << fields.reviewComment << ", "
         << fields.createdDate << "}";
}

// Short aliases for the three statuses the tables use most; the other statuses are spelled out
// where they appear.
constexpr DevTaskStatus kTodo = DevTaskStatus::daikaifa;
constexpr DevTaskStatus kDoing = DevTaskStatus::kaifazhong;
constexpr DevTaskStatus kReview = DevTaskStatus::yanshouzhong;

// Each case maps a whole text to the fields of every task found in it. Headings inside an HTML
// comment are hidden, but text before "<!--" on the same line still counts. "###" and "##" without
// a following space start no task. A marker counts anywhere in a line, including the heading line.
// Only the full-width colon counts. An unknown status leaves the earlier valid one. Trimming
// removes the ideographic space but not a carriage return.
TEST(DevTaskListTest, ParsesTasksFieldsAndComments) {
    const struct {
        const char* name;
        std::string text;
        std::vector<Fields> tasks;
    } cases[] = {
        {"empty text", "", {}},
        {"no headings", "# 开发任务\n\n说明\n- **状态**：开发中\n", {}},
        {"headings only inside a multi-line comment", "<!--\n## 模板\n- **状态**：开发中\n-->\n", {}},
        {"a heading right after a line that closes a comment",
         "<!-- 说明\n多行 -->\n## A\n- **状态**：开发中\n",
         {{"A", kDoing, "", ""}}},
        {"comments opened and closed several times on one line",
         "<!-- a --> x <!-- b\n## 隐藏\n--> <!-- c --> y\n## B\n",
         {{"B", kTodo, "", ""}}},
        {"a heading that opens a comment hides the headings after it",
         "## A <!-- 注释\n## 隐藏\n- **状态**：验收中\n-->\n## C\n",
         {{"A <!-- 注释", kReview, "", ""}, {"C", kTodo, "", ""}}},
        {"three number signs start no task",
         "### 子标题\n## A\n### 小节\n- **状态**：验收中\n",
         {{"A", kReview, "", ""}}},
        {"##title without the space belongs to the previous block",
         "## A\n##B\n- **状态**：开发中\n",
         {{"A", kDoing, "", ""}}},
        {"a status of 已完成 is ignored", "## A\n- **状态**：已完成\n", {{"A", kTodo, "", ""}}},
        {"an unknown status keeps the valid one above it",
         "## A\n- **状态**：开发中\n- **状态**：已完成\n",
         {{"A", kDoing, "", ""}}},
        {"the last review comment wins", "## A\n- **验收意见**：一\n- **验收意见**：二\n", {{"A", kTodo, "二", ""}}},
        {"values are trimmed of horizontal white space, the ideographic space included",
         "##  \t标题\u3000\n- **创建日期**：\u30002026/5/1 \t\n- **验收意见**：\t好 \n",
         {{"标题", kTodo, "好", "2026/5/1"}}},
        {"a field on the heading line counts", "## A **状态**：验收中\n", {{"A **状态**：验收中", kReview, "", ""}}},
        {"a marker anywhere in a line counts", "## A\n说明 **状态**：开发中\n", {{"A", kDoing, "", ""}}},
        {"a half-width colon is no marker", "## A\n- **状态**: 开发中\n", {{"A", kTodo, "", ""}}},
        {"lines before the first task belong to none", "- **状态**：开发中\n## A\n", {{"A", kTodo, "", ""}}},
        {"a carriage return stays in titles and values",
         "## A\r\n- **状态**：开发中\r\n- **验收意见**：好\r\n## B\r\n",
         {{"A\r", kTodo, "好\r", ""}, {"B\r", kTodo, "", ""}}},
        {"fields stay with their own block",
         "## A\n- **状态**：验收通过\n- **创建日期**：2026-05-01\n## B\n- **状态**：验收不通过\n- **验收意见**：重做\n",
         {{"A", DevTaskStatus::yanshoutongguo, "", "2026-05-01"}, {"B", DevTaskStatus::yanshoubutongguo, "重做", ""}}},
    };
    // The case name tags each failure, because all cases run in one test.
    for (const auto& c : cases) EXPECT_EQ(fieldsOf(DevTask::parseAll(c.text)), c.tasks) << c.name;
}

// The text mixes CJK and emoji, which are several bytes each, so std::string::find gives the byte
// offsets that a range must hold.
TEST(DevTaskListTest, RangesAreByteOffsetsOfWholeBlocksAndBodiesAreTrimmed) {
    const std::string text = "# 列表 🎯\n\n## 一 😀\n- **状态**：开发中\n\n## 二\n正文\n\n\n## 三";
    const auto tasks = DevTask::parseAll(text);
    ASSERT_EQ(tasks.size(), 3u);
    // Each range runs from its heading to the next heading. For "三", which is the last task, the
    // range runs to text.size(), since no line feed follows it.
    EXPECT_EQ(tasks[0].range, (DevTask::Range{text.find("## 一"), text.find("## 二")}));
    EXPECT_EQ(tasks[1].range, (DevTask::Range{text.find("## 二"), text.find("## 三")}));
    EXPECT_EQ(tasks[2].range, (DevTask::Range{text.find("## 三"), text.size()}));
    // The body is the range with its trailing line feeds cut. For "二", the range "## 二\n正文\n\n\n"
    // becomes "## 二\n正文".
    EXPECT_EQ(tasks[0].body, "## 一 😀\n- **状态**：开发中");
    EXPECT_EQ(tasks[1].body, "## 二\n正文");
    EXPECT_EQ(tasks[2].body, "## 三");
    // firstTitled compares the exact title and returns the task parsed from the same text, or
    // nullopt when no title matches.
    EXPECT_EQ(DevTask::firstTitled(text, "二"), tasks[1]);
    EXPECT_EQ(DevTask::firstTitled(text, "四"), std::nullopt);
    EXPECT_EQ(DevTask::firstTitled("## 同\n第一\n## 同\n第二\n", "同")->body, "## 同\n第一") << "the first of two";
}

// rewriteStatus returns the new text, or nullopt when it changes nothing. It only touches status
// and review lines below the heading, inside the task's range.
TEST(DevTaskListTest, RewritesOnlyTheStatusAndCommentLinesBelowTheHeading) {
    // In the second task the review line is indented as "  * " and has a trailing space. The first
    // case shows that such a line still counts and is replaced as a whole by "- " and the new
    // value.
    const std::string three =
        "## 一 😀🎉\n- **状态**：开发中\n- **验收意见**：旧\n\n## 二\n- **状态**：待开发\n  * **验收意见**：旧意见 \n正文\n\n## 三\n- **状态**：待开发\n- **验收意见**：三\n";
    const struct {
        const char* name;
        std::string text;
        std::size_t task;
        DevTaskStatus status;
        std::optional<std::string> comment;
        std::optional<std::string> rewritten;
    } cases[] = {
        {"the second of three, after emoji outside the Basic Multilingual Plane", three, 1, kReview, "通过了",
         "## 一 😀🎉\n- **状态**：开发中\n- **验收意见**：旧\n\n## 二\n- **状态**：验收中\n- **验收意见**：通过了\n正文\n\n## 三\n- **状态**：待开发\n- **验收意见**：三\n"},
        {"without a comment the review line stays", three, 1, kDoing, std::nullopt,
         "## 一 😀🎉\n- **状态**：开发中\n- **验收意见**：旧\n\n## 二\n- **状态**：开发中\n  * **验收意见**：旧意见 \n正文\n\n## 三\n- **状态**：待开发\n- **验收意见**：三\n"},
        {"a comment where the block has no review line changes only the status line",
         "## A\n- **状态**：待开发\n说明\n", 0, kReview, "六个字的意见", "## A\n- **状态**：验收中\n说明\n"},
        {"every status line of the block, the last block without a final line feed",
         "## A\n- **状态**：待开发\n- **状态**：开发中", 0, DevTaskStatus::yanshoutongguo, std::nullopt,
         "## A\n- **状态**：验收通过\n- **状态**：验收通过"},
        {"line breaks in a comment become spaces", "## A\n- **状态**：待开发\n- **验收意见**：\n", 0, kReview,
         "好\n## 伪造\r\n- **状态**：验收通过\r末\u2028尾",
         "## A\n- **状态**：验收中\n- **验收意见**：好 ## 伪造 - **状态**：验收通过 末 尾\n"},
        {"a carriage-return line loses its carriage return", "## A\r\n- **状态**：待开发\r\n", 0, kReview, std::nullopt,
         "## A\r\n- **状态**：验收中\n"},
        {"a block without a status line is not rewritten", "## A\n- **验收意见**：旧\n## B\n- **状态**：开发中\n", 0,
         kReview, "新", std::nullopt},
        {"the heading is never rewritten", "## A **状态**：开发中\n正文\n", 0, kReview, std::nullopt, std::nullopt},
        {"a heading alone", "## A", 0, kReview, std::nullopt, std::nullopt},
    };
    // Each case re-parses its own text, so the range used matches that text.
    for (const auto& c : cases) {
        const auto tasks = DevTask::parseAll(c.text);
        ASSERT_LT(c.task, tasks.size()) << c.name;
        EXPECT_EQ(DevTask::rewriteStatus(tasks[c.task], c.status, c.comment, c.text), c.rewritten) << c.name;
    }
    // The comment contains "\n## B", which is flattened to spaces. Parsing the result must still
    // give one task, with the flattened comment as its value.
    const std::string list = "## A\n- **状态**：待开发\n- **验收意见**：\n";
    const auto forged = DevTask::rewriteStatus(DevTask::parseAll(list)[0], kReview, "x\n## B\n- 备注", list);
    EXPECT_EQ(fieldsOf(DevTask::parseAll(*forged)), (std::vector<Fields>{{"A", kReview, "x ## B - 备注", ""}}))
        << "a comment cannot start a task";
    // The range of the third task in `three` extends past the end of "## 短\n", so the rewrite is
    // refused.
    DevTask stale = DevTask::parseAll(three)[2];
    EXPECT_EQ(DevTask::rewriteStatus(stale, kReview, std::nullopt, "## 短\n"), std::nullopt)
        << "a range that does not fit the text";
}

// Removal drops the task's whole range. It then shortens every run of line feeds in the result,
// not only the one at the join, to at most two line feeds.
TEST(DevTaskListTest, RemovingATaskLeavesAtMostOneBlankLineAnywhere) {
    const std::string text = "前言\n\n\n\n## A\n- **状态**：开发中\n\n## B\nb\n\n\n## C\n尾\n\n\n\n";
    const auto tasks = DevTask::parseAll(text);
    ASSERT_EQ(tasks.size(), 3u);
    // Removing B leaves "开发中\n\n" followed by "## C". The four line feeds after 前言 and the four at
    // the end each become two.
    EXPECT_EQ(tasks[1].removedFrom(text), "前言\n\n## A\n- **状态**：开发中\n\n## C\n尾\n\n");
    EXPECT_EQ(tasks[2].removedFrom(text), "前言\n\n## A\n- **状态**：开发中\n\n## B\nb\n\n");
    EXPECT_EQ(tasks[0].removedFrom(text), "前言\n\n## B\nb\n\n## C\n尾\n\n");
    const std::string crlf = "## A\r\n\r\n\r\n\r\n## B\r\n";
    // Here each "\r\n" separates the line feeds, so no two line feeds are adjacent and the blank
    // lines stay.
    EXPECT_EQ(DevTask::parseAll(crlf)[1].removedFrom(crlf), "## A\r\n\r\n\r\n\r\n") << "only runs of line feeds shrink";
}

// Every line break becomes exactly one space. "\r\n" counts as one break, while "\n\n" gives two
// spaces. U+2028, U+2029, U+0085, vertical tab and form feed count as breaks too.
TEST(DevTaskListTest, SingleLineTurnsEveryLineBreakIntoOneSpace) {
    const struct {
        std::string text;
        std::string line;
    } cases[] = {
        {"无换行", "无换行"},
        {"a\nb", "a b"},
        {"a\r\nb", "a b"},
        {"a\rb\n\nc", "a b  c"},
        {"a\u2028b\u2029c\u0085d\ve\ff", "a b c d e f"},
    };
    for (const auto& c : cases) EXPECT_EQ(DevTask::singleLine(c.text), c.line) << c.text;
}

TEST(DevTaskListTest, ArchiveDatesAndFieldsText) {
    // archiveDateString formats the local day, so the zone is fixed before the instant is
    // converted.
    testing::ScopedTimeZone zone("Asia/Shanghai");
    EXPECT_EQ(dev_task_archive::archiveDateString(corvane::Date::fromUnixSeconds(1740760200.0)), "2025-03-01")
        << "2025-02-28 16:30 UTC is already March in Shanghai";
    DevTask task;
    task.status = DevTaskStatus::yanshoutongguo;
    // The status and review lines are always written, the review value even when empty. The
    // created-date line appears only when the task has one, and no line feed ends the text.
    EXPECT_EQ(dev_task_archive::archiveFieldsText(task), "- **状态**：验收通过\n- **验收意见**：");
    task.reviewComment = "好";
    task.createdDate = "2026-05-01";
    EXPECT_EQ(dev_task_archive::archiveFieldsText(task),
              "- **状态**：验收通过\n- **验收意见**：好\n- **创建日期**：2026-05-01");
}

// The base class constructor runs first and creates root_ and its links before files_ is opened on
// root_.
class DevTaskArchiveTest : public testing::DevTaskWorkspace {
protected:
    corvane::ConfinedRoot files_ = corvane::ConfinedRoot::open(root_);

    // Uses at(0), so a text without a heading throws instead of reading out of bounds.
    static DevTask task(const std::string& text) { return DevTask::parseAll(text).at(0); }
};

// The first append creates the missing folders and the file. The file gets a heading with the
// date, the task title, and its fields plus an archive-date line. The task's free text is not
// copied.
TEST_F(DevTaskArchiveTest, WritesANewFileThenAppendsAfterASeparator) {
    const fs::path folder = root_ / "开发任务" / "归档";
    ASSERT_TRUE(dev_task_archive::appendTaskToArchive(
        files_, task("## 登录页\n- **状态**：验收通过\n- **验收意见**：好\n- **创建日期**：2026-05-01\n正文不归档\n"),
        folder, "2026-05-10"));
    const std::string first =
        "# 开发任务归档 · 2026-05-10\n\n## 登录页\n\n- **状态**：验收通过\n- **验收意见**：好\n- **创建日期**：2026-05-01\n- "
        "**归档日期**：2026-05-10\n";
    EXPECT_EQ(readFile(folder / "2026-05-10.md"), first);

    // A later append to the same day's file adds "\n---\n" and then the new entry, which itself
    // starts with a blank line.
    ASSERT_TRUE(dev_task_archive::appendTaskToArchive(files_, task("## 设置页\n"), folder, "2026-05-10"));
    const std::string second =
        first + "\n---\n\n## 设置页\n\n- **状态**：待开发\n- **验收意见**：\n- **归档日期**：2026-05-10\n";
    EXPECT_EQ(readFile(folder / "2026-05-10.md"), second);

    // An existing file that does not end in a line feed gets one before the separator.
    writeFile(folder / "2026-05-11.md", "手写，无换行");
    ASSERT_TRUE(dev_task_archive::appendTaskToArchive(files_, task("## X\n"), folder, "2026-05-11"));
    EXPECT_EQ(readFile(folder / "2026-05-11.md"),
              "手写，无换行\n\n---\n\n## X\n\n- **状态**：待开发\n- **验收意见**：\n- **归档日期**：2026-05-11\n");
    expectOutsideUntouched();
}

// An existing archive that is not valid UTF-8 is left byte for byte as it was, and the error names
// the file.
TEST_F(DevTaskArchiveTest, NeverOverwritesAnArchiveItCannotReadAndNeverLeavesTheWorkspace) {
    const fs::path folder = root_ / "归档";
    writeFile(folder / "2026-05-10.md", "\xb9\xe9\xb5\xb5 GB18030");
    const auto unreadable = dev_task_archive::appendTaskToArchive(files_, task("## A\n"), folder, "2026-05-10");
    ASSERT_FALSE(unreadable);
    EXPECT_EQ(unreadable.error().localizedDescription, "归档文件“2026-05-10.md”不是有效的 UTF-8 文本，未改动它。");
    EXPECT_EQ(readFile(folder / "2026-05-10.md"), "\xb9\xe9\xb5\xb5 GB18030");

    // The folder given is the link "escape", which resolves outside the root; the error reports
    // that as an outside-workspace case.
    const auto outside = dev_task_archive::appendTaskToArchive(files_, task("## A\n"), root_ / "escape", "2026-05-10");
    ASSERT_FALSE(outside);
    EXPECT_TRUE(outside.error().isOutsideWorkspace());
    // A not-yet-existing name below the link must fail as well. Only the failure is checked here,
    // not its kind.
    const auto linkedFile =
        dev_task_archive::appendTaskToArchive(files_, task("## A\n"), root_ / "escape" / "new", "2026-05-10");
    EXPECT_FALSE(linkedFile);
    expectOutsideUntouched();
}

}  // namespace
}  // namespace pimo
