/*
 * Tests ChatArchiveService, which appends archived chat rounds to one Markdown file per local day
 * under the workspace, together with the ChatArchiveFormat helpers behind it. Each test submits
 * messages, waits for the background worker to go idle and compares the day file. They cover a
 * golden file, the day-file character cap, day rollover, a missing root, a root switch with work
 * queued, an unreadable file, retention and the formatting of single lines.
 */
#include "app/agent/memory/ChatArchiveService.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>

#include "app/agent/memory/ChatArchiveFormat.h"
#include "app/workspace/CoordinatedFileIO.h"
#include "corvane/base/Text.h"
#include "platform/LocalCloudStatusProvider.h"
#include "tests/app/agent/ChatMessages.h"
#include "tests/support/ScopedTimeZone.h"
#include "tests/support/TemporaryDirectory.h"
#include "tests/support/base/ManualClock.h"
#include "tests/support/base/Signal.h"

using namespace pimo;
using namespace std::chrono_literals;
using corvane::LLMMessage;
using pimo::testing::assistant;
using pimo::testing::at;
using pimo::testing::calling;
using pimo::testing::readFile;
using pimo::testing::repeated;
using pimo::testing::TemporaryDirectory;
using pimo::testing::toolResult;
using pimo::testing::user;
using pimo::testing::writeFile;

namespace {

// The archive file for one local day: for "2026-03-05" it is
// .planner/agent/archive/chat/2026-03-05.md under the root.
std::filesystem::path dayFile(const std::filesystem::path& root, const std::string& day) {
    return root / ".planner" / "agent" / "archive" / "chat" / (day + ".md");
}

class ChatArchiveTest : public ::testing::Test {
protected:
    pimo::testing::ScopedTimeZone zone_{"Asia/Shanghai"};
    TemporaryDirectory workspace_;
    platform::LocalCloudStatusProvider cloud_;
    platform::FileCoordinator coordinator_;
    CoordinatedFileIO io_{cloud_, coordinator_};
    // This moment gives the stamp seen in the expected entry headers, 2026-03-05T21:14:03+08:00.
    corvane::ManualClock clock_{at("2026-03-05 21:14:03")};

    // Submits and waits until the archive has written (or dropped) it.
    static void archiveNow(ChatArchiveService& archive, std::vector<LLMMessage> messages, ChatArchiveReason reason,
                           std::optional<ChatArchiveSource> source = std::nullopt) {
        archive.archive(std::move(messages), reason, source);
        // archive() returns before writing; waiting lets each submission land before the next one
        // or the next check.
        ASSERT_TRUE(archive.waitUntilIdle(5s));
    }
};

// Stops the archive's worker inside its first write until released, so that submissions can be
// queued behind it.
class GatedClock final : public corvane::Clock {
public:
    explicit GatedClock(corvane::Date date) : date_(date) {}
    corvane::Date now() const override {
        // Only the first call blocks: exchange sets the flag once, so every later call returns the
        // date straight away.
        if (!passed_.exchange(true)) {
            // Tells the test that the worker is inside its first write, then holds it there until
            // the test notifies release.
            entered.notify();
            release.wait();
        }
        return date_;
    }
    mutable Signal entered;
    mutable Signal release;

private:
    corvane::Date date_;
    mutable std::atomic<bool> passed_{false};
};

TEST_F(ChatArchiveTest, ScriptedSubmissionsWriteTheGoldenDayFile) {
    ChatArchiveService archive(io_, clock_);
    archive.setRootURL(workspace_.path());

    archiveNow(archive,
               {user("  帮我把周报写进今天的 Daily\n顺便列三件事  ", "2026-03-04 23:50"),
                calling({"c1", "c2", "c3"}, "2026-03-04 23:50", repeated("先读一下。", 100)),
                toolResult("c1", "icloud_file", "内容", "2026-03-04 23:51"),
                assistant("\n  好的，已经加好了。  \n第二行", "2026-03-04 23:52")},
               ChatArchiveReason::retentionTime);
    clock_.advance(60);
    archiveNow(archive, {toolResult("c9", "icloud_file", "condensed", "2026-03-05 21:00")},
               ChatArchiveReason::sanitizer);  // no user line: no entry
    archiveNow(archive, {assistant("只有助手", "2026-03-05 21:00"), LLMMessage::system("s", at("2026-03-05 21:00"))},
               ChatArchiveReason::buffer);
    archiveNow(archive,
               {user(repeated("长", 2500), "2026-03-05 21:01"), assistant(repeated("答", 200), "2026-03-05 21:02")},
               ChatArchiveReason::retentionRounds);
    clock_.advance(60);
    std::vector<LLMMessage> flood;
    // 34 messages of 2400 characters make 81600, past the 80000 named below.
    for (int i = 0; i < 34; ++i) flood.push_back(user(repeated("多", 2400), "2026-03-05 21:03"));
    archiveNow(archive, flood, ChatArchiveReason::buffer);  // would pass 80000 characters: dropped
    clock_.advance(60);
    // A blank user message next to a real one, an assistant first line of exactly 120 characters
    // (the cap for that line) and the iOS chat source.
    archiveNow(archive,
               {user("   ", "2026-03-05 21:05"), user("最后一句", "2026-03-05 21:05"),
                assistant(repeated("a", 120) + "\n更多", "2026-03-05 21:06")},
               ChatArchiveReason::sanitizer, ChatArchiveSource::iosChat);

    // The expected day file is a fixture; asserting it was read keeps the comparison below
    // meaningful.
    const auto golden = readFile(std::filesystem::path(PIMO_FIXTURES_DIR) / "agent" / "chat-archive-day.md");
    ASSERT_FALSE(golden.empty());
    EXPECT_EQ(readFile(dayFile(workspace_.path(), "2026-03-05")), golden);
}

TEST_F(ChatArchiveTest, DayFileCapDropsOnlyWhatWouldPassItAndANewDayStartsAFreshFile) {
    ChatArchiveService archive(io_, clock_);
    archive.setRootURL(workspace_.path());
    const std::vector<LLMMessage> messages = {user("记一下", "2026-03-05 21:00")};
    // Built with the reason, default source and clock stamp that the service will use, so its
    // length equals what will be appended.
    const auto made = ChatArchiveFormat::makeEntry(messages, ChatArchiveReason::buffer, ChatArchiveSource::macMenubar,
                                                   "2026-03-05T21:14:03+08:00");
    ASSERT_TRUE(made);
    const std::string& entry = *made;
    const auto file = dayFile(workspace_.path(), "2026-03-05");
    // The filler leaves room for exactly one entry, kDayFileCap minus the entry's characters, so
    // the first submission reaches the cap and the second would pass it.
    const auto filler = repeated("满", ChatArchiveFormat::kDayFileCap - corvane::text::characterCount(entry));
    writeFile(file, filler);

    archiveNow(archive, messages, ChatArchiveReason::buffer);  // exactly at the cap: written
    EXPECT_EQ(readFile(file), filler + entry);
    archiveNow(archive, {user("再记", "2026-03-05 21:00")}, ChatArchiveReason::buffer);  // one over
    EXPECT_EQ(readFile(file), filler + entry);

    // A day later the same round starts a new file with that day's header, untouched by the full
    // file before it.
    clock_.advance(86400);
    archiveNow(archive, messages, ChatArchiveReason::buffer);
    EXPECT_EQ(readFile(dayFile(workspace_.path(), "2026-03-06")),
              ChatArchiveFormat::dayFileHeader("2026-03-06") +
                  "\n### 2026-03-06T21:14:03+08:00 · buffer · mac_menubar\n**user**: 记一下\n");
}

TEST_F(ChatArchiveTest, ARoundFromBeforeMidnightLandsInTheDayOfWriting) {
    // The message is from 23:59 on the 5th but is written at 00:01 on the 6th; the expected file
    // follows the writing time.
    clock_.set(at("2026-03-06 00:01"));
    ChatArchiveService archive(io_, clock_);
    archive.setRootURL(workspace_.path());
    archiveNow(archive, {user("晚安", "2026-03-05 23:59")}, ChatArchiveReason::retentionTime);
    EXPECT_FALSE(std::filesystem::exists(dayFile(workspace_.path(), "2026-03-05")));
    EXPECT_EQ(readFile(dayFile(workspace_.path(), "2026-03-06")),
              ChatArchiveFormat::dayFileHeader("2026-03-06") +
                  "\n### 2026-03-06T00:01:00+08:00 · retention_time · mac_menubar\n**user**: 晚安\n");
}

TEST_F(ChatArchiveTest, WithoutARootNothingIsWritten) {
    ChatArchiveService archive(io_, clock_);
    archiveNow(archive, {user("丢失", "2026-03-05 21:00")}, ChatArchiveReason::buffer);
    archive.setRootURL(workspace_.path());
    // Clearing a root that was set stops writing just as never setting one does.
    archive.setRootURL(std::nullopt);
    archiveNow(archive, {user("也丢失", "2026-03-05 21:00")}, ChatArchiveReason::buffer);
    EXPECT_FALSE(std::filesystem::exists(workspace_ / ".planner"));
}

TEST_F(ChatArchiveTest, ASubmissionBeforeAWorkspaceSwitchLandsInTheOldWorkspace) {
    TemporaryDirectory other;
    // The gated clock holds the worker in its first write while the test queues a second
    // submission and switches the root.
    GatedClock clock(at("2026-03-05 21:14:03"));
    ChatArchiveService archive(io_, clock);
    archive.setRootURL(workspace_.path());
    archive.archive({user("第一条", "2026-03-05 21:00")}, ChatArchiveReason::buffer);
    ASSERT_TRUE(clock.entered.wait());  // the worker is busy with the first submission
    archive.archive({user("切换前的第二条", "2026-03-05 21:01")}, ChatArchiveReason::buffer);
    // The second message was submitted before this switch and is expected in the first workspace,
    // so the root counts as of archive(), not as of the write.
    archive.setRootURL(other.path());
    clock.release.notify();
    ASSERT_TRUE(archive.waitUntilIdle(5s));

    const auto written = readFile(dayFile(workspace_.path(), "2026-03-05"));
    EXPECT_NE(written.find("**user**: 第一条"), std::string::npos);
    EXPECT_NE(written.find("**user**: 切换前的第二条"), std::string::npos);
    EXPECT_FALSE(std::filesystem::exists(other / ".planner"));
}

TEST_F(ChatArchiveTest, ADayFileThatCannotBeReadIsLeftAsItIs) {
    ChatArchiveService archive(io_, clock_);
    archive.setRootURL(workspace_.path());
    const auto file = dayFile(workspace_.path(), "2026-03-05");
    // The trailing bytes make the file unreadable as text; the new entry is expected to be dropped
    // rather than overwrite it.
    const std::string damaged = "earlier entries \xff\xfe";
    writeFile(file, damaged);
    archiveNow(archive, {user("新的一条", "2026-03-05 21:00")}, ChatArchiveReason::buffer);
    EXPECT_EQ(readFile(file), damaged);
}

TEST_F(ChatArchiveTest, RetentionArchivesWhatItDropsWithTheReason) {
    ChatArchiveService archive(io_, clock_);
    archive.setRootURL(workspace_.path());
    std::vector<LLMMessage> history = {user("昨天的问题", "2026-03-04 20:00"),
                                       assistant("昨天的回答", "2026-03-04 20:01")};
    for (int i = 1; i <= 11; ++i) history.push_back(user(" 问题" + std::to_string(i) + " ", "2026-03-05 09:00"));

    // Expected: the last ten rounds come back trimmed, and three entries are written: yesterday's
    // round under retention_time, 问题1 under retention_rounds and the ten kept questions under
    // sanitizer.
    const auto kept = archive.applyRetention(history, at("2026-03-05 21:00"));
    ASSERT_TRUE(archive.waitUntilIdle(5s));
    ASSERT_EQ(kept.size(), 10u);
    EXPECT_EQ(kept.front().content(), "问题2");
    EXPECT_EQ(readFile(dayFile(workspace_.path(), "2026-03-05")),
              ChatArchiveFormat::dayFileHeader("2026-03-05") +
                  "\n### 2026-03-05T21:14:03+08:00 · retention_time · mac_menubar\n"
                  "**user**: 昨天的问题\n**assistant**（语境）: 昨天的回答\n"
                  "\n### 2026-03-05T21:14:03+08:00 · retention_rounds · mac_menubar\n**user**: 问题1\n"
                  "\n### 2026-03-05T21:14:03+08:00 · sanitizer · mac_menubar\n"
                  "**user**: 问题2\n**user**: 问题3\n**user**: 问题4\n**user**: 问题5\n**user**: 问题6\n"
                  "**user**: 问题7\n**user**: 问题8\n**user**: 问题9\n**user**: 问题10\n**user**: 问题11\n");
}

TEST_F(ChatArchiveTest, MessageLines) {
    struct Case {
        const char* name;
        std::optional<std::string> content;
        std::size_t calls;
        std::optional<std::string> line;
    };
    const std::string prefix = "**assistant**（语境）: ";
    // Tool calls replace the text with a count; otherwise the first non-blank line, trimmed, is
    // kept up to 120 characters, with an ellipsis only past that.
    const std::vector<Case> cases = {
        {"tool calls hide the text", repeated("长", 300), 3, prefix + "工具调用 ×3，正文未归档"},
        {"a long first line is cut with an ellipsis", repeated("字", 200) + "\nrest", 0,
         prefix + repeated("字", 120) + "…"},
        {"a first line of exactly the cap stays whole", repeated("字", 120), 0, prefix + repeated("字", 120)},
        {"leading blank lines are skipped", "\n \n  第一行  \n第二行", 0, prefix + "第一行"},
        {"a blank text gives no line", " \n\t", 0, std::nullopt},
        {"no text gives no line", std::nullopt, 0, std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ChatArchiveFormat::assistantContextLine(c.content, c.calls), c.line) << c.name;
    }
    // A user message is capped at 2400 characters with a truncation note appended: 2401 characters
    // become 2400 followed by …（已截断）.
    EXPECT_EQ(ChatArchiveFormat::makeEntry({user(repeated("长", 2401), "2026-03-05 09:00")},
                                           ChatArchiveReason::voiceTrim, ChatArchiveSource::iosVoice, "T"),
              "\n### T · voice_trim · ios_voice\n**user**: " + repeated("长", 2400) + "…（已截断）\n");
}

}  // namespace
