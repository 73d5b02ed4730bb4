#include "app/automation/handoff/HandoffRunJournal.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <string>
#include <vector>

#include "tests/support/TemporaryDirectory.h"
#include "tests/support/base/LogCapture.h"

using namespace pimo;
using pimo::testing::readFile;
using pimo::testing::writeFile;

namespace {

const HandoffLastRunRecord kFirst{"sig-1", false, corvane::Date{100}};
const HandoffLastRunRecord kSecond{"sig-2", true, corvane::Date{200}};

// Runs `work` on a thread of its own and says whether it returned within a generous bound. A pipe at
// `pipe` that the work waits on is opened for reading and writing afterwards, which ends any such
// wait, so that a journal that blocks fails the test instead of hanging it.
bool returnsWithoutBlocking(const std::filesystem::path& pipe, std::function<void()> work) {
    auto done = std::async(std::launch::async, std::move(work));
    const bool returned = done.wait_for(std::chrono::seconds(30)) == std::future_status::ready;
    if (!returned) ::close(::open(pipe.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC));
    done.wait();
    return returned;
}

std::size_t linesStartingWith(const LogCapture& logs, const std::string& start) {
    std::size_t count = 0;
    for (const auto& line : logs.messages("handoff-scheduler")) count += line.starts_with(start);
    return count;
}

// The file the application keeps and the in-memory one the tests use behave alike.
TEST(HandoffRunJournalTest, KeepsEachFilesLastRecordUntilCleared) {
    pimo::testing::TemporaryDirectory dir;
    const auto file = dir.path() / "config" / "pimo" / "handoff-runs.journal";
    HandoffRunJournal onDisk(file);
    HandoffRunJournal inMemory;
    for (HandoffRunJournal* journal : {&onDisk, &inMemory}) {
        EXPECT_TRUE(journal->records().empty());
        ASSERT_TRUE(journal->append("handoff_file_a", kFirst));
        ASSERT_TRUE(journal->append("handoff_file_b", kFirst));
        ASSERT_TRUE(journal->append("handoff_file_a", kSecond));
        EXPECT_EQ(journal->records(), (HandoffLastRuns{{"handoff_file_a", kSecond}, {"handoff_file_b", kFirst}}));
        journal->clear();
        EXPECT_TRUE(journal->records().empty());
    }
    EXPECT_FALSE(std::filesystem::exists(file)) << "an empty journal leaves no file";

    ASSERT_TRUE(onDisk.append("handoff_file_a", kFirst));
    struct stat status {};
    ASSERT_EQ(::stat(file.c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0600u) << "closed to other users, as the settings are";
    ASSERT_EQ(::stat(file.parent_path().c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0700u) << "in a folder closed to other users, as the settings' is";
    EXPECT_EQ(HandoffRunJournal(file).records(), (HandoffLastRuns{{"handoff_file_a", kFirst}}))
        << "read back by a later application";
}

// A crash can cut the last line short, and a line can be damaged: the complete lines still count,
// and a record appended after a cut line (by the next application) is not swallowed by it.
TEST(HandoffRunJournalTest, LinesCutShortOrDamagedAreSkipped) {
    pimo::testing::TemporaryDirectory dir;
    const auto file = dir.path() / "handoff-runs.journal";
    HandoffRunJournal journal(file);
    ASSERT_TRUE(journal.append("handoff_file_a", kFirst));
    std::ofstream(file, std::ios::app) << "not json\n{\"handoff_file_x\":{\"signature\":\"s\"}}\n";
    ASSERT_TRUE(journal.append("handoff_file_b", kSecond));
    std::ofstream(file, std::ios::app) << R"({"handoff_file_c":{"signature":"s","failed":false,"da)";
    EXPECT_EQ(journal.records(), (HandoffLastRuns{{"handoff_file_a", kFirst}, {"handoff_file_b", kSecond}}));

    HandoffRunJournal next(file);
    ASSERT_TRUE(next.append("handoff_file_d", kFirst));
    EXPECT_EQ(next.records(),
              (HandoffLastRuns{{"handoff_file_a", kFirst}, {"handoff_file_b", kSecond}, {"handoff_file_d", kFirst}}));
}

// Something that is not the journal's own file at its path (a pipe, a link, a folder, another
// user's file) is never written, read, followed, waited on or removed: each append says it failed,
// so the caller stores the record at once, and the log says so once.
TEST(HandoffRunJournalTest, WhatIsNotItsOwnFileIsLeftAloneAndNeverWaitedOn) {
    pimo::testing::TemporaryDirectory dir;
    const auto target = dir.path() / "elsewhere.txt";
    const struct {
        const char* name;
        std::function<bool(const std::filesystem::path&)> place;  // false: this machine cannot
    } cases[] = {
        {"a pipe", [](const auto& path) { return ::mkfifo(path.c_str(), 0600) == 0; }},
        {"a link to a file",
         [&](const auto& path) {
             writeFile(target, "{\"handoff_file_z\":{\"signature\":\"s\",\"failed\":false,\"date\":1}}\n");
             std::filesystem::create_symlink(target, path);
             return true;
         }},
        {"a folder", [](const auto& path) { return std::filesystem::create_directory(path); }},
        {"another user's file",
         [](const auto& path) {
             writeFile(path, "");
             return ::chown(path.c_str(), 65534, 65534) == 0;
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        LogCapture logs;
        const auto file = dir.path() / c.name / "handoff-runs.journal";
        std::filesystem::create_directories(file.parent_path());
        if (!c.place(file)) continue;
        const auto before = std::filesystem::symlink_status(file).type();

        EXPECT_TRUE(returnsWithoutBlocking(file, [&] {
            HandoffRunJournal journal(file);
            EXPECT_TRUE(journal.records().empty());
            EXPECT_FALSE(journal.append("handoff_file_a", kFirst));
            EXPECT_FALSE(journal.append("handoff_file_b", kSecond));
            journal.clear();
        }));

        EXPECT_EQ(std::filesystem::symlink_status(file).type(), before) << "still there";
        if (std::filesystem::exists(target)) {
            EXPECT_EQ(readFile(target), "{\"handoff_file_z\":{\"signature\":\"s\",\"failed\":false,\"date\":1}}\n");
        }
        EXPECT_EQ(linesStartingWith(logs, "[Handoff] run journal cannot be used ("), 1u);
    }
}

// A journal that cannot be read would never be folded in nor emptied, and every record appended to
// it would be lost: it is set aside, said once in the log, and the journal begins afresh.
TEST(HandoffRunJournalTest, AJournalTooLargeToReadIsSetAsideAndAFreshOneBegins) {
    pimo::testing::TemporaryDirectory dir;
    LogCapture logs;
    const auto file = dir.path() / "handoff-runs.journal";
    writeFile(file, "");
    std::filesystem::resize_file(file, HandoffRunJournal::kMostBytes + 1);

    HandoffRunJournal journal(file);
    EXPECT_TRUE(journal.records().empty());
    ASSERT_TRUE(journal.append("handoff_file_a", kFirst));
    EXPECT_EQ(journal.records(), (HandoffLastRuns{{"handoff_file_a", kFirst}}));
    EXPECT_LT(std::filesystem::file_size(file), 1024u) << "a fresh journal";

    std::vector<std::filesystem::path> aside;
    for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
        if (entry.path().filename().string().starts_with("handoff-runs.journal.unreadable-"))
            aside.push_back(entry.path());
    }
    ASSERT_EQ(aside.size(), 1u);
    EXPECT_EQ(std::filesystem::file_size(aside[0]), HandoffRunJournal::kMostBytes + 1);
    EXPECT_EQ(linesStartingWith(logs, "[Handoff] run journal cannot be read (too large); set aside as "), 1u);
}

}  // namespace
