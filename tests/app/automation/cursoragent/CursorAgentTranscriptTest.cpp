#include "app/automation/cursoragent/CursorAgent.h"

#include <sys/stat.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "app/automation/cursoragent/CursorAgentLog.h"
#include "app/automation/cursoragent/CursorAgentTranscripts.h"
#include "corvane/base/Redaction.h"
#include "corvane/base/Text.h"
#include "tests/app/automation/FixtureText.h"
#include "tests/app/automation/cursoragent/CursorAgentHarness.h"

using namespace pimo;
using pimo::testing::readFile;
using ::testing::Contains;
using ::testing::HasSubstr;

namespace {

const std::string kPrompt = "修复登录页的崩溃\n并补充测试";

mode_t modeOf(const std::filesystem::path& path) {
    struct stat status {};
    ::stat(path.c_str(), &status);
    return status.st_mode & 0777;
}

}  // namespace

class CursorAgentTranscriptTest : public ::testing::Test, protected CursorAgentHarness {
protected:
    CursorAgentReply call(std::string_view label, std::string_view prompt, double timeoutSeconds = 20) const {
        return agent->runCursorAgent(label, prompt, nullptr, timeoutSeconds, {"--print", std::string(prompt)});
    }
    std::filesystem::path folder() const { return transcriptFolder(); }
};

TEST_F(CursorAgentTranscriptTest, BothFilesOfEveryOutcomeMatchTheirGoldenText) {
    struct Case {
        const char* golden;
        const char* script;  // nothing: no program installed
        double timeoutSeconds;
    };
    const Case cases[] = {
        {"success", "printf 'hello\\n'; printf 'warn\\n' >&2", 20},
        {"timeout", "printf 'partial\\n'; sleep 30", 1},
        {"not-found", nullptr, 20},
        {"non-zero-exit", "printf partial; printf 'boom\\n' >&2; exit 3", 20},
    };
    for (const auto& c : cases) {
        std::filesystem::remove_all(folder());
        std::filesystem::remove(fake.binary());
        if (c.script) fake.install(c.script);

        const auto reply = call("fix login", kPrompt, c.timeoutSeconds);

        EXPECT_EQ(std::holds_alternative<std::string>(reply), std::string(c.golden) == "success") << c.golden;
        const auto stem = day() / "171502_042_fix_login";
        const std::string home = fake.home().string();
        EXPECT_EQ(readFile(stem.string() + ".live.txt"),
                  automationFixture("transcripts/" + std::string(c.golden) + ".live.txt"))
            << c.golden;
        EXPECT_EQ(readFile(stem.string() + ".txt"),
                  withPlaceholder(automationFixture("transcripts/" + std::string(c.golden) + ".txt"), "{HOME}", home))
            << c.golden;
    }
}

TEST_F(CursorAgentTranscriptTest, OnlyTheUserMayReadTheTranscripts) {
    fake.install("echo ok");
    ASSERT_TRUE(std::holds_alternative<std::string>(call("private", "p")));

    EXPECT_EQ(modeOf(folder()), 0700u);
    EXPECT_EQ(modeOf(day()), 0700u);
    EXPECT_EQ(modeOf(day() / "171502_042_private.live.txt"), 0600u);
    EXPECT_EQ(modeOf(day() / "171502_042_private.txt"), 0600u);
}

TEST_F(CursorAgentTranscriptTest, CallsStartedInTheSameMillisecondKeepTheirOwnFiles) {
    fake.install("echo \"$2\"");
    ASSERT_TRUE(std::holds_alternative<std::string>(call("twin", "first")));
    ASSERT_TRUE(std::holds_alternative<std::string>(call("twin", "second")));

    EXPECT_THAT(readFile(day() / "171502_042_twin.txt"), HasSubstr("first\n"));
    EXPECT_THAT(readFile(day() / "171502_042_twin_2.txt"), HasSubstr("second\n"));
    EXPECT_THAT(readFile(day() / "171502_042_twin_2.live.txt"), HasSubstr("second\n"));
}

TEST_F(CursorAgentTranscriptTest, LongPromptsAreLoggedCutAndKeysMasked) {
    fake.install("echo done");
    const std::string key = "sk-" + std::string(40, 'k');
    struct Case {
        std::size_t length;
        std::string logged;
    };
    const std::string whole = key + std::string(1232 - 43, 'x');
    std::string cut;
    for (int i = 0; i < 1233; ++i) cut += "汉";
    const Case cases[] = {
        {1232, corvane::CorvaneLogger::redactSecrets(whole)},
        {1233, corvane::text::prefix(cut, 800) + "\n…[省略 33 字符]…\n" + corvane::text::prefix(cut, 400)},
    };
    for (const auto& c : cases) {
        const std::string prompt = "  " + (c.length == 1232 ? whole : cut) + "\n";
        call("log", prompt);
        EXPECT_THAT(logs.messages("cursorAgent"),
                    Contains("[CursorAgent][log] ▶ prompt(" + std::to_string(c.length + 3) + " chars):\n" + c.logged));
    }
    for (const auto& message : logs.messages("cursorAgent")) EXPECT_THAT(message, ::testing::Not(HasSubstr(key)));
    EXPECT_THAT(readFile(day() / "171502_042_log.txt"), HasSubstr(key));
}

TEST_F(CursorAgentTranscriptTest, OutcomesAndChunksAreLogged) {
    fake.install("printf '  streaming  \\n'; printf 'careful\\n' >&2");
    ASSERT_TRUE(std::holds_alternative<std::string>(call("logged", "p")));

    const auto messages = logs.messages("cursorAgent");
    const std::string live = (day() / "171502_042_logged.live.txt").string();
    EXPECT_THAT(messages, Contains("[CursorAgent][logged] live transcript: " + live));
    EXPECT_THAT(messages, Contains("[CursorAgent][logged] ∙ +0s: streaming"));
    EXPECT_THAT(messages, Contains("[CursorAgent][logged] ◀ stdout(14 chars, 0s):\nstreaming"));
    EXPECT_THAT(messages, Contains("[CursorAgent][logged] ◀ stderr(8 chars):\ncareful"));
    EXPECT_THAT(messages,
                Contains("[CursorAgent][logged] transcript saved: " + (day() / "171502_042_logged.txt").string()));

    std::filesystem::remove(fake.binary());
    call("logged", "p");
    EXPECT_THAT(logs.messages("cursorAgent"),
                Contains(HasSubstr("[CursorAgent][logged] ✗ failed(0s): cursor-agent 未找到")));
}

TEST_F(CursorAgentTranscriptTest, ACallGoesOnWhenNoTranscriptCanBeWritten) {
    pimo::testing::writeFile(fake.home() / "blocker", "a file where a folder should be");
    const CursorAgentTranscripts blocked(fake.home() / "blocker" / "transcripts", clock);
    const CursorAgent blockedAgent(runner, blocked, clock);
    fake.install("echo still works");

    const auto reply = blockedAgent.runCursorAgent("blocked", "p", nullptr, 20, {});

    ASSERT_TRUE(std::holds_alternative<std::string>(reply));
    EXPECT_EQ(std::get<std::string>(reply), "still works\n");
    EXPECT_THAT(logs.messages("cursorAgent"), Contains(HasSubstr("[CursorAgent] failed to open live transcript: ")));
    EXPECT_THAT(logs.messages("cursorAgent"), Contains(HasSubstr("[CursorAgent][blocked] transcript write failed: ")));
}

TEST_F(CursorAgentTranscriptTest, ChunksAfterTheCloseAreDropped) {
    const auto live = transcripts.openLiveTranscript("late", clock.now(), "p");
    ASSERT_TRUE(live);
    live->append("in time");
    live->close(false, -1, 2);
    live->append("too late");

    const std::string text = readFile(live->path());
    EXPECT_TRUE(corvane::text::endsWith(text, "in time\n\n── FAILED ─ exitCode: -1 ─ elapsed: 2s ──\n"));
}

// A flood fills the live file up to its bound, cut between characters, and one line says so; the
// footer still follows.
TEST_F(CursorAgentTranscriptTest, TheLiveTranscriptStaysWithinItsBound) {
    const auto live = transcripts.openLiveTranscript("flood", clock.now(), "p");
    ASSERT_TRUE(live);
    const std::string chunk(3 * 100000, 'x');
    std::string characters;
    for (int i = 0; i < 100000; ++i) characters += "中";
    for (std::size_t i = 0; i * chunk.size() < 3 * CursorAgentLiveTranscript::kMostStreamedBytes; ++i)
        live->append(i % 2 ? characters : chunk);
    live->close(false, -1, 2);

    const std::string text = readFile(live->path());
    EXPECT_TRUE(corvane::text::isValidUtf8(text));
    const std::string notice = "\n…[实时记录已达 16 MB 上限，其余输出不再写入]…\n";
    const auto at = text.find(notice);
    ASSERT_NE(at, std::string::npos);
    EXPECT_LE(at, CursorAgentLiveTranscript::kMostStreamedBytes) << "the header counts too";
    EXPECT_GE(at + 3, CursorAgentLiveTranscript::kMostStreamedBytes);
    EXPECT_EQ(text.substr(at + notice.size()), "\n\n── FAILED ─ exitCode: -1 ─ elapsed: 2s ──\n");
}

TEST(CursorAgentTranscriptNameTest, SafeLabelsKeepLettersDigitsAndThreeMarks) {
    const std::pair<const char*, const char*> cases[] = {
        {"a/b c", "a_b_c"}, {"修复 登录", "修复_登录"}, {"two  spaces", "two__spaces"}, {"v1.2_fix-3", "v1.2_fix-3"},
        {"", ""},           {"emoji😀", "emoji_"},
    };
    for (const auto& [label, safe] : cases) EXPECT_EQ(CursorAgentTranscripts::safeLabel(label), safe) << label;
}
