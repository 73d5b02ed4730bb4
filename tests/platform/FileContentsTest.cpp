#include "platform/FileContents.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "tests/support/TemporaryDirectory.h"

using namespace pimo::platform;
using pimo::testing::TemporaryDirectory;
using pimo::testing::writeFile;

TEST(FileContentsTest, ReadsRegularFilesAndRefusesEverythingElseWithoutBlocking) {
    TemporaryDirectory dir;
    writeFile(dir / "a.md", std::string("bytes\0\xff kept", 13));
    ASSERT_EQ(::mkfifo((dir / "pipe").c_str(), 0600), 0);

    const auto text = readFileContents(dir / "a.md");
    ASSERT_TRUE(text);
    EXPECT_EQ(text.value(), std::string("bytes\0\xff kept", 13));

    struct Case {
        const char* name;
        int err;
        const char* description;
    };
    const Case cases[] = {
        {"missing.md", ENOENT, "文件“missing.md”不存在。"},
        {"pipe", EINVAL, "“pipe”不是普通文件。"},  // a FIFO with no writer would block a plain read
    };
    for (const auto& c : cases) {
        const auto result = readFileContents(dir / c.name);
        ASSERT_FALSE(result) << c.name;
        EXPECT_TRUE(result.error().isPosix(c.err)) << c.name;
        EXPECT_EQ(result.error().localizedDescription, c.description);
    }
    EXPECT_TRUE(readFileContents(dir.path()).error().isPosix(EISDIR));
}

TEST(FileContentsTest, RefusesFilesBeyondTheSizeLimitWithoutReadingThem) {
    TemporaryDirectory dir;
    writeFile(dir / "eleven.md", "0123456789A");
    EXPECT_EQ(readFileContents(dir / "eleven.md", 11).value(), "0123456789A");
    const auto refused = readFileContents(dir / "eleven.md", 10);
    ASSERT_FALSE(refused);
    EXPECT_TRUE(refused.error().isPosix(EFBIG));
    EXPECT_EQ(refused.error().localizedDescription, "“eleven.md”超出了允许的文件大小。");
}
