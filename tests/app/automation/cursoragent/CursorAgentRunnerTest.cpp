/*
 * Exercises CursorAgentRunner against a fake program installed in a temporary home. The tests
 * cover finding the binary, the child's environment and terminal, streaming of chunks, UTF-8
 * across reads, exit codes and signals, launch failures, time-outs, cancels, quits, and the bounds
 * on kept and total output. Each test installs a shell script as the binary and runs it through
 * runner() with a label. That label appears in the log as "[CursorAgent][label]". The outcome
 * variant holds CursorAgentOutput on success and CursorAgentError otherwise. fake.nothingLeft()
 * checks that no process of the run remains, and LogCapture collects the cursorAgent channel.
 */
#include "app/automation/cursoragent/CursorAgentRunner.h"

#include <dirent.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <mutex>

#include "app/automation/cursoragent/CursorAgentEnvironment.h"
#include "corvane/base/DetachedTask.h"
#include "corvane/base/Text.h"
#include "tests/app/automation/cursoragent/FakeCursorAgent.h"
#include "tests/support/base/LogCapture.h"
#include "tests/support/base/Signal.h"

using namespace pimo;
using ::testing::HasSubstr;

namespace {

// The chunks a run handed over, from whichever thread.
struct ChunkLog {
    // The handler can be called from a thread other than the test's, so chunks is only touched
    // under the mutex.
    std::mutex mutex;
    std::vector<std::string> chunks;

    CursorAgentChunkHandler handler() {
        return [this](std::string_view chunk) {
            std::lock_guard lock(mutex);
            chunks.emplace_back(chunk);
        };
    }
    std::string joined() {
        std::lock_guard lock(mutex);
        std::string text;
        for (const auto& chunk : chunks) text += chunk;
        return text;
    }
};

// On an error this records a failure and returns a static empty output, so the caller's
// .standardOutput comparison still runs instead of crashing.
const CursorAgentOutput& output(const CursorAgentOutcome& outcome) {
    if (const auto* error = std::get_if<CursorAgentError>(&outcome)) ADD_FAILURE() << error->description();
    static const CursorAgentOutput none;
    const auto* found = std::get_if<CursorAgentOutput>(&outcome);
    return found ? *found : none;
}

std::string failure(const CursorAgentOutcome& outcome) {
    const auto* error = std::get_if<CursorAgentError>(&outcome);
    return error ? error->description() : "(succeeded)";
}

// True only for an error whose variant holds Case. A success or any other kind of error gives
// false.
template <class Case>
bool failedWith(const CursorAgentOutcome& outcome) {
    const auto* error = std::get_if<CursorAgentError>(&outcome);
    return error && std::holds_alternative<Case>(error->value());
}

// Every name in /proc/self/fd other than "." and ".." is a number. The descriptor opendir holds is
// counted too, but it is counted alike before and after, so comparisons are not affected.
std::size_t openDescriptorCount() {
    std::size_t count = 0;
    DIR* fds = ::opendir("/proc/self/fd");
    while (const dirent* entry = ::readdir(fds)) count += entry->d_name[0] != '.';
    ::closedir(fds);
    return count;
}

}  // namespace

class CursorAgentRunnerTest : public ::testing::Test {
protected:
    CursorAgentRunner runner(bool pseudoTerminal = true) const {
        auto options = fake.options();
        // false runs the child on pipes instead of a pseudo-terminal.
        options.allowPseudoTerminal = pseudoTerminal;
        return CursorAgentRunner(options);
    }

    FakeCursorAgent fake;
    LogCapture logs;
};

TEST_F(CursorAgentRunnerTest, MissingProgramNamesEveryCandidateHomeFirst) {
    // Nothing is installed, so every candidate is tried. The fake home makes the first, home-based
    // path known in advance, and the description must list all candidates in search order.
    const auto outcome = runner().run("find", {"--print"}, 60, nullptr);

    ASSERT_TRUE(failedWith<CursorAgentError::NotFound>(outcome));
    const std::string home = fake.home().string();
    EXPECT_EQ(failure(outcome), "cursor-agent 未找到，已查找：" + home +
                                    "/.local/bin/cursor-agent, /opt/homebrew/bin/cursor-agent, "
                                    "/usr/local/bin/cursor-agent, /usr/bin/cursor-agent");
    EXPECT_THAT(logs.messages("cursorAgent"),
                ::testing::Contains("[CursorAgent][find] binary not found in any candidate path"));
}

TEST_F(CursorAgentRunnerTest, AFileWithoutExecutePermissionIsNotACandidate) {
    fake.install("echo never");
    ::chmod(fake.binary().c_str(), 0644);
    EXPECT_TRUE(failedWith<CursorAgentError::NotFound>(runner().run("find", {}, 60, nullptr)));
}

TEST(CursorAgentEnvironmentTest, ChildEnvironmentMergesPathAndFixesTerminalSettings) {
    using Environment = cursor_agent_environment::Environment;
    // The fixed PATH ends with the home's .local/bin, built from the "/home/u" argument.
    const std::string fixed = "/opt/homebrew/bin:/usr/local/bin:/usr/bin:/bin:/usr/sbin:/sbin:/home/u/.local/bin";
    struct Case {
        const char* name;
        Environment inherited;
        Environment expected;
    };
    // In "merge", "/usr/bin::/opt/tools:/bin" contributes only ":/opt/tools", because /usr/bin and
    // /bin are already in the fixed part and the empty entry is dropped. TERM and NO_COLOR are
    // forced and LANG passes through. HOME and USER are added only when absent; empty values are
    // kept, as the second case shows.
    const Case cases[] = {
        {"merge",
         {{"PATH", "/usr/bin::/opt/tools:/bin"}, {"TERM", "xterm-256color"}, {"NO_COLOR", "0"}, {"LANG", "C"}},
         {{"PATH", fixed + ":/opt/tools"},
          {"TERM", "dumb"},
          {"NO_COLOR", "1"},
          {"LANG", "C"},
          {"HOME", "/home/u"},
          {"USER", "u"}}},
        {"no PATH, empty HOME and USER kept",
         {{"HOME", ""}, {"USER", ""}},
         {{"PATH", fixed}, {"TERM", "dumb"}, {"NO_COLOR", "1"}, {"HOME", ""}, {"USER", ""}}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(cursor_agent_environment::childEnvironment(c.inherited, "/home/u", "u"), c.expected) << c.name;
}

TEST_F(CursorAgentRunnerTest, ChildSeesATerminalNoInputItsArgumentsVerbatimAndTheEnvironment) {
    fake.install(
        "[ -t 1 ] && echo terminal || echo no-terminal\n"
        "cat\n"  // standard input is the null device: ends at once
        "for a in \"$@\"; do printf '<%s>' \"$a\"; done; echo\n"
        "echo \"$TERM $NO_COLOR\"\n"
        "printf 'line1\\nline2\\n'");

    // The arguments carry shell syntax. They must come out verbatim and the file x must not be
    // created, which shows the child gets them without a shell reading them.
    const auto outcome = runner().run("env", {"--workspace", "/a b", "$(touch x); rm -rf ~", "-"}, 60, nullptr);

    EXPECT_EQ(output(outcome).standardOutput,
              "terminal\n<--workspace></a b><$(touch x); rm -rf ~><->\ndumb 1\nline1\nline2\n");
    EXPECT_FALSE(std::filesystem::exists(fake.home() / "x"));
    const auto messages = logs.messages("cursorAgent");
    // The launch line must name the pid, the binary and that a pseudo-terminal was used.
    EXPECT_TRUE(std::any_of(messages.begin(), messages.end(), [&](const std::string& m) {
        return corvane::text::startsWith(m, "[CursorAgent][env] process launched: pid=") &&
               corvane::text::endsWith(m, " binary=" + fake.binary().string() + " pty=true");
    }));
}

TEST_F(CursorAgentRunnerTest, OutputStreamsToTheHandlerWhileTheChildRuns) {
    // The script prints "first" and then waits for the release file named by $1. Since the file is
    // written only after the handler saw "first", the chunk must have arrived while the child
    // still ran.
    fake.install("echo first\nwhile [ ! -e \"$1\" ]; do sleep 0.05; done\necho second");
    const auto release = fake.file("release");
    Signal firstSeen;
    ChunkLog chunks;
    auto handler = [&](std::string_view chunk) {
        chunks.handler()(chunk);
        if (corvane::text::contains(chunk, "first")) firstSeen.notify();
    };

    auto running = std::async(std::launch::async, [&] { return runner().run("stream", {release}, 20, handler); });
    ASSERT_TRUE(firstSeen.wait());
    pimo::testing::writeFile(release, "");
    // Signal::kBound limits the wait, so a run that never ends fails the test instead of hanging
    // it.
    ASSERT_EQ(running.wait_for(Signal::kBound), std::future_status::ready);

    EXPECT_EQ(output(running.get()).standardOutput, "first\nsecond\n");
    EXPECT_EQ(chunks.joined(), "first\nsecond\n");
}

TEST_F(CursorAgentRunnerTest, CharactersSplitBetweenReadsArriveWholeAndBadBytesBecomeReplacements) {
    struct Case {
        const char* before;  // the bytes of the character that the first read ends with (octal escapes)
        const char* after;   // the rest of it, written a moment later
        const char* character;
    };
    const Case cases[] = {
        {"\\344", "\\270\\255", "中"},               // a three-byte character cut after its first byte
        {"\\360\\237\\230", "\\200", "\U0001F600"},  // a four-byte one cut after its third
    };
    for (const auto& c : cases) {
        // 4095 bytes, then the start of the character: the first read ends inside it.
        fake.install("head -c 4095 /dev/zero | tr '\\0' 'a'\nprintf '" + std::string(c.before) +
                     "'\nsleep 0.3\nprintf '" + c.after + " end \\377'");
        // Both the pseudo-terminal and the pipe path must join split characters and replace bad
        // bytes.
        for (const bool pseudoTerminal : {true, false}) {
            ChunkLog chunks;
            const auto outcome = runner(pseudoTerminal).run("split", {}, 20, chunks.handler());

            const std::string expected = std::string(4095, 'a') + c.character + " end \ufffd";
            EXPECT_EQ(output(outcome).standardOutput, expected) << c.character << pseudoTerminal;
            EXPECT_EQ(chunks.joined(), expected) << c.character << pseudoTerminal;
            for (const auto& chunk : chunks.chunks) EXPECT_TRUE(corvane::text::isValidUtf8(chunk));
        }
    }
}

TEST_F(CursorAgentRunnerTest, PipeModeReadsTheWholeOutputWithoutATerminal) {
    fake.install("[ -t 1 ] && echo terminal || echo no-terminal\nhead -c 3000000 /dev/zero | tr '\\0' 'x'");
    ChunkLog chunks;

    const auto outcome = runner(false).run("pipe", {}, 30, chunks.handler());

    const std::string& text = output(outcome).standardOutput;
    // "no-terminal\n" is 12 bytes, plus 3000000 x's gives 3000012: nothing is cut in pipe mode at
    // this size.
    EXPECT_EQ(text.size(), 12 + 3000000u);
    EXPECT_TRUE(corvane::text::startsWith(text, "no-terminal\nxxx"));
    EXPECT_EQ(chunks.joined(), text);
    EXPECT_THAT(logs.messages("cursorAgent"), ::testing::Contains(HasSubstr("pty=false")));
}

TEST_F(CursorAgentRunnerTest, NonZeroExitCarriesTheCodeAndTheEndOfStandardError) {
    std::string stderrText;
    // 800 letters cycling a to z. The description keeps the last 500 (substr(300)), the log line
    // the last 300 (substr(500)), and standardError() all 800.
    for (int i = 0; i < 800; ++i) stderrText += static_cast<char>('a' + i % 26);
    fake.install("printf '" + stderrText + "' >&2\necho partial\nexit 2");

    const auto outcome = runner().run("fail", {}, 20, nullptr);

    ASSERT_TRUE(failedWith<CursorAgentError::NonZeroExit>(outcome));
    EXPECT_EQ(failure(outcome), "cursor-agent 退出码 2：" + stderrText.substr(300));
    const auto& error = std::get<CursorAgentError>(outcome);
    EXPECT_EQ(error.exitCode(), 2);
    EXPECT_EQ(error.standardError(), stderrText);
    EXPECT_THAT(logs.messages("cursorAgent"),
                ::testing::Contains("[CursorAgent][fail] nonZeroExit: code=2 stderr=" + stderrText.substr(500)));
}

// A run that a signal ended names the signal, not an exit code, and keeps what it wrote for the
// transcripts; one that exited with the signal's number is an exit code.
TEST_F(CursorAgentRunnerTest, AChildKilledByASignalReportsTheSignal) {
    struct Case {
        const char* end;
        std::string description;
        std::int32_t exitCode;
        std::string standardOutput;
        std::string logged;
    };
    // A signal gives exitCode -1, names the signal and keeps standard output. A plain exit with 9,
    // the number of SIGKILL, is reported as exit code 9 with an empty standardOutput().
    const Case cases[] = {
        {"kill -9 $$", "cursor-agent 被信号 SIGKILL 终止：boom\n", -1, "line 1\nline 2\n",
         "ended by signal: SIGKILL stderr=boom\n"},
        {"kill -SEGV $$", "cursor-agent 被信号 SIGSEGV 终止：boom\n", -1, "line 1\nline 2\n",
         "ended by signal: SIGSEGV stderr=boom\n"},
        {"exit 9", "cursor-agent 退出码 9：boom\n", 9, "", "nonZeroExit: code=9 stderr=boom\n"},
    };
    for (const auto& c : cases) {
        fake.install(std::string("printf 'line 1\\nline 2\\n'\nprintf 'boom\\n' >&2\n") + c.end);

        const auto outcome = runner().run("signal", {}, 20, nullptr);

        ASSERT_TRUE(std::holds_alternative<CursorAgentError>(outcome)) << c.end;
        const auto& error = std::get<CursorAgentError>(outcome);
        EXPECT_EQ(error.description(), c.description);
        EXPECT_EQ(error.exitCode(), c.exitCode) << c.end;
        EXPECT_EQ(error.standardError(), "boom\n") << c.end;
        EXPECT_EQ(error.standardOutput(), c.standardOutput) << c.end;
        EXPECT_THAT(logs.messages("cursorAgent"), ::testing::Contains("[CursorAgent][signal] " + c.logged));
    }
}

// Also where the kernel refuses the run a PID namespace: the guard reports the refusal before the
// failed start, and the start's failure is still what the run ends with.
TEST_F(CursorAgentRunnerTest, AProgramThatCannotBeExecutedIsALaunchFailure) {
    // Executable but neither a script with an interpreter line nor a binary, so the candidate
    // check passes and only starting it fails.
    pimo::testing::writeFile(fake.binary(), "not a program");
    ::chmod(fake.binary().c_str(), 0755);
    const std::pair<const char*, std::filesystem::path> guards[] = {
        {"the guard", platform::ChildProcess::guardProgram()},
        {"a kernel that refuses a PID namespace", PIMO_NAMESPACE_REFUSING_GUARD},
    };
    for (const auto& [name, guard] : guards) {
        // A capture per case, so log lines from the first guard cannot satisfy the check for the
        // second.
        LogCapture caseLogs;
        auto options = fake.options();
        options.guard = guard;

        const auto outcome = CursorAgentRunner(options).run("launch", {}, 20, nullptr);

        EXPECT_TRUE(failedWith<CursorAgentError::LaunchFailed>(outcome)) << name << ": " << failure(outcome);
        EXPECT_THAT(caseLogs.messages("cursorAgent"),
                    ::testing::Contains(HasSubstr(
                        "[CursorAgent][launch] process launch failed: path=" + fake.binary().string() + " error=")))
            << name;
    }
}

TEST_F(CursorAgentRunnerTest, TimeOutEndsTheWholeGroupEvenWhenItIgnoresTheRequestToTerminate) {
    // The child ignores SIGTERM; its grandchild too, and it holds the terminal. Neither ever ends by
    // itself, so a run that waited for the group would never return.
    fake.install("trap '' TERM\n(sleep infinity; echo late) &\necho started\nsleep infinity");
    ChunkLog chunks;

    // With a 2 s limit the description says 0 minutes because only whole minutes count. The chunks
    // end at "started\n" because "late" is never printed.
    const auto outcome = runner().run("slow", {}, 2, chunks.handler());

    ASSERT_TRUE(failedWith<CursorAgentError::Timeout>(outcome));
    EXPECT_EQ(failure(outcome), "cursor-agent 超时（超过 0 分钟）");
    EXPECT_EQ(chunks.joined(), "started\n");
    EXPECT_THAT(logs.messages("cursorAgent"), ::testing::Contains("[CursorAgent][slow] timeout after 2s, terminating"));
    EXPECT_TRUE(fake.nothingLeft());
}

TEST_F(CursorAgentRunnerTest, ADescendantHoldingTheTerminalDelaysTheOutcomeOnlyBriefly) {
    // The descendant never ends by itself: a run that waited for it would never return.
    fake.install("(trap '' TERM; sleep infinity) &\necho done");

    const auto outcome = runner().run("linger", {}, 300, nullptr);

    EXPECT_EQ(output(outcome).standardOutput, "done\n");
    EXPECT_TRUE(fake.nothingLeft());
}

TEST_F(CursorAgentRunnerTest, StoppingTheCallerEndsTheChildsGroup) {
    fake.install("echo working\nsleep 60");
    std::stop_source stop;
    Signal working;
    auto handler = [&](std::string_view) { working.notify(); };

    // run blocks, so it goes to another thread; the stop is requested only after output shows the
    // child is working.
    auto running =
        std::async(std::launch::async, [&] { return runner().run("stop", {}, 60, handler, stop.get_token()); });
    ASSERT_TRUE(working.wait());
    stop.request_stop();
    ASSERT_EQ(running.wait_for(Signal::kBound), std::future_status::ready);

    const auto outcome = running.get();
    ASSERT_TRUE(failedWith<CursorAgentError::Cancelled>(outcome));
    EXPECT_EQ(failure(outcome), "cursor-agent 已被取消");
    EXPECT_TRUE(fake.nothingLeft());
}

TEST_F(CursorAgentRunnerTest, HeartbeatNamesTheRunningChild) {
    fake.install("sleep 0.5");
    auto options = fake.options();
    // At 100 ms, the half-second child lives through several beats. The regex requires the elapsed
    // time in whole seconds, "+0s" here, and the pid.
    options.heartbeatInterval = std::chrono::milliseconds(100);

    EXPECT_EQ(output(CursorAgentRunner(options).run("beat", {}, 20, nullptr)).standardOutput, "");

    EXPECT_THAT(
        logs.messages("cursorAgent"),
        ::testing::Contains(::testing::MatchesRegex(R"(\[CursorAgent\]\[beat\] ⏱ \+0s: still running, pid=[0-9]+)")));
}

// A long output is kept as its start and its end with a line that says how much was left out; the
// chunk handler still sees every byte once, as whole characters.
TEST_F(CursorAgentRunnerTest, ALongOutputKeepsItsStartAndEndWithinTheBound) {
    // 24 MB of three-byte characters between two markers, so the cuts fall inside characters.
    fake.install(
        "printf START; head -c 24000000 /dev/zero | tr '\\0' 'a' | sed 's/a/中/g' | head -c 24000000; printf END");
    // START (5 bytes) plus 24000000 bytes plus END (3 bytes) is 24000008. Since 24000000 is
    // divisible by 3, head -c cuts sed's output at a character boundary and the stream ends with
    // whole characters.
    std::size_t streamed = 0;
    bool chunksValid = true;
    const auto outcome = runner().run("flood", {}, 120, [&](std::string_view chunk) {
        streamed += chunk.size();
        chunksValid = chunksValid && corvane::text::isValidUtf8(chunk);
    });

    const std::string& text = output(outcome).standardOutput;
    EXPECT_EQ(streamed, 24000008u);
    EXPECT_TRUE(chunksValid);
    EXPECT_TRUE(corvane::text::isValidUtf8(text));
    EXPECT_TRUE(corvane::text::startsWith(text, "START中中"));
    EXPECT_TRUE(corvane::text::endsWith(text, "中中END"));
    // The kept text is bounded by the head and tail sizes plus 64 bytes for the marker line.
    EXPECT_LE(text.size(), CursorAgentRun::kKeptOutputHeadBytes + CursorAgentRun::kKeptOutputTailBytes + 64);
    const auto marker = text.find("\n…[省略 ");
    ASSERT_NE(marker, std::string::npos);
    const auto markerEnd = text.find(" 字节]…\n", marker);
    ASSERT_NE(markerEnd, std::string::npos);
    const std::size_t prefix = std::string_view("\n…[省略 ").size();
    // The number between "\n…[省略 " and " 字节]…\n" is the count of bytes left out.
    const std::size_t omitted = std::stoull(text.substr(marker + prefix, markerEnd - marker - prefix));
    // line is the length of the whole marker line. The text without it, plus the omitted count,
    // must equal the 24000008 bytes written.
    const std::size_t line = markerEnd + std::string_view(" 字节]…\n").size() - marker;
    EXPECT_EQ(omitted + text.size() - line, 24000008u) << "kept and left out add up";
}

// A child that floods either output is ended once it passes the bound, with a clear error.
TEST_F(CursorAgentRunnerTest, AFloodBeyondTheHardLimitEndsTheRun) {
    auto options = fake.options();
    // 32 << 20 is 33554432 bytes, which is the 32 MB in the description and the number in the log
    // line.
    options.mostOutputBytes = std::size_t{32} << 20;
    for (const auto& [label, stream] : {std::pair{"stdout", ""}, {"stderr", " >&2"}}) {
        // The child ignores SIGTERM and floods without end. Either stdout or stderr, depending on
        // stream, must trip the limit.
        fake.install(std::string("trap '' TERM\nexec cat /dev/zero") + stream);

        const auto outcome = CursorAgentRunner(options).run(label, {}, 120, nullptr);

        ASSERT_TRUE(failedWith<CursorAgentError::OutputTooLarge>(outcome)) << label << failure(outcome);
        EXPECT_EQ(failure(outcome), "cursor-agent 输出过多（超过 32 MB），已终止运行");
        EXPECT_THAT(logs.messages("cursorAgent"), ::testing::Contains("[CursorAgent][" + std::string(label) +
                                                                      "] output beyond 33554432 bytes, terminating"));
        EXPECT_TRUE(fake.nothingLeft()) << label;
    }
}

// A stand-in cursor-agent that starts a grandchild which leaves the session (setsid), ignores
// SIGTERM and holds the terminal. However the run ends, neither is left afterwards.
class CursorAgentDescendantsTest : public CursorAgentRunnerTest {
protected:
    void SetUp() override {
        // The grandchild writes its pid through a tmp file and mv, so the file appears only when
        // whole, and the script waits for it before printing "started". With argument "exit" the
        // script leaves at once; otherwise it ignores SIGTERM and sleeps.
        fake.install(
            "setsid sh -c 'trap \"\" TERM; echo $$ > \"$HOME/grandchild.tmp\"; mv \"$HOME/grandchild.tmp\" "
            "\"$HOME/grandchild\"; exec sleep 300' &\n"
            "while [ ! -e \"$HOME/grandchild\" ]; do sleep 0.01; done\n"
            "echo started\n"
            "case \"$1\" in exit) exit 0 ;; esac\n"
            "trap '' TERM\n"
            "sleep 300");
    }
    // Both processes of the run have gone.
    void expectNothingLeft(const char* how) {
        // Waiting for the grandchild's file first makes sure the grandchild really started, so
        // nothingLeft cannot pass only because it never existed.
        ASSERT_TRUE(fake.waitForFile("grandchild")) << how;
        EXPECT_TRUE(fake.nothingLeft()) << how;
    }
};

TEST_F(CursorAgentDescendantsTest, TheRunEndingByItselfTimeOutOrCancelLeavesNothing) {
    EXPECT_TRUE(std::holds_alternative<CursorAgentOutput>(runner().run("exit", {"exit"}, 60, nullptr)));
    expectNothingLeft("exit");

    // Removed so that the next case's wait sees its own grandchild, not the last case's file.
    std::filesystem::remove(fake.file("grandchild"));
    EXPECT_TRUE(failedWith<CursorAgentError::Timeout>(runner().run("timeout", {"stay"}, 2, nullptr)));
    expectNothingLeft("timeout");

    std::filesystem::remove(fake.file("grandchild"));
    std::stop_source stop;
    Signal started;
    auto running = std::async(std::launch::async, [&] {
        return runner().run(
            "cancel", {"stay"}, 60, [&](std::string_view) { started.notify(); }, stop.get_token());
    });
    ASSERT_TRUE(started.wait());
    stop.request_stop();
    EXPECT_TRUE(failedWith<CursorAgentError::Cancelled>(running.get()));
    expectNothingLeft("cancel");
}

// The quit ends every run that is going and returns once nothing of them is left.
TEST_F(CursorAgentDescendantsTest, AQuitEndsEveryRunAndWaitsForIt) {
    const auto quitting = runner();
    Signal started;
    auto running = std::async(std::launch::async, [&] {
        return quitting.run("quit", {"stay"}, 600, [&](std::string_view) { started.notify(); });
    });
    ASSERT_TRUE(started.wait());

    // endAllRuns must return true and only after the run's processes are gone, which is why
    // markedProcesses is checked empty right after it.
    EXPECT_TRUE(quitting.endAllRuns(std::chrono::seconds(30)));
    EXPECT_THAT(fake.markedProcesses(), ::testing::IsEmpty());
    EXPECT_TRUE(failedWith<CursorAgentError::Cancelled>(running.get()));
    EXPECT_TRUE(quitting.endAllRuns(std::chrono::seconds(1))) << "nothing is left to wait for";
}

// Pimo killed outright: the guard gets its parent-death signal and ends the run's processes.
TEST_F(CursorAgentDescendantsTest, KillingPimoEndsTheRun) {
    // A separate process, from PIMO_CURSOR_AGENT_RUN_PROGRAM, stands in for the application and
    // starts the fake binary with "stay", HOME set to the fake home and the fake's marker in its
    // environment.
    auto pimo = platform::ChildProcess::spawn({PIMO_CURSOR_AGENT_RUN_PROGRAM,
                                               {fake.binary().string(), "stay"},
                                               {{"HOME", fake.home().string()}, fake.marker()},
                                               STDOUT_FILENO,
                                               STDERR_FILENO});
    ASSERT_TRUE(pimo);
    ASSERT_TRUE(fake.waitForFile("grandchild"));
    ::kill(pimo.value().pid(), SIGKILL);
    // Reaping the killed process keeps it from lingering as a zombie after the SIGKILL.
    pimo.value().reap();
    expectNothingLeft("SIGKILL of Pimo");
}

TEST(CursorAgentErrorTest, DescriptionsOfTimeOutsCountWholeMinutes) {
    // Minutes are seconds divided by 60, rounded down: 90 gives 1, 59.9 gives 0 and 119.99 gives
    // 1.
    const std::pair<double, const char*> cases[] = {{90, "1"}, {7200, "120"}, {59.9, "0"}, {119.99, "1"}};
    for (const auto& [seconds, minutes] : cases)
        EXPECT_EQ(CursorAgentError(CursorAgentError::Timeout{seconds}).description(),
                  std::string("cursor-agent 超时（超过 ") + minutes + " 分钟）");
}

// Two hundred runs that time out, are stopped, or leave a descendant behind that ignores SIGTERM
// and holds the terminal: afterwards no process of theirs lives and no descriptor is left open.
TEST_F(CursorAgentRunnerTest, ManyEndedRunsLeaveNoProcessAndNoDescriptor) {
    // $1 receives the script's pid, so the test can tell when a run has started. $2 picks a 60 s
    // sleep, or a SIGTERM-ignoring background subshell left behind after "left" is printed.
    fake.install(
        "echo $$ > \"$1\"\ncase \"$2\" in\n"
        "  slow) sleep 60 ;;\n"
        "  linger) (trap '' TERM; sleep 60) & echo left ;;\n"
        "esac");
    auto options = fake.options();
    // A short drain and grace keep the 200 runs quick while still going through every path of
    // ending a run.
    options.drainLimit = std::chrono::milliseconds(200);
    options.gracePeriod = std::chrono::milliseconds(200);
    const CursorAgentRunner runner(options);
    const std::size_t descriptorsBefore = openDescriptorCount();

    constexpr int kRuns = 200;
    constexpr int kThreads = 8;
    std::atomic<int> next{0};
    std::atomic<int> unexpected{0};
    // Threads take indices from next atomically, so each i runs once. i % 3 picks the ending: 0
    // times out after 0.2 s, 1 is cancelled once its pid file appears (after at most 500 waits of
    // 10 ms), 2 leaves a lingering subshell.
    auto worker = [&] {
        for (int i = next++; i < kRuns; i = next++) {
            const std::string pidFile = fake.file("pid-" + std::to_string(i)).string();
            std::stop_source stop;
            CursorAgentOutcome outcome = CursorAgentOutput{};
            switch (i % 3) {
                case 0: outcome = runner.run("leak", {pidFile, "slow"}, 0.2, nullptr); break;
                case 1: {
                    auto handler = [&](std::string_view) {};
                    auto running = std::async(std::launch::async, [&] {
                        return runner.run("leak", {pidFile, "slow"}, 60, handler, stop.get_token());
                    });
                    for (int wait = 0; wait < 500 && !std::filesystem::exists(pidFile); ++wait)
                        std::this_thread::sleep_for(std::chrono::milliseconds(10));
                    stop.request_stop();
                    outcome = running.get();
                    break;
                }
                default: outcome = runner.run("leak", {pidFile, "linger"}, 60, nullptr); break;
            }
            // Only the lingering runs end on their own and succeed; time-outs and cancels must be
            // errors.
            const bool expected = i % 3 == 2 ? std::holds_alternative<CursorAgentOutput>(outcome)
                                             : std::holds_alternative<CursorAgentError>(outcome);
            if (!expected) ++unexpected;
        }
    };
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) threads.emplace_back(worker);
    for (auto& thread : threads) thread.join();

    EXPECT_EQ(unexpected, 0);
    // Processes and descriptors are counted only after every detached task has finished, within 30
    // s, so work still running after its run returned is not mistaken for a leak.
    ASSERT_TRUE(corvane::waitForDetachedTasks(std::chrono::seconds(30)));
    EXPECT_TRUE(fake.nothingLeft());
    EXPECT_EQ(openDescriptorCount(), descriptorsBefore);
}
