#include "app/automation/handoff/HandoffRunJournal.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include "tests/support/TemporaryDirectory.h"

using namespace pimo;

namespace {

const HandoffLastRunRecord kFirst{"sig-1", false, corvane::Date{100}};
const HandoffLastRunRecord kSecond{"sig-2", true, corvane::Date{200}};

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
    EXPECT_EQ(HandoffRunJournal(file).records(), (HandoffLastRuns{{"handoff_file_a", kFirst}}))
        << "read back by a later application";
}

// A crash can cut the last line short, and a line can be damaged: the complete lines still count.
TEST(HandoffRunJournalTest, LinesCutShortOrDamagedAreSkipped) {
    pimo::testing::TemporaryDirectory dir;
    const auto file = dir.path() / "handoff-runs.journal";
    HandoffRunJournal journal(file);
    ASSERT_TRUE(journal.append("handoff_file_a", kFirst));
    std::ofstream(file, std::ios::app) << "not json\n{\"handoff_file_x\":{\"signature\":\"s\"}}\n";
    ASSERT_TRUE(journal.append("handoff_file_b", kSecond));
    std::ofstream(file, std::ios::app) << R"({"handoff_file_c":{"signature":"s","failed":false,"da)";
    EXPECT_EQ(journal.records(), (HandoffLastRuns{{"handoff_file_a", kFirst}, {"handoff_file_b", kSecond}}));
}

}  // namespace
