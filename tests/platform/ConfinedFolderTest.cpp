#include "platform/ConfinedFolder.h"

#include <gtest/gtest.h>

#include "corvane/base/ConfinementError.h"
#include "platform/FileContents.h"
#include "tests/support/TemporaryDirectory.h"

using namespace pimo::platform;
using pimo::testing::TemporaryDirectory;
using pimo::testing::writeFile;

TEST(ConfinedFolderTest, OpensTheWorkspaceOrSaysWhyNot) {
    TemporaryDirectory dir;
    writeFile(dir / "Workspace" / "a.md", "a");
    std::filesystem::create_symlink(dir / "a-outside.md", dir / "Workspace" / "leak.md");
    writeFile(dir / "a-outside.md", "outside");

    auto root = openConfinedRoot(dir / "Workspace");
    ASSERT_TRUE(root);
    EXPECT_EQ(root.value().read("a.md"), "a");
    try {
        (void)root.value().read("leak.md");
        ADD_FAILURE() << "read through a link out of the workspace";
    } catch (const std::system_error& failure) {
        const Error error = readFailure(failure.code(), dir / "Workspace" / "leak.md");
        EXPECT_TRUE(error.isOutsideWorkspace());
        EXPECT_EQ(error.localizedDescription, "“leak.md”链接到工作区之外。");
    }

    const auto missing = openConfinedRoot(dir / "Gone");
    ASSERT_FALSE(missing);
    EXPECT_TRUE(missing.error().isFileNotFound());
    EXPECT_EQ(missing.error().localizedDescription, "文件“Gone”不存在。");

    const Error kernel = Error::of(corvane::ConfinementError::unsupportedKernel, dir / "Workspace");
    EXPECT_EQ(kernel.domain, Error::kConfinementDomain);
    EXPECT_FALSE(kernel.isOutsideWorkspace());
    EXPECT_EQ(kernel.localizedDescription,
              "此系统的内核无法把文件访问限制在工作区内（需要 Linux 5.6 或更新版本），为安全起见不读写工作区文件。");
    EXPECT_TRUE(Error::of(std::error_code(ENOENT, std::generic_category()), "x.md").isFileNotFound());
}
