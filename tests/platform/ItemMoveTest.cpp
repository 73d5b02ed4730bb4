#include "platform/ItemMove.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>

#include "tests/support/TemporaryDirectory.h"

using namespace pimo::platform;
using pimo::testing::readFile;
using pimo::testing::TemporaryDirectory;
using pimo::testing::writeFile;
namespace fs = std::filesystem;

namespace {

TEST(ItemMoveTest, MovesFilesFoldersAndLinksAsThemselves) {
    TemporaryDirectory dir;
    writeFile(dir / "a.md", "a");
    writeFile(dir / "folder" / "inner.md", "inner");
    fs::create_symlink(dir / "a.md", dir / "link");

    ASSERT_TRUE(moveItemWithoutReplacing(dir / "a.md", dir / "b.md"));
    ASSERT_TRUE(moveItemWithoutReplacing(dir / "folder", dir / "moved"));
    ASSERT_TRUE(moveItemWithoutReplacing(dir / "link", dir / "link2"));
    EXPECT_EQ(readFile(dir / "b.md"), "a");
    EXPECT_EQ(readFile(dir / "moved" / "inner.md"), "inner");
    EXPECT_TRUE(fs::is_symlink(dir / "link2"));
    EXPECT_EQ(fs::read_symlink(dir / "link2"), dir / "a.md");
    EXPECT_FALSE(fs::exists(dir / "folder"));
}

TEST(ItemMoveTest, NeverReplacesAnExistingTarget) {
    TemporaryDirectory dir;
    writeFile(dir / "a.md", "a");
    writeFile(dir / "b.md", "b");
    fs::create_directories(dir / "empty");
    for (const char* target : {"b.md", "empty"}) {
        const auto moved = moveItemWithoutReplacing(dir / "a.md", dir / target);
        ASSERT_FALSE(moved) << target;
        EXPECT_TRUE(moved.error().isPosix(EEXIST)) << target;
    }
    EXPECT_EQ(readFile(dir / "a.md"), "a");
    EXPECT_EQ(readFile(dir / "b.md"), "b");
    EXPECT_TRUE(fs::is_empty(dir / "empty"));
    EXPECT_TRUE(moveItemWithoutReplacing(dir / "none", dir / "x").error().isFileNotFound());
}

// /dev/shm is a separate file system on most machines: a move there must copy, never replace, and
// remove the source only after a complete copy.
TEST(ItemMoveTest, CopiesAcrossFileSystemsWithoutReplacing) {
    TemporaryDirectory here;
    char pattern[] = "/dev/shm/pimo-move-XXXXXX";
    if (!::mkdtemp(pattern)) GTEST_SKIP() << "no writable /dev/shm";
    const fs::path there = pattern;
    struct stat hereStat {
    }, thereStat{};
    ::stat(here.path().c_str(), &hereStat);
    ::stat(there.c_str(), &thereStat);
    if (hereStat.st_dev == thereStat.st_dev) {
        fs::remove_all(there);
        GTEST_SKIP() << "/dev/shm is on the same file system";
    }
    writeFile(here / "folder" / "inner.md", "inner");
    fs::create_symlink("inner.md", here / "folder" / "link");
    writeFile(here / "a.md", "a");
    writeFile(there / "a.md", "taken");

    const auto refused = moveItemWithoutReplacing(here / "a.md", there / "a.md");
    EXPECT_TRUE(!refused && refused.error().isPosix(EEXIST));
    EXPECT_EQ(readFile(here / "a.md"), "a");
    EXPECT_EQ(readFile(there / "a.md"), "taken");

    EXPECT_TRUE(moveItemWithoutReplacing(here / "folder", there / "folder"));
    EXPECT_FALSE(fs::exists(here / "folder"));
    EXPECT_EQ(readFile(there / "folder" / "inner.md"), "inner");
    EXPECT_EQ(fs::read_symlink(there / "folder" / "link"), "inner.md");
    fs::remove_all(there);
}

}  // namespace
