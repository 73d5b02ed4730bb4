#include "app/workspace/PlanMarkdown.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <thread>

#include "corvane/base/ConfinedRoot.h"
#include "tests/support/ScopedTimeZone.h"
#include "tests/support/TemporaryDirectory.h"
#include "tests/support/workspace/FixtureWorkspace.h"
#include "tests/support/workspace/RegexPlanLineReader.h"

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
        return PlanMarkdown::planProgress(file, overrides, root_);
    }
};

std::optional<double> unixSecondsOf(const std::optional<Date>& date) {
    return date ? std::optional(date->unixSeconds()) : std::nullopt;
}

// The result of `work`, run on a thread of its own, or nothing when it has not finished within
// `limit`; the thread is then left to finish alone with what it owns, so the test fails instead
// of hanging.
template <class T>
std::optional<T> finishedWithin(std::chrono::milliseconds limit, std::function<T()> work) {
    auto promise = std::make_shared<std::promise<T>>();
    auto future = promise->get_future();
    std::thread([promise, work = std::move(work)] { promise->set_value(work()); }).detach();
    if (future.wait_for(limit) != std::future_status::ready) return std::nullopt;
    return future.get();
}

std::string repeated(std::string_view part, std::size_t count) {
    std::string text;
    for (std::size_t i = 0; i < count; ++i) text += part;
    return text;
}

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

// The tags are read in one linear pass per tag, with the results of the six patterns searched
// anywhere (a tag that appears once another was taken out counts; one that appears when every
// match of its kind was replaced does not).
TEST_F(PlanMarkdownTest, TagsReadAsTheirPatternsFindThem) {
    const std::string lines[] = {
        "- [x] 写周报 @priority(2) @tag(work)",
        "- [ ] a @priority(1) b @priority(3)",
        "- [ ] @pri@priority(1)ority(2)",
        "- [ ] @ta@tag(x)g(y) @pl@tag(z)an(p.md)",
        "- [ ] @du@tag(x)e(2025-03-01)",
        "- [ ] @due(@due(x)) y",
        "- [ ] @due() @due(2025-03-01T08:00:00+08:00)",
        "- [ ] @plan( a.md ) @plan(b) @plan() @plan",
        "- [ ] @plan(@plan(x)",
        "- [ ] wide @priority(１２) arabic @priority(٣) @priority() @priority(1a) @priority(7)",
        "- [ ] @pimo(action:) @pimo(action:A) @pimo(action:ok_1) @pimo(action:x",
        "- [ ] @pimo(action:a@pimo(action:b)",
        "- [ ] \t@tag(a)\t b  @tag(c)  ",
        "- [ ] \xff@tag(x)\xc3",
        "- [ ] @remind(2025-03-01 18:30) tail @remind(x)",
        "- [ ] (@tag(x)) @@tag(y) @tag(a)@tag(b)@tag(c)",
        "- [ ] @tag(a\r) @tag(\xe3\x80\x80)",
        "- [ ] \xe3\x80\x80@tag(x)\xe3\x80\x80 tail",
        "- [ ] @remind(",
        "- [ ] @remind(@remind(@remind()",
        "- [ ]   spaced    words  @tag(t)   end",
    };
    const pimo::testing::RegexPlanLineReader reference;
    for (const auto& line : lines) EXPECT_EQ(PlanMarkdown::parsePlanLine(line, 3), reference.parse(line, 3)) << line;
}

// Searching a pattern anywhere in a line of many unclosed tags tries every start: quadratic. The
// linear reading finishes such a line at once, with the same title.
TEST_F(PlanMarkdownTest, ALineOfManyUnclosedTagsIsReadAtOnce) {
    struct Case {
        std::string line;
        std::string title;
    };
    std::vector<Case> cases;
    for (const char* opener : {"@remind(", "@due(", "@tag(", "@plan(", "@pimo(action:a", "@priority(1"}) {
        cases.push_back({"- [ ] " + repeated(opener, 16'000), repeated(opener, 16'000)});
    }
    cases.push_back({"- [ ] " + repeated("@remind(", 16'000) + ")", ""});
    cases.push_back({"- [ ] " + repeated("@tag() ", 16'000) + "x", repeated("@tag() ", 16'000) + "x"});

    const auto titles = finishedWithin<std::vector<std::string>>(10s, [cases] {
        std::vector<std::string> read;
        for (const auto& c : cases) {
            const auto item = PlanMarkdown::parsePlanLine(c.line, 0);
            read.push_back(item ? item->title : "(not a plan line)");
        }
        return read;
    });
    ASSERT_TRUE(titles) << "reading the lines took more than ten seconds";
    for (std::size_t i = 0; i < cases.size(); ++i)
        EXPECT_EQ((*titles)[i], cases[i].title) << cases[i].line.substr(0, 20);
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

// Every file links twice to the next: the chain's 32 files that are read stand for 2^32 - 1 paths,
// beyond the range of int. Each file is counted once per walk and its count reused, so the walk
// takes milliseconds and the sum is exact.
TEST_F(PlanMarkdownTest, ADoublyLinkedChainIsCountedOncePerFileWithTheFullSum) {
    for (int i = 0; i < 40; ++i) {
        const std::string next = "chain" + std::to_string(i + 1) + ".md";
        writeFile(root_ / ("chain" + std::to_string(i) + ".md"),
                  "- [x] item\n- [ ] @plan(" + next + ")\n- [ ] again @plan(" + next + ")\n");
    }
    const auto progress = finishedWithin<PlanMarkdown::Progress>(
        60s, [file = root_ / "chain0.md", root = root_] { return PlanMarkdown::planProgress(file, {}, root); });
    ASSERT_TRUE(progress) << "the walk took more than a minute";
    EXPECT_EQ(*progress, (PlanMarkdown::Progress{4294967295, 4294967295}));
}

// A file counts what its own chain has not visited yet, so one file reached at the same depth
// through two chains can count differently: R links to A and B, both link to X, X links to A.
// Through A, X's link back to A counts nothing; through B, it counts A once more.
TEST_F(PlanMarkdownTest, AFileCountsByTheChainItIsReachedThrough) {
    writeFile(root_ / "R.md", "- [ ] r\n- [ ] @plan(A.md)\n- [ ] @plan(B.md)\n");
    writeFile(root_ / "A.md", "- [ ] a\n- [ ] @plan(X.md)\n");
    writeFile(root_ / "B.md", "- [x] b\n- [ ] @plan(X.md)\n");
    writeFile(root_ / "X.md", "- [x] x\n- [ ] @plan(A.md)\n");
    EXPECT_EQ(progressOf(root_ / "R.md"), (PlanMarkdown::Progress{3, 6}));
}

// When every file of a group links to every other, the number of chains grows with the factorial
// of the group's size; the walk stops counting after a fixed amount of work instead of running on.
TEST_F(PlanMarkdownTest, AGroupOfFilesLinkingToEachOtherIsWalkedInBoundedTime) {
    std::string links;
    for (int i = 0; i < 24; ++i) links += "- [ ] @plan(m" + std::to_string(i) + ".md)\n";
    for (int i = 0; i < 24; ++i) writeFile(root_ / ("m" + std::to_string(i) + ".md"), "- [x] own\n" + links);
    const auto progress = finishedWithin<PlanMarkdown::Progress>(
        60s, [file = root_ / "m0.md", root = root_] { return PlanMarkdown::planProgress(file, {}, root); });
    ASSERT_TRUE(progress) << "the walk took more than a minute";
    EXPECT_GE(progress->done, 24);
    EXPECT_EQ(progress->done, progress->total);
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
    EXPECT_EQ(PlanMarkdown::readPlanText(root_ / "Plans" / "sub" / ".." / "today.md", overrides, nullptr), plan);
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
    const auto workspace = corvane::ConfinedRoot::open(root_);
    EXPECT_TRUE(PlanMarkdown::readPlanText(root_ / "limit.md", {}, &workspace));
    EXPECT_FALSE(PlanMarkdown::readPlanText(root_ / "huge.md", {}, &workspace));
    EXPECT_FALSE(PlanMarkdown::readPlanText(root_ / "binary.md", {}, &workspace));
}

}  // namespace
