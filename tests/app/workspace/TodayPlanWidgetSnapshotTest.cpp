#include "app/workspace/snapshot/TodayPlanWidgetSnapshot.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/workspace/TodayPlanWidgetSnapshotFeed.h"
#include "platform/WidgetCenter.h"
#include "tests/support/platform/ManualSingleShotTimer.h"
#include "tests/support/workspace/WorkspaceHarness.h"

using namespace pimo;
using namespace std::chrono_literals;
using pimo::testing::readFile;
using pimo::testing::writeFile;

namespace {

class RecordingWidgetCenter final : public platform::WidgetCenter {
public:
    void reloadTimelines(std::string_view kind) override { reloads.emplace_back(kind); }
    std::vector<std::string> reloads;
};

class TodayPlanWidgetSnapshotTest : public ::testing::Test, protected pimo::testing::WorkspaceHarness {
protected:
    std::filesystem::path container = dir / "share" / "group.com.qel.pimomac";
    std::filesystem::path file = container / "today-plan-widget.json";
    std::optional<std::filesystem::path> workspaceRoot = root;
    std::optional<std::filesystem::path> sharedFolder = container;
    RecordingWidgetCenter widgets;
    platform::ManualSingleShotTimer* timer = new platform::ManualSingleShotTimer();
    TodayPlanWidgetSnapshotFeed feed{indexer,
                                     [this] { return workspaceRoot; },
                                     widgets,
                                     std::unique_ptr<platform::SingleShotTimer>(timer),
                                     [this] { return sharedFolder; },
                                     main,
                                     clock};

    // Lets the feed's worker finish what was asked of it and runs the reload requests it posted.
    void settle() {
        ASSERT_TRUE(feed.waitUntilIdle(20s)) << "the snapshot was never written";
        main.runPending();
    }
    void refresh() {
        feed.refresh();
        settle();
    }
    // Moves the feed's timer and the clock together.
    void advance(std::chrono::milliseconds by) {
        clock.advance(std::chrono::duration<double>(by).count());
        timer->advance(by);
        settle();
    }
    TodayPlanWidgetSnapshot make(const std::optional<PlannerDocument>& document) {
        return TodayPlanWidgetSnapshotFeed::make(document, *indexer.allDocuments(), root, clock.now());
    }
    // Throws, failing the test, when no snapshot was written.
    corvane::Date written() { return TodayPlanWidgetSnapshot::fromJSON(readFile(file)).value().updatedAt; }
};

std::string golden(const char* name) { return readFile(std::filesystem::path(PIMO_FIXTURES_DIR) / name); }

TEST_F(TodayPlanWidgetSnapshotTest, TodaysPlanIsWrittenAsTheGoldenFile) {
    pimo::testing::buildFixtureWorkspace(root, cloud);
    load();
    refresh();
    EXPECT_EQ(readFile(file), golden("today-plan-widget.json"));
    EXPECT_EQ(widgets.reloads, std::vector<std::string>{"TodayPlanWidget"});
    EXPECT_EQ(TodayPlanWidgetSnapshot::fromJSON(readFile(file)), make(indexer.todayDocument()))
        << "the widget reads back what was written";
}

// Without today's document the snapshot is dated when it is made, not frozen at the first one, so
// the widget never shows the launch time as the time of its data.
TEST_F(TodayPlanWidgetSnapshotTest, ADayWithoutAPlanIsWrittenWithoutATitleAtItsOwnTime) {
    load();
    refresh();
    EXPECT_EQ(readFile(file), golden("today-plan-widget-empty.json"));
    clock.advance(90);
    refresh();
    EXPECT_EQ(written().secondsSince(corvane::Date::fromUnixSeconds(pimo::testing::kTodayUnixSeconds)), 90.0);
    EXPECT_EQ(widgets.reloads.size(), 2u);
}

TEST_F(TodayPlanWidgetSnapshotTest, RowsAndProgressFollowThePlanItems) {
    writeFile(root / "sub" / "four.md", "- [x] a\n- [x] b\n- [x] c\n- [ ] d\n");
    struct Case {
        const char* name;
        const char* body;
        double progress;
        std::vector<TodayPlanWidgetSnapshot::TaskRow> rows;
    };
    const Case cases[] = {
        {"plain items",
         "- [x] one\n- [ ] two\n- [ ] three\n",
         1.0 / 3,
         {{"one", false, true, 0, 0}, {"two", false, false, 0, 0}, {"three", false, false, 0, 0}}},
        {"links to nothing",
         "- [ ] gone @plan(nowhere.md)\n- [x] also gone @plan(/nowhere.md)\n",
         0,
         {{"gone", true, false, 0, 0}, {"also gone", true, true, 0, 0}}},
        {"a linked plan",
         "- [ ] own\n- [ ] four @plan(sub/four.md)\n",
         3.0 / 5,
         {{"own", false, false, 0, 0}, {"four", true, false, 3, 4}}},
        {"description only", "## 描述\n只有描述\n", 0, {}},
    };
    int index = 0;
    for (const auto& c : cases) {
        const auto plan = root / ("2025-03-01 case" + std::to_string(index++) + ".md");
        writeFile(plan, c.body);
        const auto snapshot = make(PlannerDocument::make(plan, c.body, WorkspaceDownloadStatus::local));
        EXPECT_DOUBLE_EQ(snapshot.progress, c.progress) << c.name;
        EXPECT_EQ(snapshot.tasks, c.rows) << c.name;
        EXPECT_TRUE(snapshot.hasDocument);
        EXPECT_EQ(snapshot.documentTitle, plan.stem().string());
    }
}

// The plan files are read on the feed's worker, never on the main thread: the refresh returns at
// once and the reload request comes back to the main thread once the file is written. A linked plan
// whose count is beyond the widget's 32-bit integers is scaled down to them, keeping its share.
TEST_F(TodayPlanWidgetSnapshotTest, PlansAreReadInTheBackgroundAndHugeCountsKeepTheirShare) {
    for (int i = 0; i < 40; ++i) {
        const std::string next = "chain" + std::to_string(i + 1) + ".md";
        writeFile(root / "chains" / ("chain" + std::to_string(i) + ".md"),
                  "- [x] done\n- [ ] open\n- [ ] @plan(" + next + ")\n- [ ] @plan(" + next + ")\n");
    }
    writeFile(root / "2025-03-01 计划.md", "---\ntype: plan\n---\n- [ ] 大计划 @plan(chains/chain0.md)\n- [x] 小事\n");
    load();

    feed.refresh();
    EXPECT_TRUE(widgets.reloads.empty()) << "the reload waits for the main thread";
    settle();
    ASSERT_EQ(widgets.reloads.size(), 1u);
    const auto snapshot = TodayPlanWidgetSnapshot::fromJSON(readFile(file));
    ASSERT_TRUE(snapshot);
    ASSERT_EQ(snapshot->tasks.size(), 2u);
    EXPECT_EQ(snapshot->tasks[0].nestedTotal, 2147483647);
    EXPECT_EQ(snapshot->tasks[0].nestedDone, 1073741823);
    // Below the plan itself the chain counts 31 levels: 2^31 - 1 copies of one done and one open item.
    EXPECT_DOUBLE_EQ(snapshot->progress, 2147483648.0 / 4294967295.0);
}

TEST_F(TodayPlanWidgetSnapshotTest, ABurstOfRebuildsGivesOneWriteAfterTheLastPlusTheWait) {
    load();
    feed.start();
    settle();
    EXPECT_EQ(widgets.reloads.size(), 1u) << "start refreshes at once";
    advance(350ms);
    EXPECT_EQ(widgets.reloads.size(), 2u) << "the list's current value passes the wait too";

    advance(1000ms);
    indexer.rebuild(engine, root);
    advance(100ms);
    indexer.rebuild(engine, root);
    advance(349ms);
    EXPECT_EQ(widgets.reloads.size(), 2u);
    const auto beforeBurst = written();
    advance(1ms);
    ASSERT_EQ(widgets.reloads.size(), 3u) << "one write and one reload 350 ms after the second rebuild";
    EXPECT_NEAR(written().secondsSince(beforeBurst), 1.8 - 0.35, 1e-6) << "written at 1.8 s, the last at 0.35 s";
    advance(5000ms);
    EXPECT_EQ(widgets.reloads.size(), 3u) << "nothing else rewrites the file";

    feed.start();  // again: refreshes at once and keeps following the list
    settle();
    indexer.rebuild(engine, root);
    advance(350ms);
    EXPECT_EQ(widgets.reloads.size(), 5u) << "the rebuild restarted the wait that start began";
}

TEST_F(TodayPlanWidgetSnapshotTest, WithoutASharedFolderNothingIsWrittenButTheReloadIsSent) {
    sharedFolder.reset();
    refresh();
    EXPECT_FALSE(std::filesystem::exists(dir / "share"));
    EXPECT_EQ(widgets.reloads.size(), 1u);

    sharedFolder = dir / "plain-file" / "group";  // the folder cannot be made
    writeFile(dir / "plain-file", "");
    refresh();
    EXPECT_EQ(widgets.reloads.size(), 2u);
}

TEST(TodayPlanWidgetSnapshotCodingTest, DecodesOnlyWholeSnapshots) {
    const std::string row = R"({"title":"t","isComplex":false,"isChecked":true,"nestedDone":0,"nestedTotal":0})";
    const std::string oneRow = "[" + row + "]";
    const auto snapshot = [&](const std::string& extra, const std::string& tasks = "") {
        return R"({"schemaVersion":2,"updatedAt":762485400.5,"hasDocument":true,"tags":["甲"],)"
               R"("description":"d","progress":0.5,"tasks":)" +
               (tasks.empty() ? oneRow : tasks) + extra + "}";
    };
    struct Case {
        std::string json;
        bool decodes;
    };
    const Case cases[] = {
        {snapshot(""), true},
        {snapshot(R"(,"documentTitle":null)"), true},
        {snapshot(R"(,"documentTitle":"计划","future":{"x":1})"), true},
        {snapshot(R"(,"documentTitle":7)"), false},
        {snapshot("", "[]"), true},
        {snapshot("", R"([{"title":"t","isComplex":false,"isChecked":true,"nestedDone":0}])"), false},
        {snapshot("", R"([{"title":"t","isComplex":0,"isChecked":true,"nestedDone":0,"nestedTotal":0}])"), false},
        {snapshot("", R"([{"title":"t","isComplex":false,"isChecked":true,"nestedDone":1.5,"nestedTotal":2}])"), false},
        {snapshot("", R"([{"title":"t","isComplex":false,"isChecked":true,"nestedDone":1,"nestedTotal":4294967296}])"),
         false},
        {snapshot("", "{}"), false},
        {R"({"schemaVersion":2,"updatedAt":1,"hasDocument":false,"tags":[],"description":"","progress":0})", false},
        {R"({"schemaVersion":"2","updatedAt":1,"hasDocument":false,"tags":[],"description":"","progress":0,"tasks":[]})",
         false},
        {R"({"schemaVersion":2,"updatedAt":1,"hasDocument":false,"tags":[1],"description":"","progress":0,"tasks":[]})",
         false},
        {"[]", false},
        {"{", false},
        {"", false},
        {snapshot(R"(,"future":)" + std::string(100'000, '[') + std::string(100'000, ']')), false},  // too deep
    };
    for (const auto& c : cases)
        EXPECT_EQ(TodayPlanWidgetSnapshot::fromJSON(c.json).has_value(), c.decodes) << c.json.substr(0, 200);

    const auto decoded = TodayPlanWidgetSnapshot::fromJSON(snapshot(R"(,"documentTitle":"计划")"));
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->updatedAt.secondsSinceReferenceDate, 762485400.5);
    EXPECT_EQ(decoded->documentTitle, "计划");
    EXPECT_EQ(decoded->tags, std::vector<std::string>{"甲"});
    EXPECT_EQ(decoded->tasks, (std::vector<TodayPlanWidgetSnapshot::TaskRow>{{"t", false, true, 0, 0}}));
}

TEST(TodayPlanWidgetSnapshotCodingTest, TextsRoundTripAsUtf8AndBadBytesDoNotStopTheWrite) {
    TodayPlanWidgetSnapshot snapshot = TodayPlanWidgetSnapshot::empty(corvane::Date{1.25});
    snapshot.hasDocument = true;
    snapshot.documentTitle = "今日计划 ✅";
    snapshot.description = "第一行\n\"引号\"";
    snapshot.tasks = {{"写代码 🧑‍💻", true, false, 1, 2}};
    const std::string json = snapshot.toJSON();
    EXPECT_NE(json.find("今日计划 ✅"), std::string::npos) << "written as UTF-8, not escaped";
    EXPECT_EQ(TodayPlanWidgetSnapshot::fromJSON(json), snapshot);

    snapshot.documentTitle = "bad \xff name";
    const auto decoded = TodayPlanWidgetSnapshot::fromJSON(snapshot.toJSON());
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->documentTitle, "bad \xEF\xBF\xBD name");
}

}  // namespace
