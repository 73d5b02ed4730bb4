#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "app/workspace/FileIndexer.h"
#include "app/workspace/FileSystemEngine.h"
#include "app/workspace/PlanMarkdown.h"
#include "app/workspace/TodayPlanWidgetSnapshotFeed.h"
#include "tests/support/AccessProbe.h"
#include "tests/support/workspace/FixtureWorkspace.h"
#include "tests/support/workspace/WorkspaceHarness.h"

using namespace pimo;
using pimo::testing::AccessProbe;
using pimo::testing::describeTree;
using pimo::testing::writeFile;
namespace fs = std::filesystem;

namespace {

// A workspace whose links lead to a folder beside it: a note, a plan named with today's date, a
// linked plan and a linked folder. The outside folder holds texts the workspace model must never
// see; the probe proves that nothing in it is even opened.
class WorkspaceConfinementTest : public ::testing::Test, protected pimo::testing::WorkspaceHarness {
protected:
    fs::path outside = dir / "Outside";

    WorkspaceConfinementTest() {
        writeFile(outside / "secret.md", "---\ntitle: Secret\ntype: note\n---\nouter secret phrase\n");
        writeFile(outside / "today.md",
                  "---\ntitle: Outer plan\ntype: plan\n---\n- [x] outer done\n- [ ] outer open\n");
        writeFile(outside / "plan.md", "- [x] o1\n- [x] o2\n- [ ] o3\n");
        writeFile(outside / "o.md", "- [x] o4\n");
        writeFile(root / "Daily" / "2025" / "03" / "2025-03-01.md",
                  "---\ntitle: 3月1日\ntype: daily\n---\n- [x] 晨跑\n- [ ] 复盘 @plan(linked.md)\n"
                  "- [ ] 外部目录 @plan(out/o.md)\n- [ ] 绝对 @plan(" +
                      (outside / "plan.md").string() + ")\n");
        fs::create_symlink(outside / "secret.md", root / "leak.md");
        fs::create_directories(root / "Plans");
        fs::create_symlink("../../Outside/today.md", root / "Plans" / "2025-03-01 外部计划.md");
        fs::create_symlink(outside / "plan.md", root / "Daily" / "2025" / "03" / "linked.md");
        fs::create_directory_symlink(outside, root / "out");
    }
};

// Notes whose links lead out of the workspace are in the tree by their own names, with the note of
// an unreadable file: their text is never read, so search never answers with it and today's plan is
// never one of them.
TEST_F(WorkspaceConfinementTest, TheTreeAndTheIndexNeverReadOutsideTheWorkspace) {
    AccessProbe probe(outside);
    load();

    EXPECT_EQ(describeTree(*engine.rootItems()),
              "Daily/ local\n"
              "  2025/ local\n"
              "    03/ local\n"
              "      2025-03-01.md \"3月1日\" local\n"
              "      linked.md \"linked\" local\n"
              "Plans/ local\n"
              "  2025-03-01 外部计划.md \"2025-03-01 外部计划\" local\n"
              "leak.md \"leak\" local\n"
              "out file local\n");
    for (const SharedDocument& document : *indexer.allDocuments()) {
        if (document->id.filename() == "2025-03-01.md") continue;
        EXPECT_EQ(document->body, FileSystemEngine::kUnreadableNote) << document->id;
    }
    EXPECT_TRUE(indexer.search("outer").empty());
    EXPECT_TRUE(indexer.search("Secret").empty());
    ASSERT_TRUE(indexer.todayDocument());
    EXPECT_EQ(indexer.todayDocument()->title, "3月1日");
    EXPECT_EQ(probe.events(), std::vector<std::string>{});
}

// Today's plan links to a plan and into a folder that lead out of the workspace, and to a plan
// outside by its absolute path: the snapshot counts the plan's own items only, shows the linked
// rows with nothing done of nothing, and never opens the outside files.
TEST_F(WorkspaceConfinementTest, PlanProgressAndTheWidgetNeverReadLinkedPlansOutside) {
    load();
    AccessProbe probe(outside);
    const auto today = indexer.todayDocument();
    ASSERT_TRUE(today);
    const auto snapshot = TodayPlanWidgetSnapshotFeed::make(today, *indexer.allDocuments(), root, clock.now());
    EXPECT_EQ(snapshot.documentTitle, "3月1日");
    EXPECT_EQ(snapshot.progress, 1.0);
    const std::vector<TodayPlanWidgetSnapshot::TaskRow> rows = {
        {"晨跑", false, true, 0, 0},
        {"复盘", true, false, 0, 0},
        {"外部目录", true, false, 0, 0},
        {"绝对", true, false, 0, 0},
    };
    EXPECT_EQ(snapshot.tasks, rows);
    EXPECT_EQ(PlanMarkdown::planProgress(today->id, {}, root), (PlanMarkdown::Progress{1, 1}));
    EXPECT_EQ(PlanMarkdown::planProgress(root / "out" / "o.md", {}, root), (PlanMarkdown::Progress{}));
    EXPECT_EQ(probe.events(), std::vector<std::string>{});
}

}  // namespace
