/*
 * Runs CursorAgent::runCursorAgent against a fake cursor-agent shell script and checks what each
 * call records. Each call leaves a live transcript, streamed while the child runs, and a final
 * transcript, both under the harness's day folder. The tests compare both files with golden
 * fixtures for every outcome. They also check file modes, name clashes, how prompts are cut and
 * masked in the log, and which logged values stay private. Further checks cover calls that go on
 * when no transcript can be written, the live file's byte bound and cuts that keep UTF-8 whole.
 * CursorAgentHarness supplies the agent, the fake program, the clock, the transcripts object and
 * the captured logs; each test installs its script before calling.
 */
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

// The prompt mixes multibyte characters with a newline, so the golden texts fix how both are
// written into the transcripts.
const std::string kPrompt = "修复登录页的崩溃\n并补充测试";

// Only the permission bits are kept, so comparisons with 0700 or 0600 ignore the file-type bits; a
// failed stat leaves the zeroed struct and reads as 0.
mode_t modeOf(const std::filesystem::path& path) {
    struct stat status {};
    ::stat(path.c_str(), &status);
    return status.st_mode & 0777;
}

}  // namespace

class CursorAgentTranscriptTest : public ::testing::Test, protected CursorAgentHarness {
protected:
    // Passes no chunk callback and puts the prompt after --print, so a script's "$2" is the prompt
    // itself.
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
    // The timeout case gives the call a 1-second bound against a 30-second sleep; the not-found
    // case installs no program at all.
    const Case cases[] = {
        {"success", "printf 'hello\\n'; printf 'warn\\n' >&2", 20},
        {"timeout", "printf 'partial\\n'; sleep 30", 1},
        {"not-found", nullptr, 20},
        {"non-zero-exit", "printf partial; printf 'boom\\n' >&2; exit 3", 20},
        // What the program wrote before the signal ended it stays in both outputs of the final file.
        {"signal", "printf '第一行\\n第二行\\n'; printf 'boom\\n' >&2; kill -9 $$", 20},
    };
    // Every case starts clean: the old transcripts and the previous case's script are removed, so
    // a null script really leaves no program behind.
    for (const auto& c : cases) {
        std::filesystem::remove_all(folder());
        std::filesystem::remove(fake.binary());
        if (c.script) fake.install(c.script);

        const auto reply = call("fix login", kPrompt, c.timeoutSeconds);

        // Only the success case may yield a string reply; every other outcome must hold the
        // variant's other alternative.
        EXPECT_EQ(std::holds_alternative<std::string>(reply), std::string(c.golden) == "success") << c.golden;
        // All five cases expect the same stem: the label and the harness clock are the same each
        // time, and the wiped folder leaves no earlier file to force a "_2" suffix.
        const auto stem = day() / "171502_042_fix_login";
        const std::string home = fake.home().string();
        EXPECT_EQ(readFile(stem.string() + ".live.txt"),
                  automationFixture("transcripts/" + std::string(c.golden) + ".live.txt"))
            << c.golden;
        // The final golden holds a {HOME} placeholder for paths under the temporary home, which
        // change per run; the live golden is compared as it stands.
        EXPECT_EQ(readFile(stem.string() + ".txt"),
                  withPlaceholder(automationFixture("transcripts/" + std::string(c.golden) + ".txt"), "{HOME}", home))
            << c.golden;
    }
}

// Also folders that were there already, readable by others, are closed to them.
TEST_F(CursorAgentTranscriptTest, OnlyTheUserMayReadTheTranscripts) {
    fake.install("echo ok");
    // The second pass first creates both folders with mode 0755, so the agent must tighten folders
    // that already exist, not only ones it creates.
    for (const bool existedOpen : {false, true}) {
        SCOPED_TRACE(existedOpen ? "folders there, mode 0755" : "no folders yet");
        std::filesystem::remove_all(folder());
        if (existedOpen) {
            std::filesystem::create_directories(day());
            ASSERT_EQ(::chmod(folder().c_str(), 0755), 0);
            ASSERT_EQ(::chmod(day().c_str(), 0755), 0);
        }

        // Asserted, so the mode checks below never run against files that were never written.
        ASSERT_TRUE(std::holds_alternative<std::string>(call("private", "p")));

        EXPECT_EQ(modeOf(folder()), 0700u);
        EXPECT_EQ(modeOf(day()), 0700u);
        EXPECT_EQ(modeOf(day() / "171502_042_private.live.txt"), 0600u);
        EXPECT_EQ(modeOf(day() / "171502_042_private.txt"), 0600u);
    }
}

TEST_F(CursorAgentTranscriptTest, CallsStartedInTheSameMillisecondKeepTheirOwnFiles) {
    // The script echoes its second argument, which call() fills with the prompt, so each file can
    // be traced to its own call.
    fake.install("echo \"$2\"");
    ASSERT_TRUE(std::holds_alternative<std::string>(call("twin", "first")));
    ASSERT_TRUE(std::holds_alternative<std::string>(call("twin", "second")));

    // Both calls share a label and a clock millisecond; the second gets "_2" on both its final and
    // its live file instead of overwriting the first.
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
    // The prompt is exactly 1232 characters: the 43-character key ("sk-" plus 40) and 1189 x's.
    const std::string whole = key + std::string(1232 - 43, 'x');
    std::string cut;
    // Each of the 1233 characters takes three bytes, so the counts below are counted in
    // characters, not bytes.
    for (int i = 0; i < 1233; ++i) cut += "汉";
    // At 1232 characters the prompt is logged whole but redacted; at 1233 only the first 800 and
    // last 400 characters show, and 1233 − 800 − 400 = 33 are named as left out.
    const Case cases[] = {
        {1232, corvane::CorvaneLogger::redactSecrets(whole)},
        {1233, corvane::text::prefix(cut, 800) + "\n…[省略 33 字符]…\n" + corvane::text::prefix(cut, 400)},
    };
    for (const auto& c : cases) {
        // Two leading spaces and a newline pad the prompt: the logged count covers them (length +
        // 3), while the shown text and the 33 left out are counted on the trimmed text.
        const std::string prompt = "  " + (c.length == 1232 ? whole : cut) + "\n";
        call("log", prompt);
        EXPECT_THAT(logs.messages("cursorAgent"),
                    Contains("[CursorAgent][log] ▶ prompt(" + std::to_string(c.length + 3) + " chars):\n" + c.logged));
    }
    // A key across the tail's cut is masked whole, not shown from the cut on.
    call("log", std::string(1000, 'x') + "sk-" + std::string(500, 'k') + "yy");
    // The last prompt has 1505 characters, so its 400-character tail starts at offset 1105, inside
    // the k's that run from 1003; unmasked, about 398 k's would show.
    for (const auto& message : logs.messages("cursorAgent")) {
        EXPECT_THAT(message, ::testing::Not(HasSubstr(key)));
        EXPECT_THAT(message, ::testing::Not(HasSubstr(std::string(20, 'k'))));
    }
    // Masking applies to the log only; the final transcript keeps the key as the program received
    // it.
    EXPECT_THAT(readFile(day() / "171502_042_log.txt"), HasSubstr(key));
}

TEST_F(CursorAgentTranscriptTest, OutcomesAndChunksAreLogged) {
    fake.install("printf '  streaming  \\n'; printf 'careful\\n' >&2");
    ASSERT_TRUE(std::holds_alternative<std::string>(call("logged", "p")));

    const auto messages = logs.messages("cursorAgent");
    const std::string live = (day() / "171502_042_logged.live.txt").string();
    EXPECT_THAT(messages, Contains("[CursorAgent][logged] live transcript: " + live));
    EXPECT_THAT(messages, Contains("[CursorAgent][logged] ∙ +0s: streaming"));
    // The count 14 is the raw "  streaming  \n", while the shown extract is trimmed; the harness
    // clock does not move, so elapsed time reads 0s.
    EXPECT_THAT(messages, Contains("[CursorAgent][logged] ◀ stdout(14 chars, 0s):\nstreaming"));
    EXPECT_THAT(messages, Contains("[CursorAgent][logged] ◀ stderr(8 chars):\ncareful"));
    EXPECT_THAT(messages,
                Contains("[CursorAgent][logged] transcript saved: " + (day() / "171502_042_logged.txt").string()));

    // With the program gone, the same label's next call fails with the not-found error, logged as
    // a failure line.
    std::filesystem::remove(fake.binary());
    call("logged", "p");
    EXPECT_THAT(logs.messages("cursorAgent"),
                Contains(HasSubstr("[CursorAgent][logged] ✗ failed(0s): cursor-agent 未找到")));
}

// Without debug logging every value of default privacy (the label, paths, extracts, stderr tails,
// error texts) is written as "<private>"; counts, seconds, exit codes and flags stay readable. With
// it the same lines show the values.
TEST_F(CursorAgentTranscriptTest, PrivateValuesAreHiddenUnlessDebugLoggingIsOn) {
    fake.install("printf '  streaming  \\n'; printf 'careful\\n' >&2; exit 3");
    for (const bool debug : {false, true}) {
        SCOPED_TRACE(debug ? "debug on" : "debug off");
        // The minimum log level alone decides whether private values are printed or replaced.
        corvane::Logger::setMinimumLevel(debug ? corvane::LogLevel::Debug : corvane::LogLevel::Info);
        const std::size_t before = logs.messages("cursorAgent").size();
        const std::string label = debug ? "shown" : "hidden";
        call(label, "secret plan");
        auto messages = logs.messages("cursorAgent");
        // The captured log keeps growing across passes, so the messages from before this pass are
        // dropped first.
        messages.erase(messages.begin(), messages.begin() + static_cast<std::ptrdiff_t>(before));
        const auto shown = [&](const std::string& value) { return debug ? value : std::string("<private>"); };
        const std::string tag = "[CursorAgent][" + shown(label) + "] ";
        EXPECT_THAT(messages, Contains(tag + "▶ prompt(11 chars):\n" + shown("secret plan")));
        EXPECT_THAT(messages,
                    Contains(::testing::AllOf(::testing::StartsWith(tag + "process launched: pid="),
                                              HasSubstr(" binary=" + shown(fake.binary().string()) + " pty="))));
        EXPECT_THAT(messages, Contains(tag + "∙ +0s: " + shown("streaming")));
        // The exit code stays readable in both passes; only the stderr text follows the privacy
        // rule.
        EXPECT_THAT(messages, Contains(tag + "nonZeroExit: code=3 stderr=" + shown("careful\n")));
        EXPECT_THAT(messages, Contains(tag + "✗ failed(0s): " + shown("cursor-agent 退出码 3：careful\n")));
        EXPECT_THAT(
            messages,
            Contains(tag + "live transcript: " + shown((day() / ("171502_042_" + label + ".live.txt")).string())));
        // With debug on, the values are expected to appear, so the absence checks below apply only
        // to the hidden pass.
        if (debug) continue;
        for (const auto& message : messages) {
            EXPECT_THAT(message, ::testing::Not(HasSubstr("secret plan")));
            // This also covers the fake binary's path, which lies under the temporary home.
            EXPECT_THAT(message, ::testing::Not(HasSubstr(fake.home().string())));
            EXPECT_THAT(message, ::testing::Not(HasSubstr("careful")));
        }
    }
}

TEST_F(CursorAgentTranscriptTest, ACallGoesOnWhenNoTranscriptCanBeWritten) {
    // A regular file sits where the transcript folder's parent should be, so no transcript folder
    // can be created beneath it.
    pimo::testing::writeFile(fake.home() / "blocker", "a file where a folder should be");
    const CursorAgentTranscripts blocked(fake.home() / "blocker" / "transcripts", clock);
    // A second agent shares the harness's runner and clock, but writes through the blocked
    // transcripts object.
    const CursorAgent blockedAgent(runner, blocked, clock);
    fake.install("echo still works");

    const auto reply = blockedAgent.runCursorAgent("blocked", "p", nullptr, 20, {});

    ASSERT_TRUE(std::holds_alternative<std::string>(reply));
    EXPECT_EQ(std::get<std::string>(reply), "still works\n");
    // The live file's open failure is logged without the call's label; the final file's write
    // failure carries it.
    EXPECT_THAT(logs.messages("cursorAgent"), Contains(HasSubstr("[CursorAgent] failed to open live transcript: ")));
    EXPECT_THAT(logs.messages("cursorAgent"), Contains(HasSubstr("[CursorAgent][blocked] transcript write failed: ")));
}

TEST_F(CursorAgentTranscriptTest, ChunksAfterTheCloseAreDropped) {
    const auto live = transcripts.openLiveTranscript("late", clock.now(), "p");
    ASSERT_TRUE(live);
    live->append("in time");
    // close(false, -1, 2) writes the "FAILED … exitCode: -1 … elapsed: 2s" footer; the later
    // append must not appear after it.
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
    // ASCII chunks of 300000 bytes alternate with 100000 three-byte characters of equal byte size.
    // Chunks are appended until three times the limit has been offered, so the limit falls inside
    // some chunk.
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
    // The header written at open counts toward the bound, so the notice may start no later than
    // the limit.
    EXPECT_LE(at, CursorAgentLiveTranscript::kMostStreamedBytes) << "the header counts too";
    // The cut may stop at the start of a three-byte character, so less than three bytes of room go
    // unused.
    EXPECT_GE(at + 3, CursorAgentLiveTranscript::kMostStreamedBytes);
    EXPECT_EQ(text.substr(at + notice.size()), "\n\n── FAILED ─ exitCode: -1 ─ elapsed: 2s ──\n");
}

// Only the chunk the limit falls in is cut, at the start of the character the limit falls in: a
// chunk that fits is written whole, also when it ends inside a character that the next chunk
// completes, and output that comes once the file is exactly full is announced as left out too.
TEST_F(CursorAgentTranscriptTest, TheLiveTranscriptCutsOnlyTheChunkTheLimitFallsIn) {
    const std::string notice = "\n…[实时记录已达 16 MB 上限，其余输出不再写入]…\n";
    struct Case {
        const char* name;
        std::size_t room;  // bytes left before the limit when the chunks come
        std::vector<std::string> chunks;
        std::string written;
    };
    // Worked cases: with room 4, "ab中" is 5 bytes and the limit falls inside 中, so only "ab"
    // stays. With room 5, "ab中cd" keeps the 5 bytes "ab中". With room 5, the split bytes
    // "ab\xE4\xB8" and then "\xAD" fill the file exactly, and no notice follows because nothing
    // more comes.
    const Case cases[] = {
        {"fits, ending in a whole character", 8, {"ab中"}, "ab中"},
        {"fits, ending inside a character", 8, {"ab\xE4\xB8", "\xAD", "cd"}, "ab中cd"},
        {"fits, ending inside a character at the limit", 5, {"ab\xE4\xB8", "\xAD"}, "ab中"},
        {"fills the file exactly, then more", 5, {"ab中", "x"}, "ab中" + notice},
        {"the limit falls inside a character", 4, {"ab中", "x"}, "ab" + notice},
        {"the limit falls between characters", 5, {"ab中cd"}, "ab中" + notice},
    };
    for (const auto& c : cases) {
        const auto live = transcripts.openLiveTranscript(c.name, clock.now(), "p");
        ASSERT_TRUE(live) << c.name;
        const std::size_t filled = CursorAgentLiveTranscript::kMostStreamedBytes - c.room;
        // Pads with x's up to `filled`, subtracting the header bytes the open already wrote, so
        // exactly `room` bytes remain.
        live->append(std::string(filled - std::filesystem::file_size(live->path()), 'x'));

        for (const auto& chunk : c.chunks) live->append(chunk);
        live->close(false, -1, 2);

        const std::string text = readFile(live->path());
        ASSERT_GE(text.size(), filled) << c.name;
        EXPECT_EQ(text.substr(filled), c.written + "\n\n── FAILED ─ exitCode: -1 ─ elapsed: 2s ──\n") << c.name;
    }
}

// Slashes and spaces each become one underscore; letters of any script, digits, '.', '_' and '-'
// stay; the emoji becomes a single underscore; an empty label stays empty.
TEST(CursorAgentTranscriptNameTest, SafeLabelsKeepLettersDigitsAndThreeMarks) {
    const std::pair<const char*, const char*> cases[] = {
        {"a/b c", "a_b_c"}, {"修复 登录", "修复_登录"}, {"two  spaces", "two__spaces"}, {"v1.2_fix-3", "v1.2_fix-3"},
        {"", ""},           {"emoji😀", "emoji_"},
    };
    for (const auto& [label, safe] : cases) EXPECT_EQ(CursorAgentTranscripts::safeLabel(label), safe) << label;
}

// A child that floods its output gets a log line at most once a second (by the call's clock), while
// its transcript keeps every piece.
TEST_F(CursorAgentTranscriptTest, StreamedOutputIsLoggedAtMostOnceASecond) {
    fake.install("i=0; while [ $i -lt 30 ]; do echo line$i; sleep 0.01; i=$((i+1)); done");
    for (const auto& [label, secondsPerChunk] : {std::pair{"still", 0.0}, {"half", 0.5}, {"second", 1.0}}) {
        std::size_t chunks = 0;
        const auto reply = agent->runCursorAgent(label, "p",
                                                 [&, step = secondsPerChunk](std::string_view) {
                                                     ++chunks;
                                                     clock.advance(step);
                                                 },
                                                 20, {});
        ASSERT_TRUE(std::holds_alternative<std::string>(reply)) << label;

        const std::string tag = std::string("[CursorAgent][") + label + "] ∙ +";
        const auto messages = logs.messages("cursorAgent");
        const auto logged = static_cast<std::size_t>(std::count_if(
            messages.begin(), messages.end(), [&](const std::string& m) { return corvane::text::startsWith(m, tag); }));
        // A frozen clock allows only the first chunk's line. Half a second per chunk logs every
        // second chunk, rounding up (7 chunks give 4). A full second logs every chunk.
        const std::size_t expected = secondsPerChunk == 0.0 ? 1 : secondsPerChunk == 0.5 ? (chunks + 1) / 2 : chunks;
        EXPECT_EQ(logged, expected) << label << ": " << chunks << " chunks";
        // However few lines were logged, the reply still holds every line through the last.
        EXPECT_TRUE(corvane::text::endsWith(std::get<std::string>(reply), "line29\n")) << label;
    }
}

// A four-byte character that the first read of the output ends inside reaches both transcripts
// whole.
TEST_F(CursorAgentTranscriptTest, ACharacterSplitBetweenReadsReachesBothTranscriptsWhole) {
    // The first three bytes of a four-byte character come before a 0.3-second pause and the last
    // byte after it, so the character arrives split across reads.
    fake.install("head -c 4095 /dev/zero | tr '\\0' 'a'\nprintf '\\360\\237\\230'\nsleep 0.3\nprintf '\\200 end'");

    ASSERT_TRUE(std::holds_alternative<std::string>(call("emoji", "p")));

    // Both transcripts set the output between newlines, which is why the expected text is searched
    // with "\n" on either side.
    const std::string text = std::string(4095, 'a') + "\U0001F600 end";
    EXPECT_THAT(readFile(day() / "171502_042_emoji.live.txt"), HasSubstr("\n" + text + "\n"));
    EXPECT_THAT(readFile(day() / "171502_042_emoji.txt"), HasSubstr("\n" + text + "\n"));
}
