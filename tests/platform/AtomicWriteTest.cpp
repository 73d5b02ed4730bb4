#include "platform/AtomicWrite.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <set>
#include <thread>
#include <vector>

#include "tests/support/FileSizeLimit.h"
#include "tests/support/TemporaryDirectory.h"
#include "tests/support/base/DurabilityProbe.h"

using namespace pimo::platform;
using pimo::testing::DurabilityProbe;
using pimo::testing::FileSizeLimit;
using pimo::testing::readFile;
using pimo::testing::TemporaryDirectory;
using pimo::testing::writeFile;

namespace {

mode_t modeOf(const std::filesystem::path& path) {
    struct stat info {};
    ::lstat(path.c_str(), &info);
    return info.st_mode & 07777;
}

// Everything in `folder` but the named files: temporary files must never be left behind.
std::vector<std::string> strayEntries(const std::filesystem::path& folder, const std::set<std::string>& expected) {
    std::vector<std::string> stray;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        const std::string name = entry.path().filename().string();
        if (!expected.count(name)) stray.push_back(name);
    }
    return stray;
}

}  // namespace

TEST(AtomicWriteTest, CreatesAndReplacesFilesKeepingTheReplacedMode) {
    TemporaryDirectory dir;
    const auto file = dir / "plan.md";
    const mode_t oldMask = ::umask(022);

    ASSERT_TRUE(writeFileAtomically(file, "第一版"));
    EXPECT_EQ(readFile(file), "第一版");
    EXPECT_EQ(modeOf(file), 0644u);

    ::chmod(file.c_str(), 0640);
    ASSERT_TRUE(writeFileAtomically(file, "second"));
    EXPECT_EQ(readFile(file), "second");
    EXPECT_EQ(modeOf(file), 0640u);

    ASSERT_TRUE(writeFileAtomically(file, "", {.mode = 0600}));
    EXPECT_EQ(readFile(file), "");
    EXPECT_EQ(modeOf(file), 0600u);
    EXPECT_TRUE(strayEntries(dir.path(), {"plan.md"}).empty());
    ::umask(oldMask);
}

TEST(AtomicWriteTest, ReplacesASymbolicLinkInsteadOfWritingThroughIt) {
    TemporaryDirectory dir;
    writeFile(dir / "outside.txt", "keep");
    std::filesystem::create_symlink(dir / "outside.txt", dir / "link.md");

    ASSERT_TRUE(writeFileAtomically(dir / "link.md", "new"));
    EXPECT_FALSE(std::filesystem::is_symlink(dir / "link.md"));
    EXPECT_EQ(readFile(dir / "link.md"), "new");
    EXPECT_EQ(readFile(dir / "outside.txt"), "keep");
}

TEST(AtomicWriteTest, ConcurrentReadersSeeTheOldOrTheNewContentsOnly) {
    TemporaryDirectory dir;
    const auto file = dir / "state.json";
    const std::string a(64 * 1024, 'a');
    const std::string b(96 * 1024, 'b');
    ASSERT_TRUE(writeFileAtomically(file, a));

    std::atomic<bool> done{false};
    std::atomic<int> torn{0};
    std::thread reader([&] {
        while (!done) {
            const std::string seen = readFile(file);
            if (seen != a && seen != b) ++torn;
        }
    });
    for (int i = 0; i < 200; ++i) ASSERT_TRUE(writeFileAtomically(file, i % 2 ? a : b));
    done = true;
    reader.join();
    EXPECT_EQ(torn, 0);
    EXPECT_TRUE(strayEntries(dir.path(), {"state.json"}).empty());
}

// The new contents reach the disk before they get the name, and the folder holding the name after;
// a disk that cannot take them fails the write before the old file is touched.
TEST(AtomicWriteTest, SyncsTheDataBeforeNamingItAndFailsWhenTheSyncFails) {
    TemporaryDirectory dir;
    const auto file = dir / "plan.md";
    {
        DurabilityProbe probe;
        ASSERT_TRUE(writeFileAtomically(file, "first"));
        EXPECT_EQ(probe.steps(file), (std::vector<std::string>{"sync data", "link plan.md", "sync folder"}));
    }
    {
        DurabilityProbe probe(EIO);
        const auto result = writeFileAtomically(file, "second");
        ASSERT_FALSE(result);
        EXPECT_TRUE(result.error().isPosix(EIO));
        EXPECT_EQ(result.error().localizedDescription, "读写“plan.md”时发生输入输出错误。");
        EXPECT_EQ(probe.steps(file), std::vector<std::string>{"fail data sync"});
    }
    EXPECT_EQ(readFile(file), "first");
    EXPECT_TRUE(strayEntries(dir.path(), {"plan.md"}).empty());
    {
        DurabilityProbe probe;
        ASSERT_TRUE(writeFileAtomically(file, "third"));
        EXPECT_EQ(probe.steps(file), (std::vector<std::string>{"sync data", "link temporary",
                                                               "rename temporary to plan.md", "sync folder"}));
    }
}

TEST(AtomicWriteTest, ReadOnlyFolderFailsClearlyAndKeepsTheOldFile) {
    if (::geteuid() == 0) {
        GTEST_SKIP() << "running as root, which may write into read-only folders; "
                        "WriteFailingMidwayKeepsTheOldFile covers the failure path for root";
    }
    TemporaryDirectory dir;
    const auto file = dir / "ro" / "memory.md";
    writeFile(file, "old entries");
    ::chmod((dir / "ro").c_str(), 0555);

    const auto result = writeFileAtomically(file, "new");
    ASSERT_FALSE(result);
    EXPECT_TRUE(result.error().isPosix(EACCES));
    EXPECT_EQ(result.error().localizedDescription, "没有权限访问“memory.md”。");
    EXPECT_EQ(readFile(file), "old entries");
    EXPECT_TRUE(strayEntries(dir / "ro", {"memory.md"}).empty());
}

TEST(AtomicWriteTest, WriteFailingMidwayKeepsTheOldFile) {
    // A file-size limit binds root as well, so the write into the temporary file fails for everyone.
    TemporaryDirectory dir;
    const auto file = dir / "memory.md";
    writeFile(file, "old entries");

    const auto result = [&] {
        FileSizeLimit limit(1024);
        return writeFileAtomically(file, std::string(64 * 1024, 'x'));
    }();

    ASSERT_FALSE(result);
    EXPECT_TRUE(result.error().isPosix(EFBIG));
    EXPECT_EQ(result.error().localizedDescription, "“memory.md”超出了允许的文件大小。");
    EXPECT_EQ(readFile(file), "old entries");
    EXPECT_TRUE(strayEntries(dir.path(), {"memory.md"}).empty());
}

TEST(AtomicWriteTest, RefusesTargetsThatCannotBeFiles) {
    TemporaryDirectory dir;
    writeFile(dir / "notes", "a file, not a folder");
    std::filesystem::create_directory(dir / "folder");
    struct Case {
        std::filesystem::path target;
        int err;
        const char* description;
    };
    const Case cases[] = {
        {dir / "notes" / "a.md", ENOTDIR, "“a.md”的路径中有一项不是文件夹。"},
        {dir / "missing" / "a.md", ENOENT, "文件“a.md”不存在。"},
        {dir / "folder", EISDIR, "“folder”是一个文件夹。"},
    };
    for (const auto& c : cases) {
        const auto result = writeFileAtomically(c.target, "x");
        ASSERT_FALSE(result) << c.target;
        EXPECT_TRUE(result.error().isPosix(c.err)) << c.target << " " << result.error().code;
        EXPECT_EQ(result.error().localizedDescription, c.description);
    }
    EXPECT_EQ(readFile(dir / "notes"), "a file, not a folder");
}
