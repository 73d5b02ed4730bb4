/*
 * Checks front-matter parsing against a table of cases, under a fixed Asia/Shanghai time zone.
 * Each row gives input text, optional expected fields and body, and a check on the PlannerDocument
 * built from the same text. The single parameterised test parses the text and requires
 * parseFrontMatterFieldsOf to match the full parse's fields for every row. It then compares any
 * given fields and body, and finally builds a document and passes it to the row's check. Day-only
 * due dates resolve against the zone held by the fixture, so the expected instants depend on it.
 */
#include "app/workspace/FrontMatter.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>

#include "app/workspace/PlannerDocument.h"
#include "tests/support/ScopedTimeZone.h"

using namespace pimo;
using Strings = std::vector<std::string>;

namespace {

// Expected exactly for the DateTime rows; the fraction row adds 0.25, which a double holds
// exactly, so EXPECT_EQ on the sum is sound.
constexpr double kUnix20250301T0900Z = 1740819600.0;
// 61200 seconds (17 hours) before kUnix20250301T0900Z, since Shanghai midnight is 16:00 UTC the
// previous day; this only holds while zone_ is Asia/Shanghai.
constexpr double kUnix20250301ShanghaiMidnight = 1740758400.0;

// One table case; its name becomes the gtest test name, so it must be unique and made of letters,
// digits or underscores.
struct Row {
    const char* name;
    std::string text;
    // An empty FrontMatterFields{} is not a skip: it asserts that the parse found no fields at
    // all.
    std::optional<FrontMatterFields> fields = {};  // checked when given
    std::optional<std::string> body = {};          // checked when given
    // The default does nothing, so rows that only check fields or body still run the document
    // build without asserting on it.
    std::function<void(const PlannerDocument&)> document = [](const PlannerDocument&) {};
};

// gtest calls this to print a parameter in failure output, so a failing case shows its name rather
// than its raw text.
void PrintTo(const Row& row, std::ostream* out) { *out << row.name; }

// Turns the optional date into seconds so it compares directly with the double constants; a
// document without a due date gives nullopt, which equals no number.
std::optional<double> dueUnix(const PlannerDocument& d) {
    return d.dueDate ? std::optional<double>(d.dueDate->unixSeconds()) : std::nullopt;
}

// Rows expecting the title "Plan File" rely on the fallback to the file name given in the test
// body, used when the front matter has no usable "title" key.
const Row kRows[] = {
    {"FenceWithTrailingBlanksOpens", "---  \t\ntitle: A\n---\n", FrontMatterFields{{"title", "A"}}, ""},
    {"FourHyphensAreNoFence", "----\ntitle: A\n---\nx", FrontMatterFields{}, "----\ntitle: A\n---\nx"},
    {"EmptyFirstLineMeansNoBlock", "\n---\ntitle: A\n---\n", FrontMatterFields{}, "\n---\ntitle: A\n---\n"},
    {"MissingClosingFenceMeansNoBlock", "---\ntitle: A", FrontMatterFields{}, "---\ntitle: A",
     [](const PlannerDocument& d) { EXPECT_EQ(d.title, "Plan File"); }},
    {"EmptyBlock", "---\n---\nHello", FrontMatterFields{}, "Hello"},
    {"CrLfLinesAreAllBody", "---\r\ntitle: A\r\n---\r\nbody\r\n", FrontMatterFields{},
     "---\r\ntitle: A\r\n---\r\nbody\r\n"},
    {"KeysAreCaseSensitive", "---\nTitle: A\n---\n", FrontMatterFields{{"Title", "A"}}, std::nullopt,
     [](const PlannerDocument& d) { EXPECT_EQ(d.title, "Plan File"); }},
    {"EmptyTitleIsKept", "---\ntitle:\n---\n", FrontMatterFields{{"title", ""}}, std::nullopt,
     [](const PlannerDocument& d) { EXPECT_EQ(d.title, ""); }},
    {"ListTitleFallsBackToTheFileName", "---\ntitle: [A, B]\n---\n", FrontMatterFields{{"title", Strings{"A", "B"}}},
     std::nullopt, [](const PlannerDocument& d) { EXPECT_EQ(d.title, "Plan File"); }},
    {"TypeTaskList", "---\ntype: task-list\n---\n", std::nullopt, std::nullopt,
     [](const PlannerDocument& d) { EXPECT_EQ(d.type, DocumentType::taskList); }},
    {"TypeInOtherCase", "---\ntype: Plan\n---\n", std::nullopt, std::nullopt,
     [](const PlannerDocument& d) { EXPECT_EQ(d.type, DocumentType::unknown); }},
    {"TypeEmpty", "---\ntype:\n---\n", std::nullopt, std::nullopt,
     [](const PlannerDocument& d) { EXPECT_EQ(d.type, DocumentType::unknown); }},
    {"NoTypeLine", "---\na: b\n---\n", std::nullopt, std::nullopt,
     [](const PlannerDocument& d) { EXPECT_EQ(d.type, DocumentType::unknown); }},
    {"UnknownStatus", "---\nstatus: done\n---\n", std::nullopt, std::nullopt,
     [](const PlannerDocument& d) { EXPECT_EQ(d.status, DocumentStatus::active); }},
    {"UnknownPriority", "---\npriority: urgent\n---\n", std::nullopt, std::nullopt,
     [](const PlannerDocument& d) { EXPECT_FALSE(d.priority); }},
    {"HandoffStatusTrimmedAndLowercased", "---\nhandoff_status: Queued \n---\n", std::nullopt, std::nullopt,
     [](const PlannerDocument& d) { EXPECT_EQ(d.handoffStatus, HandoffTaskStatus::queued); }},
    {"UnknownHandoffStatusIsDeny", "---\nhandoff_status: running\n---\n", std::nullopt, std::nullopt,
     [](const PlannerDocument& d) { EXPECT_EQ(d.handoffStatus, HandoffTaskStatus::deny); }},
    {"EmptyHandoffStatus", "---\nhandoff_status:\n---\n", std::nullopt, std::nullopt,
     [](const PlannerDocument& d) { EXPECT_FALSE(d.handoffStatus); }},
    {"DayIsLocalMidnight", "---\ndue: 2025-03-01\n---\n", std::nullopt, std::nullopt,
     [](const PlannerDocument& d) { EXPECT_EQ(dueUnix(d), kUnix20250301ShanghaiMidnight); }},
    {"InternetDateTime", "---\ndue: 2025-03-01T09:00:00Z\n---\n", std::nullopt, std::nullopt,
     [](const PlannerDocument& d) { EXPECT_EQ(dueUnix(d), kUnix20250301T0900Z); }},
    {"InternetDateTimeWithFraction", "---\ndue: 2025-03-01T09:00:00.250Z\n---\n", std::nullopt, std::nullopt,
     [](const PlannerDocument& d) { EXPECT_EQ(dueUnix(d), kUnix20250301T0900Z + 0.25); }},
    {"DayWithTimeIsNoDate", "---\ndue: 2025-03-01 09:00\n---\n", std::nullopt, std::nullopt,
     [](const PlannerDocument& d) { EXPECT_FALSE(d.dueDate); }},
    {"ListDateIsNoDate", "---\ndue: [2025-03-01]\n---\n", std::nullopt, std::nullopt,
     [](const PlannerDocument& d) { EXPECT_FALSE(d.dueDate); }},
    {"OnlyTheFirstColonSplits", "---\ntime: 09:30\n---\n", FrontMatterFields{{"time", "09:30"}}},
    {"ListItemsTrimmedUnquotedAndNonEmpty", "---\ntags: [a, 'b', \"c\", ]\n---\n", std::nullopt, std::nullopt,
     [](const PlannerDocument& d) {
         // The list form trims, strips one pair of quotes and drops the empty item left by the
         // trailing comma.
         EXPECT_EQ(d.tags, (Strings{"a", "b", "c"}));
     }},
    {"EmptyList", "---\ntags: []\n---\n", FrontMatterFields{{"tags", Strings{}}}, std::nullopt,
     [](const PlannerDocument& d) { EXPECT_TRUE(d.tags.empty()); }},
    {"TextTags", "---\ntags: a, b\n---\n", std::nullopt, std::nullopt,
     [](const PlannerDocument& d) {
         // In the plain-text form, "a, b" splits on commas and the space after each comma is
         // trimmed.
         EXPECT_EQ(d.tags, (Strings{"a", "b"}));
     }},
    {"TextTagsKeepEmptyParts", "---\ntags: a,,b\n---\n", std::nullopt, std::nullopt,
     [](const PlannerDocument& d) {
         // Unlike the list form above, plain text keeps empty parts between commas.
         EXPECT_EQ(d.tags, (Strings{"a", "", "b"}));
     }},
    {"YamlItemLinesAreIgnored", "---\ntags:\n- a\n- b\n---\n", FrontMatterFields{{"tags", ""}}, std::nullopt,
     [](const PlannerDocument& d) { EXPECT_EQ(d.tags, (Strings{""})); }},
    {"BlockScalarLinesAreFields", "---\nnotes: |\n  first: line\n---\n",
     FrontMatterFields{{"notes", ""}, {"first", "line"}}},
    {"LaterKeyWins", "---\ntitle: A\ntitle: B\n---\n", FrontMatterFields{{"title", "B"}}},
    {"DoubleQuotesRemoved", "---\ntitle: \"计划 A\"\n---\n", FrontMatterFields{{"title", "计划 A"}}},
    {"OnePairOfQuotesOnlyAndNoEscapes", "---\ntitle: 'it''s'\n---\n", FrontMatterFields{{"title", "it''s"}}},
    {"LoneQuoteIsEmpty", "---\ntitle: \"\n---\n", FrontMatterFields{{"title", ""}}},
    {"TextEndingAtTheClosingFence", "---\na: b\n---", FrontMatterFields{{"a", "b"}}, ""},
    {"BodyKeepsLeadingBlankLinesAndFinalLineFeed", "---\na: b\n---\n\n\nText\n", std::nullopt, "\n\nText\n"},
    {"CommentAndIndentationCarryNoMeaning", "---\n# no colon here\n  nested: x # kept\n---\n",
     FrontMatterFields{{"nested", "x # kept"}}},
};

class FrontMatterTest : public ::testing::TestWithParam<Row> {
protected:
    // Held for the whole of each test, so both the parse and the document build see the same zone.
    pimo::testing::ScopedTimeZone zone_{"Asia/Shanghai"};
};

TEST_P(FrontMatterTest, ReadsFieldsBodyAndDocument) {
    const Row& row = GetParam();
    const FrontMatter parsed = parseFrontMatter(row.text);
    // Runs for every row, including rows that give no expected fields, so both entry points must
    // always agree.
    EXPECT_EQ(parseFrontMatterFieldsOf(row.text), parsed.fields);
    if (row.fields) {
        EXPECT_EQ(parsed.fields, *row.fields);
    }
    if (row.body) {
        EXPECT_EQ(parsed.body, *row.body);
    }
    // The file stem "Plan File" is the title fallback the table expects; the row's document check
    // runs for every case.
    row.document(PlannerDocument::make("/w/Plan File.md", row.text, WorkspaceDownloadStatus::local));
}

// The name generator returns each row's own name, so a failure reports the case name instead of an
// index.
INSTANTIATE_TEST_SUITE_P(Table, FrontMatterTest, ::testing::ValuesIn(kRows),
                         [](const ::testing::TestParamInfo<Row>& info) { return std::string(info.param.name); });

}  // namespace
