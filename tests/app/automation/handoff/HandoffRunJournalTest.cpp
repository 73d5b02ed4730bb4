#include "app/automation/handoff/HandoffRunJournal.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <optional>
#include <string>
#include <vector>

#include "corvane/base/FileDescriptor.h"
#include "tests/support/FilePermissionsEnforced.h"
#include "tests/support/FileSizeLimit.h"
#include "tests/support/TemporaryDirectory.h"
#include "tests/support/base/LogCapture.h"

using namespace pimo;
using pimo::testing::entryNames;
using pimo::testing::readFile;
using pimo::testing::writeFile;

namespace {

const HandoffLastRunRecord kFirst{"sig-1", false, corvane::Date{100}};
const HandoffLastRunRecord kSecond{"sig-2", true, corvane::Date{200}};
// A record of a file that no test appends: where it shows, a file that is not the journal's was read.
const std::string kStrangersRecord = "{\"handoff_file_z\":{\"signature\":\"s\",\"failed\":false,\"date\":1}}\n";

std::string lineOf(const std::string& fileId, const HandoffLastRunRecord& record) {
    return *encodeHandoffLastRuns({{fileId, record}}) + '\n';
}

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

// A write that fails part-way (the file may grow no further, as on a full disk) leaves a cut line
// behind; the next record still begins a line of its own and counts when read back.
TEST(HandoffRunJournalTest, ARecordAfterAWriteThatFailedPartWayIsNotLostInTheCutLine) {
    pimo::testing::TemporaryDirectory dir;
    const auto file = dir.path() / "handoff-runs.journal";
    HandoffRunJournal journal(file);
    ASSERT_TRUE(journal.append("handoff_file_a", kFirst));
    const auto whole = std::filesystem::file_size(file);
    {
        pimo::testing::FileSizeLimit limit(whole + 10);
        EXPECT_FALSE(journal.append("handoff_file_b", kSecond));
    }
    ASSERT_EQ(std::filesystem::file_size(file), whole + 10) << "a part of the line was written";

    ASSERT_TRUE(journal.append("handoff_file_c", kSecond));
    const HandoffLastRuns expected{{"handoff_file_a", kFirst}, {"handoff_file_c", kSecond}};
    EXPECT_EQ(journal.records(), expected);
    EXPECT_EQ(HandoffRunJournal(file).records(), expected) << "read back by a later application";
}

// Something that is not the journal's own file at its path (a pipe, a socket, a link, a folder,
// another user's file, readable or not) is never written, read, followed, waited on, moved or
// removed: each append says it failed, so the caller stores the record at once, and the log says
// so once.
TEST(HandoffRunJournalTest, WhatIsNotItsOwnFileIsLeftAloneAndNeverWaitedOn) {
    pimo::testing::TemporaryDirectory dir;
    const auto target = dir.path() / "elsewhere.txt";
    const struct {
        const char* name;
        std::function<void(const std::filesystem::path&)> place;
        bool anotherUsers = false;  // given to another user, which only root can
        bool obeyModes = false;     // the journal may not read what its mode closes, root neither
    } cases[] = {
        {"a pipe", [](const auto& path) { ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0); }},
        {"a socket",
         [](const auto& path) {
             const corvane::FileDescriptor socket(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
             sockaddr_un address{};
             address.sun_family = AF_UNIX;
             ASSERT_LT(path.native().size(), sizeof address.sun_path);
             path.native().copy(address.sun_path, sizeof address.sun_path - 1);
             ASSERT_EQ(::bind(socket.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
         }},
        {"a link to a file",
         [&](const auto& path) {
             writeFile(target, kStrangersRecord);
             std::filesystem::create_symlink(target, path);
         }},
        {"a folder", [](const auto& path) { std::filesystem::create_directory(path); }},
        {"another user's file", [](const auto& path) { writeFile(path, kStrangersRecord); }, true},
        {"another user's file it may not read",
         [](const auto& path) {
             writeFile(path, kStrangersRecord);
             ::chmod(path.c_str(), 0600);
         },
         true, true},
    };
    const uid_t anotherUser = ::geteuid() == 65534 ? 65533 : 65534;
    std::vector<std::string> notRun;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        LogCapture logs;
        const auto file = dir.path() / c.name / "handoff-runs.journal";
        std::filesystem::create_directories(file.parent_path());
        c.place(file);
        if (c.anotherUsers && ::chown(file.c_str(), anotherUser, static_cast<gid_t>(-1)) != 0) {
            ASSERT_EQ(errno, EPERM);
            notRun.push_back(c.name);
            continue;
        }
        const auto before = std::filesystem::symlink_status(file).type();
        ASSERT_NE(before, std::filesystem::file_type::not_found);

        EXPECT_TRUE(returnsWithoutBlocking(file, [&] {
            SCOPED_TRACE(c.name);  // the trace belongs to its thread
            std::optional<pimo::testing::FilePermissionsEnforced> enforced;
            if (c.obeyModes) enforced.emplace();
            HandoffRunJournal journal(file);
            EXPECT_TRUE(journal.records().empty());
            EXPECT_FALSE(journal.append("handoff_file_a", kFirst));
            EXPECT_FALSE(journal.append("handoff_file_b", kSecond));
            journal.clear();
        }));

        EXPECT_EQ(std::filesystem::symlink_status(file).type(), before) << "still there";
        EXPECT_EQ(entryNames(file.parent_path()), std::vector<std::string>{"handoff-runs.journal"})
            << "nothing set aside";
        if (std::filesystem::is_regular_file(file)) {
            EXPECT_EQ(readFile(file), kStrangersRecord);
        }
        EXPECT_EQ(linesStartingWith(logs, "[Handoff] run journal cannot be used ("), 1u);
        EXPECT_EQ(linesStartingWith(logs, "[Handoff] run journal cannot be read ("), 0u);
    }
    if (!notRun.empty()) {
        GTEST_SKIP() << "only root can give a file to another user; not run: " << ::testing::PrintToString(notRun);
    }
}

// A journal of ours that cannot be read would never be folded in nor emptied, and every record
// appended to it would be lost: it is set aside, said once in the log, and the journal begins afresh.
TEST(HandoffRunJournalTest, AJournalOfOursThatCannotBeReadIsSetAsideAndAFreshOneBegins) {
    pimo::testing::TemporaryDirectory dir;
    LogCapture logs;
    const auto file = dir.path() / "handoff-runs.journal";
    writeFile(file, kStrangersRecord);
    ::chmod(file.c_str(), 0);
    {
        pimo::testing::FilePermissionsEnforced enforced;
        HandoffRunJournal journal(file);
        EXPECT_TRUE(journal.records().empty());
        ASSERT_TRUE(journal.append("handoff_file_a", kFirst));
        EXPECT_EQ(journal.records(), (HandoffLastRuns{{"handoff_file_a", kFirst}}));
    }
    EXPECT_EQ(std::filesystem::file_size(file), lineOf("handoff_file_a", kFirst).size()) << "a fresh journal";

    const auto names = entryNames(dir.path());
    ASSERT_EQ(names.size(), 2u);
    EXPECT_TRUE(names[1].starts_with("handoff-runs.journal.unreadable-")) << names[1];
    EXPECT_EQ(std::filesystem::file_size(dir.path() / names[1]), kStrangersRecord.size()) << "kept as it was";
    EXPECT_EQ(linesStartingWith(logs, "[Handoff] run journal cannot be read (Permission denied); set aside as "), 1u);
}

// The journal at `file` of `size` bytes, at least kMostBytes, with a hole for most of it:
// handoff_file_c's line begins where its last kMostBytes do, after `beforeBound`, and it ends with
// the lines of handoff_file_a and handoff_file_b.
constexpr off_t kTooLarge = 4096 + static_cast<off_t>(HandoffRunJournal::kMostBytes);

void writeLargeJournal(const std::filesystem::path& file, off_t size, const std::string& beforeBound) {
    const corvane::FileDescriptor out(::open(file.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600));
    const off_t bound = size - static_cast<off_t>(HandoffRunJournal::kMostBytes);
    const std::string head = beforeBound + lineOf("handoff_file_c", kFirst);
    const std::string end = "\n" + lineOf("handoff_file_a", kFirst) + lineOf("handoff_file_b", kSecond);
    ASSERT_EQ(::pwrite(out.get(), head.data(), head.size(), bound - static_cast<off_t>(beforeBound.size())),
              static_cast<ssize_t>(head.size()));
    ASSERT_EQ(::pwrite(out.get(), end.data(), end.size(), size - static_cast<off_t>(end.size())),
              static_cast<ssize_t>(end.size()));
}

// A journal of exactly kMostBytes lies within its bound: every record in it is read, from its
// first line to its last, it is kept as it is and nothing is said in the log, and it takes the next
// record.
TEST(HandoffRunJournalTest, AJournalOfExactlyItsBoundIsReadWholeAndKept) {
    pimo::testing::TemporaryDirectory dir;
    LogCapture logs;
    const auto file = dir.path() / "handoff-runs.journal";
    constexpr auto bound = static_cast<off_t>(HandoffRunJournal::kMostBytes);
    writeLargeJournal(file, bound, "");

    HandoffRunJournal journal(file);
    const HandoffLastRuns expected{{"handoff_file_a", kFirst}, {"handoff_file_b", kSecond}, {"handoff_file_c", kFirst}};
    EXPECT_EQ(journal.records(), expected);
    EXPECT_EQ(std::filesystem::file_size(file), static_cast<std::uintmax_t>(bound)) << "kept as it is";
    EXPECT_EQ(entryNames(dir.path()), std::vector<std::string>{"handoff-runs.journal"}) << "nothing set aside";
    EXPECT_EQ(linesStartingWith(logs, "[Handoff] run journal"), 0u);

    ASSERT_TRUE(journal.append("handoff_file_d", kFirst));
    EXPECT_EQ(std::filesystem::file_size(file), bound + lineOf("handoff_file_d", kFirst).size());
}

// Of a journal past its bound, the records in the lines that lie whole in its last kMostBytes are
// read: the latest ones, which keep the runs they record from running again. The line that the
// bound cuts is skipped, also where its cut end reads as a record. The journal is cut down to the
// records read at once, so a record appended later never moves the bound past them.
TEST(HandoffRunJournalTest, OfAJournalTooLargeTheWholeLinesAtItsEndAreReadAndKept) {
    const struct {
        const char* name;
        std::string beforeBound;
        bool lineCIsWhole;
    } cases[] = {
        {"the bound cuts a line", "damaged ", false},
        {"the bound falls between lines", "damaged\n", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        pimo::testing::TemporaryDirectory dir;
        LogCapture logs;
        const auto file = dir.path() / "handoff-runs.journal";
        writeLargeJournal(file, kTooLarge, c.beforeBound);

        HandoffRunJournal journal(file);
        HandoffLastRuns expected{{"handoff_file_a", kFirst}, {"handoff_file_b", kSecond}};
        if (c.lineCIsWhole) expected["handoff_file_c"] = kFirst;
        EXPECT_EQ(journal.records(), expected);
        EXPECT_LT(std::filesystem::file_size(file), 1024u) << "cut down";
        EXPECT_EQ(linesStartingWith(logs,
                                    "[Handoff] run journal larger than 64 MiB; cut down to the records in its "
                                    "last 64 MiB"),
                  1u);

        ASSERT_TRUE(journal.append("handoff_file_d", kFirst));
        expected["handoff_file_d"] = kFirst;
        EXPECT_EQ(HandoffRunJournal(file).records(), expected) << "kept, read again by a later application";
        EXPECT_EQ(entryNames(dir.path()), std::vector<std::string>{"handoff-runs.journal"}) << "nothing set aside";
    }
}

// A journal past its bound without a whole line in its last kMostBytes (here a single line of
// nothing but zeros) holds no record that could be read: it is cut down to nothing, said once in
// the log, and the journal begins afresh, where its records would otherwise all be lost.
TEST(HandoffRunJournalTest, AJournalTooLargeWithNoWholeLineAtItsEndBeginsAfresh) {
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

    EXPECT_EQ(entryNames(dir.path()), std::vector<std::string>{"handoff-runs.journal"}) << "nothing set aside";
    EXPECT_EQ(
        linesStartingWith(logs, "[Handoff] run journal larger than 64 MiB; cut down to the records in its last 64 MiB"),
        1u);
}

// A journal past its bound that cannot be rewritten (its folder is closed to writes) takes no more
// records until it is emptied: an append would move the bound past the first records read from it.
TEST(HandoffRunJournalTest, AJournalTooLargeThatCannotBeCutDownTakesNoMoreRecords) {
    pimo::testing::TemporaryDirectory dir;
    LogCapture logs;
    const auto file = dir.path() / "journal" / "handoff-runs.journal";
    std::filesystem::create_directory(file.parent_path());
    writeLargeJournal(file, kTooLarge, "damaged\n");
    ::chmod(file.parent_path().c_str(), 0500);
    const HandoffLastRuns expected{{"handoff_file_a", kFirst}, {"handoff_file_b", kSecond}, {"handoff_file_c", kFirst}};

    pimo::testing::FilePermissionsEnforced enforced;
    HandoffRunJournal journal(file);
    EXPECT_EQ(journal.records(), expected);
    EXPECT_FALSE(journal.append("handoff_file_d", kFirst));
    EXPECT_EQ(std::filesystem::file_size(file), static_cast<std::uintmax_t>(kTooLarge));
    EXPECT_EQ(HandoffRunJournal(file).records(), expected);
    EXPECT_EQ(linesStartingWith(logs,
                                "[Handoff] run journal larger than 64 MiB; the records in its last 64 MiB are "
                                "read, but it could not be cut down: "),
              2u)
        << "once per reading";
    EXPECT_EQ(linesStartingWith(logs,
                                "[Handoff] run journal cannot be used (larger than 64 MiB, and it could not be "
                                "cut down)"),
              1u);
}

}  // namespace
