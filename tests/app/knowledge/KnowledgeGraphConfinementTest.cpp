/*
 * Checks that the knowledge-graph store never reaches its database through a symbolic link. Each
 * case arranges links between a workspace and a separate outside folder, takes a snapshot of the
 * outside folder, and tries to open the store both directly and through the tool. It then compares
 * the outside folder with the snapshot. A concurrent test has a second thread exchange a folder
 * with a link over and over while stores open and write, then checks that every successful write
 * landed in the workspace's own database.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <stdio.h>

#include <atomic>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "app/knowledge/KnowledgeGraphFolderError.h"
#include "app/knowledge/KnowledgeGraphStore.h"
#include "app/knowledge/KnowledgeGraphTool.h"
#include "app/knowledge/sqlite/SQLiteConnection.h"
#include "app/knowledge/sqlite/SQLiteError.h"
#include "tests/support/TemporaryDirectory.h"
#include "tests/support/base/ManualClock.h"

using namespace pimo;
using Strings = std::vector<std::string>;
namespace fs = std::filesystem;

namespace {

// The database is never reached through a link: wherever one stands on the way to it, opening is
// refused with the workspace's wording and nothing outside the workspace is created or changed.
class KnowledgeGraphConfinementTest : public ::testing::Test {
protected:
    // Every item below the outside folder with its type and bytes, links as their targets.
    Strings outsideState() const {
        Strings state;
        // The iterator does not follow links, so each link is recorded by its target. Each file is
        // recorded with its full contents, so any write outside shows up in the comparison.
        for (const auto& entry : fs::recursive_directory_iterator(outside.path())) {
            const std::string name = fs::relative(entry.path(), outside.path()).string();
            if (entry.is_symlink())
                state.push_back(name + " -> " + fs::read_symlink(entry.path()).string());
            else if (entry.is_directory())
                state.push_back(name + "/");
            else
                state.push_back(name + " = " + pimo::testing::readFile(entry.path()));
        }
        // Sorting makes the snapshot independent of directory iteration order.
        std::sort(state.begin(), state.end());
        return state;
    }
    // A SQLite file of another program, closed cleanly.
    void writeForeignDatabase(const fs::path& file) {
        fs::create_directories(file.parent_path());
        SQLiteConnection foreign(file);
        // The DELETE journal mode leaves no -wal or -shm files beside it, so this file alone holds
        // the foreign table.
        foreign.executeScript("PRAGMA journal_mode=DELETE; CREATE TABLE mine (x); INSERT INTO mine VALUES (42);");
    }
    // Turns one open attempt into a single string: "opened", or a prefix separating link refusals
    // from other folder errors and from SQLite errors, followed by the message.
    std::string refusal() {
        try {
            // The store is discarded at once; only whether construction threw matters.
            KnowledgeGraphStore store(workspace.path(), clock);
            return "opened";
        } catch (const KnowledgeGraphFolderError& error) {
            return std::string(error.isLinkRefused() ? "link: " : "error: ") + error.what();
        } catch (const SQLiteError& error) {
            return std::string("sqlite: ") + error.what();
        }
    }

    pimo::testing::TemporaryDirectory workspace;
    pimo::testing::TemporaryDirectory outside;
    corvane::ManualClock clock;
};

TEST_F(KnowledgeGraphConfinementTest, ALinkOnTheWayIsRefusedAndNothingOutsideChanges) {
    const struct {
        const char* name;
        std::function<void(const fs::path& ws, const fs::path& out)> arrange;
        const char* outcome;
    } cases[] = {
        {".planner linked out",
         [](const auto& ws, const auto& out) {
             fs::create_directories(out / "planner");
             fs::create_directory_symlink(out / "planner", ws / ".planner");
         },
         "link: “.planner”链接到工作区之外。"},
        {".planner linked to a missing folder outside",
         [](const auto& ws, const auto& out) { fs::create_directory_symlink(out / "nothing", ws / ".planner"); },
         "link: “.planner”链接到工作区之外。"},
        {".planner linked to a folder inside",
         [](const auto& ws, const auto&) {
             fs::create_directories(ws / "elsewhere");
             fs::create_directory_symlink("elsewhere", ws / ".planner");
         },
         "link: “.planner”链接到工作区之外。"},
        {".planner/kg linked out",
         [](const auto& ws, const auto& out) {
             fs::create_directories(ws / ".planner");
             fs::create_directories(out / "kg");
             fs::create_directory_symlink(out / "kg", ws / ".planner" / "kg");
         },
         "link: “kg”链接到工作区之外。"},
        {"a dangling link at the database file",
         [](const auto& ws, const auto& out) {
             fs::create_directories(ws / ".planner" / "kg");
             // The target does not exist, so following this link would create a new file outside.
             fs::create_symlink(out / "new.sqlite", ws / ".planner" / "kg" / "knowledge.sqlite");
         },
         "link: “knowledge.sqlite”链接到工作区之外。"},
        {"a link to another program's database",
         [this](const auto& ws, const auto& out) {
             // The foreign file's bytes are part of the snapshot, so any change to it by the open
             // fails the comparison.
             writeForeignDatabase(out / "foreign.sqlite");
             fs::create_directories(ws / ".planner" / "kg");
             fs::create_symlink(out / "foreign.sqlite", ws / ".planner" / "kg" / "knowledge.sqlite");
         },
         "link: “knowledge.sqlite”链接到工作区之外。"},
        {"a dangling link at the write-ahead log",
         [](const auto& ws, const auto& out) {
             fs::create_directories(ws / ".planner" / "kg");
             fs::create_symlink(out / "log", ws / ".planner" / "kg" / "knowledge.sqlite-wal");
         },
         "link: “knowledge.sqlite-wal”链接到工作区之外。"},
        {"a link at the shared memory",
         [](const auto& ws, const auto& out) {
             fs::create_directories(ws / ".planner" / "kg");
             pimo::testing::writeFile(out / "shm", "");
             // The outside file exists but is empty.
             fs::create_symlink(out / "shm", ws / ".planner" / "kg" / "knowledge.sqlite-shm");
         },
         "link: “knowledge.sqlite-shm”链接到工作区之外。"},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        // Both folders are reset before each row so that every arrangement starts from a clean
        // state.
        fs::remove_all(workspace / ".planner");
        fs::remove_all(workspace / "elsewhere");
        for (const auto& entry : fs::directory_iterator(outside.path())) fs::remove_all(entry.path());
        row.arrange(workspace.path(), outside.path());
        const Strings before = outsideState();

        // Only the prefix is compared, so the message may go on after the expected wording.
        EXPECT_EQ(refusal().substr(0, std::string(row.outcome).size()), row.outcome);
        KnowledgeGraphTool tool(workspace.path(), clock);
        // The tool on the same arrangement must fail as well, and must also leave the outside
        // untouched.
        const auto answer = tool.execute({{"keyword", "x"}}, {});
        EXPECT_FALSE(answer.isSuccess);
        EXPECT_EQ(outsideState(), before);
        EXPECT_FALSE(fs::exists(workspace / "elsewhere" / "kg"));
    }
}

TEST_F(KnowledgeGraphConfinementTest, TheToolAnswersALinkWithTheWorkspaceWording) {
    fs::create_directory_symlink(outside.path(), workspace / ".planner");
    KnowledgeGraphTool tool(workspace.path(), clock);
    // The tool reports the same wording, after "Error: ".
    EXPECT_EQ(tool.execute({{"keyword", "x"}}, {}).content, "Error: “.planner”链接到工作区之外。");
}

// Another thread swaps the database folder, or the folder above it, for a link to the outside and
// back, over and over, while stores open and write: whatever each open meets, nothing reaches the
// outside, also not through a store opened just before a swap.
TEST_F(KnowledgeGraphConfinementTest, AFolderSwappedForALinkWhileTheStoreOpensLeadsNowhereOutside) {
    constexpr int kRounds = 2000;
    // The swap is tried at two levels: the database folder itself and the folder above it.
    for (const char* swapped : {".planner/kg", ".planner"}) {
        SCOPED_TRACE(swapped);
        fs::remove_all(workspace / ".planner");
        for (const auto& entry : fs::directory_iterator(outside.path())) fs::remove_all(entry.path());
        fs::create_directories(workspace / ".planner" / "kg");
        // Both possible link targets exist as real folders, so an open that followed the link
        // could actually create files outside.
        fs::create_directories(outside / "kg");
        fs::create_directories(outside / ".planner" / "kg");
        const fs::path real = workspace / swapped;
        // The link sits beside the real folder. Exchanging the two names atomically makes the path
        // real point alternately to the folder and to the link.
        const fs::path link = real.string() + "-link";
        fs::create_directory_symlink(std::string(swapped) == ".planner" ? outside / ".planner" : outside / "kg", link);
        const Strings before = outsideState();

        std::atomic<bool> done{false};
        std::thread swapper([&] {
            while (!done.load()) ::renameat2(AT_FDCWD, real.c_str(), AT_FDCWD, link.c_str(), RENAME_EXCHANGE);
        });
        // Counts the rounds whose keyword write finished. Each round writes a distinct name, so
        // each one adds exactly one keyword.
        int opened = 0;
        for (int round = 0; round < kRounds; ++round) {
            try {
                KnowledgeGraphStore store(workspace.path(), clock);
                store.upsertKeyword("round " + std::to_string(round), KGKeywordKind::term, std::nullopt, std::nullopt,
                                    {});
                ++opened;
            } catch (const KnowledgeGraphFolderError&) {
                // A link met on the way, or a link met as a folder by the open just before the check.
            }
        }
        done = true;
        swapper.join();
        // After all rounds, the outside must match the snapshot taken before the swapping started.
        EXPECT_EQ(outsideState(), before);
        // The stores that opened wrote into the workspace's own folder, wherever it stood by then.
        if (fs::is_symlink(real)) ::renameat2(AT_FDCWD, real.c_str(), AT_FDCWD, link.c_str(), RENAME_EXCHANGE);
        // Once real is back in place, a fresh store on the workspace must count exactly the
        // keywords of the successful rounds.
        KnowledgeGraphStore store(workspace.path(), clock);
        EXPECT_EQ(store.keywordCount(), opened);
    }
}

}  // namespace
