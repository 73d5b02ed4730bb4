#include "app/workspace/PlanMarkdown.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <future>

#include "tests/support/ScopedTimeZone.h"
#include "tests/support/TemporaryDirectory.h"
#include "tests/support/workspace/FixtureWorkspace.h"

using namespace pimo;
using namespace std::chrono_literals;
using corvane::Date;
using pimo::testing::writeFile;

namespace {

class PlanMarkdownTest : public ::testing::Test {
protected:
    // The day formatter keeps the zone of its first use, so every workspace test uses this one.
    pimo::testing::ScopedTimeZone zone_{"Asia/Shanghai"};
    pimo::testing::TemporaryDirectory dir_;
    std::filesystem::path root_ = dir_ / "Workspace";

    PlanMarkdown::Progress progressOf(const std::filesystem::path& file,
                                      const PlanMarkdown::BodyOverrides& overrides = {}) {
        std::unordered_set<std::string> walk;
        const auto progress = PlanMarkdown::planProgress(file, overrides, root_, walk, 0);
        EXPECT_TRUE(walk.empty()) << "the walk holds only the chain under way";
        return progress;
    }
};

std::optional<double> unixSecondsOf(const std::optional<Date>& date) {
    return date ? std::optional(date->unixSeconds()) : std::nullopt;
}

}  // namespace

TEST_F(PlanMarkdownTest, ReadsThePlanLineGrammar) {
    struct Case {
        const char* line;
        const char* title;
        bool completed = false;
        std::optional<std::int64_t> priority = std::nullopt;
        std::optional<double> due = std::nullopt;
        std::optional<std::string> link = std::nullopt;
        std::optional<std::string> action = std::nullopt;
        std::optional<double> remind = std::nullopt;
    };
    const Case cases[] = {
        {"- [x] 写周报 @priority(2) @tag(work)", "写周报", true, 2},
        {"- [ ] a @priority(1) b @priority(3)", "a b @priority(3)", false, 1},
        {"- [ ] wide @priority(１２)", "wide"},  // full-width digits match but give no number
        {"- [ ] huge @priority(99999999999999999999)", "huge"},
        {"- [ ] Upper @Priority(1) @PLAN(x.md)", "Upper @Priority(1) @PLAN(x.md)"},
        {"- [X] due @due(2025-03-01) @due(2025-03-02)", "due @due(2025-03-02)", true, {}, 1740758400.0},
        {"- [ ] iso @due(2025-03-01T08:00:00+08:00)", "iso", false, {}, 1740787200.0},
        {"- [ ] bad due @due(soon)", "bad due"},
        {"- [ ] two @plan(a.md) links @plan(b.md)", "two links", false, {}, {}, "a.md"},
        {"- [ ] blank link @plan(   )", "blank link", false, {}, {}, ""},
        {"- [ ] act @pimo(action:open_daily) @pimo(action:x2)", "act", false, {}, {}, {}, "open_daily"},
        {"- [ ] not an action @pimo(action:Open)", "not an action @pimo(action:Open)"},
        {"- [ ] wall clock @remind(2025-03-01 18:30)", "wall clock", false, {}, {}, {}, {}, 1740825000.0},
        {"- [ ] instant @remind( 2025-03-01T10:00:00Z )", "instant", false, {}, {}, {}, {}, 1740823200.0},
        {"- [ ] never @remind(tomorrow) @remind(2025-03-01 18:30)", "never"},
        {"- [ ] a  b   c", "a b  c"},
        {"- [ ] @tag(x)", ""},
    };
    for (const auto& c : cases) {
        const auto item = PlanMarkdown::parsePlanLine(c.line, 7);
        ASSERT_TRUE(item) << c.line;
        EXPECT_EQ(item->lineIndex, 7);
        EXPECT_EQ(item->title, c.title) << c.line;
        EXPECT_EQ(item->isCompleted, c.completed) << c.line;
        EXPECT_EQ(item->sortPriority, c.priority) << c.line;
        EXPECT_EQ(unixSecondsOf(item->dueDate), c.due) << c.line;
        EXPECT_EQ(item->linkedPlanPath, c.link) << c.line;
        EXPECT_EQ(item->pimoActionID, c.action) << c.line;
        EXPECT_EQ(unixSecondsOf(item->remindAt), c.remind) << c.line;
        EXPECT_EQ(item->cardSection, PlanCardLineSection::planCardTasks);
    }
    for (const char* other : {"* [ ] star", "1. [ ] numbered", "-[ ] tight", "- [-] dash", "- [ ]", "- [x]x", "- [ ]x",
                              "  - [ ] untrimmed", "text - [ ] later"}) {
        EXPECT_FALSE(PlanMarkdown::parsePlanLine(other, 0)) << other;
    }
}

TEST_F(PlanMarkdownTest, CountsEveryLineAndTrimsOnlySpacesAndTabs) {
    const auto items =
        PlanMarkdown::parseTodayPlanLines("# Plan\n\n\t  - [x] indented @priority(2)\n- [ ] crlf\r\nplain\n- [ ] last");
    ASSERT_EQ(items.size(), 3u);
    EXPECT_EQ(items[0].lineIndex, 2);
    EXPECT_EQ(items[0].title, "indented");
    EXPECT_EQ(items[1].lineIndex, 3);
    EXPECT_EQ(items[1].title, "crlf\r") << "a carriage return is not trimmed";
    EXPECT_EQ(items[2].lineIndex, 5);
}

TEST_F(PlanMarkdownTest, DescriptionIsTheFirstDescriptionSection) {
    struct Case {
        const char* body;
        const char* description;
    };
    const Case cases[] = {
        {"# T\n## 描述\n第一行\n### 小节\n细节\n\n## 任务\n- [ ] x\n", "第一行\n### 小节\n细节"},
        {"## Description of today  \n  indented\n# Top heading\nstill in\n## Next",
         "indented\n# Top heading\nstill in"},
        {"## 描述\nfirst\n## Description\nsecond\n", "first"},
        {"## description\nlower case\n", ""},
        {"## 描述说明\nno space after the word\n", ""},
        {"  ## 描述  \n\n  kept as written  \n", "kept as written"},
        {"no heading at all", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(PlanMarkdown::descriptionSection(c.body), c.description) << c.body;
}

TEST_F(PlanMarkdownTest, DailyNotesLiveUnderTheirYearAndMonth) {
    const Date morning = Date::fromUnixSeconds(pimo::testing::kTodayUnixSeconds);
    EXPECT_EQ(PlanMarkdown::dailyNoteRelativePath(morning), "Daily/2025/03/2025-03-01.md");
    EXPECT_EQ(PlanMarkdown::dailyFolderURL(morning, "/w"), "/w/Daily/2025/03");
    const Date lateUtc = Date::fromUnixSeconds(1740844800.0 - 3600);  // 2025-02-28 23:00 UTC, March 1 here
    EXPECT_EQ(PlanMarkdown::dailyNoteRelativePath(lateUtc), "Daily/2025/03/2025-03-01.md");
    EXPECT_EQ(PlanMarkdown::dailyFolderURL(Date{1e16}, "/w"), "/w/Daily/2026/01") << "a date beyond the calendar";
}

TEST_F(PlanMarkdownTest, ProgressCountsLinkedPlansInPlaceOfTheirItems) {
    platform::FakeCloudStatusProvider cloud;
    pimo::testing::buildFixtureWorkspace(root_, cloud);
    writeFile(root_ / "Plans" / "twice.md", "- [ ] @plan(sub/checklist.md)\n- [ ] again @plan(sub/checklist.md)\n");
    writeFile(root_ / "Plans" / "blank.md", "- [x] blank @plan(   )\n- [ ] @plan(sub)\n");

    struct Case {
        const char* plan;
        PlanMarkdown::Progress progress;
    };
    const Case cases[] = {
        {"Plans/sub/checklist.md", {3, 4}},
        {"Cycle/A.md", {2, 3}},  // B's items once; B's link back to A counts nothing
        {"Cycle/B.md", {2, 3}},
        {"Plans/twice.md", {6, 8}},  // two branches to one file count it twice
        {"Plans/blank.md", {1, 1}},  // a blank link is a plain item; a folder holds no items
        {"Plans/2025-03-01 发布计划.md", {6, 9}},
        {"Plans/missing.md", {0, 0}},
    };
    for (const auto& c : cases) EXPECT_EQ(progressOf(root_ / c.plan), c.progress) << c.plan;
}

TEST_F(PlanMarkdownTest, AChainOfFortyFilesCountsTheFirstThirtyTwo) {
    for (int i = 0; i < 40; ++i) {
        writeFile(root_ / ("chain" + std::to_string(i) + ".md"),
                  "- [x] item " + std::to_string(i) + "\n- [ ] next @plan(chain" + std::to_string(i + 1) + ".md)\n");
    }
    EXPECT_EQ(progressOf(root_ / "chain0.md"), (PlanMarkdown::Progress{32, 32}));
}

TEST_F(PlanMarkdownTest, OverridesStandInForTheDisk) {
    const std::string plan = "- [ ] own\n- [ ] @plan(ghost.md)\n";
    const std::string ghost = "- [x] a\n- [ ] b\n- [X] c\n";
    const std::string stale = "- [ ] stale\n";
    DocumentList documents;
    for (const auto& [file, body] :
         {std::pair{root_ / "Plans" / "ghost.md", stale}, std::pair{root_ / "Plans" / "." / "today.md", plan},
          std::pair{root_ / "Plans" / "ghost.md", ghost}}) {
        documents.push_back(
            std::make_shared<const PlannerDocument>(PlannerDocument::make(file, body, WorkspaceDownloadStatus::local)));
    }
    const auto overrides = PlanMarkdown::bodyOverrides(documents);
    ASSERT_EQ(overrides.size(), 2u);
    EXPECT_EQ(overrides.at((root_ / "Plans" / "ghost.md").string()), ghost) << "the later document wins";
    EXPECT_EQ(progressOf(root_ / "Plans" / "today.md", overrides), (PlanMarkdown::Progress{2, 4}))
        << "neither file is on disk";
    EXPECT_EQ(PlanMarkdown::readPlanText(root_ / "Plans" / "sub" / ".." / "today.md", overrides), plan);
}

// Links are written by anyone who edits the workspace (the companion app, the agent), so they must
// not make the reader wander off: only files inside the workspace are followed.
TEST_F(PlanMarkdownTest, LinksAreResolvedInsideTheWorkspaceOnly) {
    writeFile(root_ / "Plans" / "beside.md", "");
    writeFile(root_ / "top.md", "");
    writeFile(dir_ / "outside.md", "- [x] secret one\n- [x] secret two\n");
    const auto holder = root_ / "Plans" / "today.md";
    struct Case {
        std::string link;
        std::optional<std::filesystem::path> target;
    };
    const Case cases[] = {
        {"beside.md", root_ / "Plans" / "beside.md"},
        {" top.md\n", root_ / "top.md"},         // not beside the holder, but below the root
        {"new.md", root_ / "Plans" / "new.md"},  // nowhere yet: beside the holder
        {"./sub/../beside.md", root_ / "Plans" / "beside.md"},
        {"../top.md", root_ / "top.md"},
        {(root_ / "Plans" / "." / "beside.md").string(), root_ / "Plans" / "." / "beside.md"},  // as written
        {"../../outside.md", std::nullopt},
        {(dir_ / "outside.md").string(), std::nullopt},
        {(root_ / ".." / "outside.md").string(), std::nullopt},
        {"/etc/hostname", std::nullopt},
        {"..", std::nullopt},
        {"../", std::nullopt},
        {"   ", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(PlanMarkdown::resolvePlanLink(c.link, holder, root_), c.target) << c.link;
    EXPECT_FALSE(PlanMarkdown::resolvePlanLink("beside.md", holder, std::nullopt)) << "no workspace, no links";

    writeFile(holder,
              "- [ ] own\n- [ ] @plan(../../outside.md)\n- [ ] @plan(" + (dir_ / "outside.md").string() + ")\n");
    EXPECT_EQ(progressOf(holder), (PlanMarkdown::Progress{0, 1}));
}

TEST_F(PlanMarkdownTest, OnlyRegularFilesUpToTwoMegabytesAreRead) {
    const auto holder = root_ / "today.md";
    writeFile(holder, "- [ ] @plan(pipe.md)\n- [ ] @plan(huge.md)\n- [ ] @plan(limit.md)\n- [ ] @plan(binary.md)\n");
    ASSERT_EQ(::mkfifo((root_ / "pipe.md").c_str(), 0600), 0);  // no writer: a plain read blocks for ever
    writeFile(root_ / "huge.md", "- [x] too big\n");
    std::filesystem::resize_file(root_ / "huge.md", PlanMarkdown::kMaximumPlanFileBytes + 1);
    writeFile(root_ / "limit.md", "- [x] just fits\n");
    std::filesystem::resize_file(root_ / "limit.md", PlanMarkdown::kMaximumPlanFileBytes);
    writeFile(root_ / "binary.md", "- [x] \xff\xfe\n");

    auto progress = std::async(std::launch::async, [&] { return progressOf(holder); });
    if (progress.wait_for(20s) != std::future_status::ready) {
        ::close(::open((root_ / "pipe.md").c_str(), O_WRONLY | O_NONBLOCK));  // lets a blocked reader go
        FAIL() << "reading a linked pipe blocked";
    }
    EXPECT_EQ(progress.get(), (PlanMarkdown::Progress{1, 1}));
    EXPECT_FALSE(PlanMarkdown::readPlanText(root_ / "huge.md", {}));
    EXPECT_FALSE(PlanMarkdown::readPlanText(root_ / "binary.md", {}));
}
