#include "app/workspace/WorkspaceScaffold.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QCryptographicHash>
#include <map>
#include <set>

#include "app/workspace/CoordinatedFileIO.h"
#include "app/workspace/WorkspaceTemplates.h"
#include "tests/support/ScopedTimeZone.h"
#include "tests/support/TemporaryDirectory.h"
#include "tests/support/base/ManualClock.h"
#include "tests/support/platform/FakeCloudStatusProvider.h"

using namespace pimo;
using pimo::testing::readFile;
using pimo::testing::TemporaryDirectory;
using pimo::testing::writeFile;

namespace {

const corvane::Date kAdoption = corvane::Date::fromUnixSeconds(1740819600.0);  // 2025-03-01T09:00:00Z
constexpr const char* kShanghaiStamp = "2025-03-01T17:00:00+08:00";

// Every item under `root` with its contents ("/" marks a folder) and inode.
struct Snapshot {
    std::map<std::string, std::string> contents;
    std::map<std::string, ino_t> inodes;
    bool operator==(const Snapshot&) const = default;
};

Snapshot snapshot(const std::filesystem::path& root) {
    Snapshot result;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
        const std::string relative = std::filesystem::relative(entry.path(), root).string();
        result.contents[relative] = entry.is_directory() ? "/" : readFile(entry.path());
        struct stat info {};
        ::lstat(entry.path().c_str(), &info);
        result.inodes[relative] = info.st_ino;
    }
    return result;
}

std::string sha256(const std::string& bytes) {
    return QCryptographicHash::hash(QByteArray::fromStdString(bytes), QCryptographicHash::Sha256).toHex().toStdString();
}

class WorkspaceScaffoldTest : public ::testing::Test {
protected:
    // The root AGENTS.md keeps the zone of its first use in the process, so every test here uses one.
    pimo::testing::ScopedTimeZone zone_{"Asia/Shanghai"};
    TemporaryDirectory root_;
    platform::FakeCloudStatusProvider cloud_;
    platform::FileCoordinator coordinator_;
    CoordinatedFileIO io_{cloud_, coordinator_};
    corvane::ManualClock clock_{kAdoption};
};

TEST_F(WorkspaceScaffoldTest, EmptyFolderGetsTheFoldersAndFiveFilesByteForByteOnce) {
    ensureWorkspaceScaffold(io_, root_.path(), clock_);
    const Snapshot first = snapshot(root_.path());

    std::map<std::string, std::size_t> sizes;
    for (const auto& [path, contents] : first.contents) sizes[path] = contents == "/" ? 0 : contents.size();
    const std::size_t stamp = std::string(kShanghaiStamp).size();
    EXPECT_EQ(sizes, (std::map<std::string, std::size_t>{
                         {".planner", 0},
                         {".planner/agent", 0},
                         {".planner/agent/archive", 0},
                         {".planner/agent/archive/chat", 0},
                         {".planner/config.yaml", 58},
                         {".planner/agent/memory.md", 127},
                         {".planner/agent/log.md", 163},
                         {".planner/agent/profile.md", 733 + stamp},
                         {"AGENTS.md", 461 + stamp},
                     }));

    // Digests of the complete templates, every byte included, with the adoption time in Shanghai.
    const std::map<std::string, std::string> digests{
        {".planner/config.yaml", "1320a5a685a7dcac81829ecc8268e3fa751736b9ccece498f949e62882538742"},
        {".planner/agent/memory.md", "c49e5b85616729ccaf4aefa409362d7384ff54ebfc39d826023165613cfc750e"},
        {".planner/agent/log.md", "ba624ea5877a1bb4c57fd4b80cf3c28a1fe6373a7a95a57712f22cbdba8dd3bc"},
        {".planner/agent/profile.md", "ba79824f050f79f5eb421d66f221960f22a00133ad829c8b6ff375d2fea1c5c5"},
        {"AGENTS.md", "8df78a3e63debf6d6a613732c0fa86fd3a01b098cf418f5e001544376d84bc8c"},
    };
    for (const auto& [path, digest] : digests) EXPECT_EQ(sha256(first.contents.at(path)), digest) << path;
    const std::string& agents = first.contents.at("AGENTS.md");
    EXPECT_TRUE(agents.ends_with("\n<!-- END: pimo-managed -->"));
    EXPECT_NE(agents.find("<!-- BEGIN: pimo-managed -->\n## 工作区目录索引\n"), std::string::npos);

    clock_.advance(86400);
    ensureWorkspaceScaffold(io_, root_.path(), clock_);
    EXPECT_EQ(snapshot(root_.path()), first) << "a second adoption must write nothing";
}

TEST_F(WorkspaceScaffoldTest, ExistingItemsAndCloudPlaceholdersAreNeverTouched) {
    writeFile(root_ / ".planner" / "agent" / "memory.md", "");
    writeFile(root_ / ".planner" / "agent" / "profile.md", "my own profile");
    std::filesystem::create_directory(root_ / "AGENTS.md");
    // Not downloaded yet: writing a template now would replace the user's file when it arrives.
    writeFile(root_ / ".planner" / "agent" / ".log.md.icloud", "");
    writeFile(root_ / ".planner" / ".config.yaml.icloud", "");

    ensureWorkspaceScaffold(io_, root_.path(), clock_);

    EXPECT_EQ(readFile(root_ / ".planner" / "agent" / "memory.md"), "");
    EXPECT_EQ(readFile(root_ / ".planner" / "agent" / "profile.md"), "my own profile");
    EXPECT_TRUE(std::filesystem::is_directory(root_ / "AGENTS.md"));
    EXPECT_TRUE(std::filesystem::is_empty(root_ / "AGENTS.md"));
    EXPECT_FALSE(std::filesystem::exists(root_ / ".planner" / "agent" / "log.md"));
    EXPECT_FALSE(std::filesystem::exists(root_ / ".planner" / "config.yaml"));
    EXPECT_TRUE(std::filesystem::is_directory(root_ / ".planner" / "agent" / "archive" / "chat"));
}

TEST_F(WorkspaceScaffoldTest, TimestampsUseTheLocalZoneAndAgentsKeepsItsFirstZone) {
    const std::string agentsBefore = workspaceRootAgentsTemplate(kAdoption);
    pimo::testing::ScopedTimeZone utc("UTC");
    EXPECT_NE(profileTemplate(kAdoption).find("\nupdated: 2025-03-01T09:00:00Z\n"), std::string::npos);
    EXPECT_NE(agentsBefore.find(std::string("\nupdated: ") + kShanghaiStamp + "\n"), std::string::npos);
    EXPECT_EQ(workspaceRootAgentsTemplate(kAdoption), agentsBefore);
}

TEST_F(WorkspaceScaffoldTest, RootThatCannotHoldFilesIsLeftAloneWithoutFailing) {
    // A root that is a file stops every folder and file for every user, the superuser included.
    writeFile(root_ / "file-root", "data");
    ensureWorkspaceScaffold(io_, root_ / "file-root", clock_);
    EXPECT_EQ(readFile(root_ / "file-root"), "data");
    EXPECT_EQ(snapshot(root_.path()).contents.size(), 1u);
}

TEST_F(WorkspaceScaffoldTest, ReadOnlyRootIsLeftAloneWithoutFailing) {
    if (::geteuid() == 0) {
        GTEST_SKIP() << "running as root, which may write into read-only folders; "
                        "RootThatCannotHoldFilesIsLeftAloneWithoutFailing covers the failure path for root";
    }
    const auto readOnly = root_ / "read-only";
    std::filesystem::create_directory(readOnly);
    ::chmod(readOnly.c_str(), 0555);
    ensureWorkspaceScaffold(io_, readOnly, clock_);
    EXPECT_TRUE(std::filesystem::is_empty(readOnly));
}

}  // namespace
