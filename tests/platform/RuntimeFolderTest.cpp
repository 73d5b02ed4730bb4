#include "platform/RuntimeFolder.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "tests/support/ScopedEnvironmentVariable.h"
#include "tests/support/TemporaryDirectory.h"

using namespace pimo::platform;
using pimo::testing::ScopedEnvironmentVariable;
using pimo::testing::TemporaryDirectory;
namespace fs = std::filesystem;

namespace {

mode_t modeOf(const fs::path& path) {
    struct stat status {};
    EXPECT_EQ(::lstat(path.c_str(), &status), 0) << path;
    return status.st_mode & 07777;
}

void makeFolder(const fs::path& path, mode_t mode) {
    fs::create_directories(path);
    ::chmod(path.c_str(), mode);
}

// Any user but the one running the tests (who is root on the test machines): "nobody".
constexpr uid_t kAnotherUser = 65534;

// Where sockets and locks go: the session's runtime folder only when it is the user's own and
// closed to others; else a folder of ours below the cache folder, made and kept 0700; never the
// shared temporary folder, nor a folder of another user.
TEST(RuntimeFolderTest, ThePrivateFolderIsTheUsersOwnAndClosedToOthers) {
    struct Case {
        const char* name;
        std::function<void(const fs::path& dir)> prepare;
        bool runtimeSet;
        bool cacheSet;
        const char* expected;  // below the test's folder; nullptr: refused
        // Below the test's folder: made over to another user once prepared (which takes root).
        const char* anotherUsers = nullptr;
    };
    const Case cases[] = {
        {"a private session folder", [](const fs::path& d) { makeFolder(d / "run", 0700); }, true, true, "run"},
        {"a session folder others may enter", [](const fs::path& d) { makeFolder(d / "run", 0755); }, true, true,
         "cache/pimo-runtime"},
        {"a session folder that is a link",
         [](const fs::path& d) {
             makeFolder(d / "real", 0700);
             fs::create_directory_symlink(d / "real", d / "run");
         },
         true, true, "cache/pimo-runtime"},
        {"a missing session folder", [](const fs::path&) {}, true, true, "cache/pimo-runtime"},
        {"no session folder, no cache folder set", [](const fs::path&) {}, false, false, "home/.cache/pimo-runtime"},
        {"our folder left open to others", [](const fs::path& d) { makeFolder(d / "cache" / "pimo-runtime", 0777); },
         false, true, "cache/pimo-runtime"},
        {"our folder is a link",
         [](const fs::path& d) {
             makeFolder(d / "elsewhere", 0700);
             fs::create_directories(d / "cache");
             fs::create_directory_symlink(d / "elsewhere", d / "cache" / "pimo-runtime");
         },
         false, true, nullptr},
        {"a private session folder of another user", [](const fs::path& d) { makeFolder(d / "run", 0700); }, true, true,
         "cache/pimo-runtime", "run"},
        {"our folder belongs to another user",
         [](const fs::path& d) { makeFolder(d / "cache" / "pimo-runtime", 0700); }, false, true, nullptr,
         "cache/pimo-runtime"},
    };
    std::vector<std::string> notRun;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TemporaryDirectory dir;
        c.prepare(dir.path());
        if (c.anotherUsers && ::chown((dir / c.anotherUsers).c_str(), kAnotherUser, kAnotherUser) != 0) {
            ASSERT_EQ(errno, EPERM) << "chown " << c.anotherUsers;
            notRun.push_back(c.name);
            continue;
        }
        ScopedEnvironmentVariable runtime("XDG_RUNTIME_DIR",
                                          c.runtimeSet ? std::optional((dir / "run").string()) : std::nullopt);
        ScopedEnvironmentVariable cache("XDG_CACHE_HOME",
                                        c.cacheSet ? std::optional((dir / "cache").string()) : std::nullopt);
        ScopedEnvironmentVariable home("HOME", (dir / "home").string());

        const auto folder = privateRuntimeFolder();

        if (!c.expected) {
            EXPECT_FALSE(folder);
            continue;
        }
        ASSERT_TRUE(folder) << folder.error().localizedDescription;
        EXPECT_EQ(folder.value(), dir / c.expected);
        EXPECT_EQ(modeOf(folder.value()) & 077, 0u);
    }
    if (!notRun.empty()) {
        GTEST_SKIP() << "only root can give a folder to another user; not run: " << ::testing::PrintToString(notRun);
    }
}

TEST(RuntimeFolderTest, WithoutAnyFolderOfTheUsersThereIsNone) {
    ScopedEnvironmentVariable runtime("XDG_RUNTIME_DIR", std::nullopt);
    ScopedEnvironmentVariable cache("XDG_CACHE_HOME", std::nullopt);
    ScopedEnvironmentVariable home("HOME", std::nullopt);
    EXPECT_FALSE(privateRuntimeFolder()) << "never the shared temporary folder";
}

}  // namespace
