#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "corvane/base/FileDescriptor.h"
#include "corvane/base/RegularFile.h"
#include "tests/support/TemporaryDirectory.h"

using corvane::FileDescriptor;
using pimo::testing::entryNames;
using pimo::testing::readFile;
using pimo::testing::TemporaryDirectory;
using pimo::testing::writeFile;

namespace {

namespace fs = std::filesystem;

// The id of a process that has ended.
pid_t endedProcess() {
    const pid_t child = ::fork();
    if (child == 0) ::_exit(0);
    ::waitpid(child, nullptr, 0);
    return child;
}

// Starts a process that writes 1 MB files without end, `fresh` ones (named after `round`, so none
// exists yet) into one folder and over `same` in another, and kills it at a random moment after it
// reported its first whole pair of writes: in the middle of a later write.
void killWriterMidway(const fs::path& fresh, const fs::path& same, int round, std::mt19937& random) {
    const std::string contents(1 << 20, 'x');
    int wrote[2];
    ASSERT_EQ(::pipe(wrote), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::close(wrote[0]);
        try {
            for (int i = 0;; ++i) {
                corvane::regular_file::writeAtomically(
                    fresh / ("new-" + std::to_string(round) + "-" + std::to_string(i) + ".md"), contents);
                corvane::regular_file::writeAtomically(same, contents);
                if (i == 0) (void)!::write(wrote[1], "w", 1);
            }
        } catch (...) {
        }
        ::_exit(1);
    }
    ::close(wrote[1]);
    pollfd firstPair{wrote[0], POLLIN, 0};
    EXPECT_EQ(::poll(&firstPair, 1, 60000), 1) << "the writer wrote nothing";
    ::close(wrote[0]);
    std::this_thread::sleep_for(std::chrono::microseconds(random() % 20000));
    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
}

}  // namespace

// Killed writers used to leave their hidden temporary files for good. New contents now stay
// nameless until they are complete, so a killed writer leaves no file at all; and what one may
// leave when it dies in the instant between linking its file and renaming it over the old one goes
// with the next write in that folder.
TEST(AtomicWriteTemporariesTest, WriterKilledMidwayLeavesNoTemporaryFile) {
    TemporaryDirectory dir;
    fs::create_directories(dir / "fresh");
    fs::create_directories(dir / "replaced");
    const fs::path same = dir / "replaced" / "same.md";
    writeFile(same, "first");
    std::mt19937 random(12345);
    for (int kill = 0; kill < 12; ++kill) {
        killWriterMidway(dir / "fresh", same, kill, random);
        for (const std::string& name : entryNames(dir / "fresh")) {
            ASSERT_TRUE(name.starts_with("new-")) << "left behind: " << name;
            EXPECT_EQ(fs::file_size(dir / "fresh" / name), 1u << 20) << name;
        }
    }
    corvane::regular_file::writeAtomically(same, "last");
    EXPECT_EQ(entryNames(dir / "replaced"), std::vector<std::string>{"same.md"});
    EXPECT_EQ(readFile(same), "last");
}

TEST(AtomicWriteTemporariesTest, TemporariesOfEndedOrLongGoneWritersAreRemovedByTheNextWrite) {
    TemporaryDirectory dir;
    const pid_t ended = endedProcess();
    const std::string running = std::to_string(::getppid());
    const std::string mine = std::to_string(::getpid());
    const std::vector<std::string> stale = {
        ".a.md.tmp-" + std::to_string(ended) + "-1f3a-0",
        ".long name 计划.md.tmp-" + std::to_string(ended) + "-ab-7",
        ".old.md.tmp-" + running + "-1-2",
    };
    const std::vector<std::string> kept = {
        ".b.md.tmp-" + running + "-1-2",  // a writer that still runs, recently
        ".c.md.tmp-" + mine + "-1-2",     // this process's own, in flight
        ".d.md.tmp-x-1-2",                // not the pattern
        ".e.md.tmp-" + std::to_string(ended) + "-1-zz",
        "f.md.tmp-" + std::to_string(ended) + "-1-2",  // not hidden
        "notes.md",
    };
    for (const auto& name : stale) writeFile(dir / name, "partial");
    for (const auto& name : kept) writeFile(dir / name, "kept");
    fs::create_directories(dir / (".g.md.tmp-" + std::to_string(ended) + "-1-2"));
    const timespec twoDaysAgo[2] = {{::time(nullptr) - 2 * 86400, 0}, {::time(nullptr) - 2 * 86400, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, (dir / stale[2]).c_str(), twoDaysAgo, 0), 0);

    corvane::regular_file::writeAtomically(dir / "notes.md", "new");

    std::vector<std::string> expected = kept;
    expected.push_back(".g.md.tmp-" + std::to_string(ended) + "-1-2");
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(entryNames(dir.path()), expected);
    EXPECT_EQ(readFile(dir / "notes.md"), "new");
}

// Where the file system cannot make nameless files, a named temporary carries the write, with the
// same promises: the old file whole until the rename, the mode kept, nothing left behind.
TEST(AtomicWriteTemporariesTest, NamedTemporaryReplacesTheFileAndLeavesNothingBehind) {
    TemporaryDirectory dir;
    writeFile(dir / "plan.md", "old");
    ::chmod((dir / "plan.md").c_str(), 0640);
    const FileDescriptor folder(::open(dir.path().c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    ASSERT_TRUE(folder.isOpen());

    corvane::regular_file::writeThroughNamedTemporary(folder.get(), "plan.md", "new");
    corvane::regular_file::writeThroughNamedTemporary(folder.get(), "fresh.md", "fresh");

    EXPECT_EQ(readFile(dir / "plan.md"), "new");
    EXPECT_EQ(fs::status(dir / "plan.md").permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    EXPECT_EQ(readFile(dir / "fresh.md"), "fresh");
    EXPECT_EQ(entryNames(dir.path()), (std::vector<std::string>{"fresh.md", "plan.md"}));
    EXPECT_THROW(corvane::regular_file::writeThroughNamedTemporary(folder.get(), "..", "x"), std::system_error);
}
