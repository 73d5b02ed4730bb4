#include "platform/ConfinedDirectory.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include "tests/support/TemporaryDirectory.h"

using pimo::platform::ConfinedDirectory;
using pimo::testing::TemporaryDirectory;
using pimo::testing::writeFile;

namespace {

TEST(ConfinedDirectoryTest, ReadsFilesBeneathTheRootOnly) {
    TemporaryDirectory outside;
    TemporaryDirectory workspace;
    writeFile(outside / "secret.md", "secret");
    writeFile(workspace / "notes/a.md", "笔记");
    writeFile(workspace / "bad.md", "\xff\xfe");
    writeFile(workspace / "big.md", std::string(100, 'x'));
    std::filesystem::create_symlink("notes/a.md", workspace / "inside-link.md");
    std::filesystem::create_symlink(outside / "secret.md", workspace / "outside-link.md");
    std::filesystem::create_symlink("../" + outside.path().filename().string() + "/secret.md",
                                    workspace / "relative-out.md");
    ASSERT_EQ(::mkfifo((workspace / "pipe.md").c_str(), 0600), 0);

    const ConfinedDirectory folder(workspace.path());
    EXPECT_EQ(folder.readUtf8("notes/a.md", 1024), "笔记");
    EXPECT_EQ(folder.readUtf8(workspace / "notes/a.md", 1024), "笔记");
    EXPECT_EQ(folder.readUtf8("inside-link.md", 1024), "笔记");
    EXPECT_EQ(folder.readUtf8("outside-link.md", 1024), std::nullopt);
    EXPECT_EQ(folder.readUtf8("relative-out.md", 1024), std::nullopt);
    EXPECT_EQ(folder.readUtf8("../" + outside.path().filename().string() + "/secret.md", 1024), std::nullopt);
    EXPECT_EQ(folder.readUtf8(outside / "secret.md", 1024), std::nullopt);
    EXPECT_EQ(folder.readUtf8("bad.md", 1024), std::nullopt);
    EXPECT_EQ(folder.readUtf8("big.md", 99), std::nullopt);
    EXPECT_EQ(folder.readUtf8("big.md", 100), std::string(100, 'x'));
    EXPECT_EQ(folder.readUtf8("pipe.md", 1024), std::nullopt);  // refused, not waited on
    EXPECT_EQ(folder.readUtf8("notes", 1024), std::nullopt);
    EXPECT_EQ(folder.readUtf8("missing.md", 1024), std::nullopt);

    const ConfinedDirectory missing(workspace / "nowhere");
    EXPECT_EQ(missing.readUtf8("a.md", 1024), std::nullopt);
}

}  // namespace
