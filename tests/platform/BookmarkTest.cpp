#include "platform/Bookmark.h"

#include <gtest/gtest.h>

#include "tests/support/NestedJson.h"
#include "tests/support/TemporaryDirectory.h"

using namespace pimo::platform;
using pimo::testing::TemporaryDirectory;

TEST(BookmarkTest, ResolvesTheSameFolderUntilItIsReplacedOrGone) {
    TemporaryDirectory dir;
    const auto folder = dir / "Workspace";
    std::filesystem::create_directory(folder);
    auto data = Bookmark::create(dir.path().string() + "/./Workspace/");
    ASSERT_TRUE(data);

    auto same = Bookmark::resolve(data.value());
    ASSERT_TRUE(same);
    EXPECT_EQ(same->path, folder);
    EXPECT_FALSE(same->isStale);

    // Another folder now sits at the path: the old one still exists elsewhere, so inodes differ.
    std::filesystem::rename(folder, dir / "Old");
    std::filesystem::create_directory(folder);
    auto replaced = Bookmark::resolve(data.value());
    ASSERT_TRUE(replaced);
    EXPECT_EQ(replaced->path, folder);
    EXPECT_TRUE(replaced->isStale);

    std::filesystem::remove(folder);
    EXPECT_FALSE(Bookmark::resolve(data.value()));
}

TEST(BookmarkTest, CreationFailsForMissingItemsAndGarbageNeverResolves) {
    TemporaryDirectory dir;
    const auto missing = Bookmark::create(dir / "nowhere");
    ASSERT_FALSE(missing);
    EXPECT_TRUE(missing.error().isFileNotFound());
    EXPECT_EQ(missing.error().localizedDescription, "文件“nowhere”不存在。");

    const auto bad = Bookmark::create(dir.path().string() + "/\xff");
    ASSERT_FALSE(bad);
    EXPECT_TRUE(bad.error().isPosix(EILSEQ));

    const std::string garbage[] = {
        "",
        "not json",
        R"({"v":2,"path":"/","dev":1,"ino":1})",
        R"({"v":1,"path":"relative","dev":1,"ino":1})",
        R"({"v":1,"path":"/","dev":-1,"ino":1})",
        R"({"v":1,"dev":1,"ino":1})",
        R"({"v":"1","path":"/","dev":1,"ino":1})",
    };
    for (const auto& text : garbage) EXPECT_FALSE(Bookmark::resolve(Data(text.begin(), text.end()))) << text;

    // A record of an existing folder with one more member: nested within the bound it resolves,
    // beyond the bound it is refused like garbage.
    const auto record = Bookmark::create(dir.path());
    ASSERT_TRUE(record);
    const auto withMember = [&](std::size_t depth) {
        std::string text(record.value().begin(), record.value().end() - 1);
        text += ",\"x\":" + pimo::testing::nestedArrays(depth) + "}";
        return Data(text.begin(), text.end());
    };
    EXPECT_TRUE(Bookmark::resolve(withMember(500)));
    EXPECT_FALSE(Bookmark::resolve(withMember(100'000)));
}
