#include "platform/ConfinedFolder.h"

#include <gtest/gtest.h>

#include <string>
#include <system_error>

#include "platform/FileContents.h"
#include "tests/support/TemporaryDirectory.h"
#include "tests/support/WithoutOpenat2.h"

using namespace pimo::platform;
using pimo::testing::TemporaryDirectory;
using pimo::testing::writeFile;

namespace {

const std::string kUnsupportedKernelText =
    "此系统的内核无法把文件访问限制在工作区内（需要 Linux 5.6 或更新版本），为安全起见不读写工作区文件。";

}  // namespace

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

    EXPECT_TRUE(Error::of(std::error_code(ENOENT, std::generic_category()), "x.md").isFileNotFound());
}

// On a kernel that cannot confine, the workspace is not opened at all (never unconfined), and the
// error says why in the user's words.
TEST(ConfinedFolderTest, AKernelThatCannotConfineIsRefusedInTheUsersWords) {
    TemporaryDirectory dir;
    writeFile(dir / "Workspace" / "a.md", "a");
    const int status = pimo::testing::runWithoutOpenat2([&] {
        const auto root = openConfinedRoot(dir / "Workspace");
        if (root) return 1;
        const Error& error = root.error();
        if (error.domain != Error::kConfinementDomain || error.isOutsideWorkspace()) return 2;
        return error.localizedDescription == kUnsupportedKernelText ? 0 : 3;
    });
    EXPECT_EQ(status, 0) << "1: opened, 2: another error, 3: another text";
}
