// Children that try to outlive their run: whatever they do, no process of the run is left once it
// was cancelled, timed out or ended by a quit, checked through /proc.
#include <sched.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <future>

#include "app/automation/cursoragent/CursorAgentRunner.h"
#include "tests/app/automation/cursoragent/FakeCursorAgent.h"
#include "tests/support/base/LogCapture.h"
#include "tests/support/base/Signal.h"

using namespace pimo;

namespace {

// Whether this kernel gives this user a PID namespace (directly, or in a user namespace), asked in
// a child of its own: a process with threads may not enter a new user namespace.
bool kernelGivesPidNamespaces() {
    const pid_t probe = ::fork();
    if (probe == 0) ::_exit(::unshare(CLONE_NEWPID) == 0 || ::unshare(CLONE_NEWUSER | CLONE_NEWPID) == 0 ? 0 : 1);
    int status = 0;
    ::waitpid(probe, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// Writes a file that the test waits for, whole: the name appears only once its text is in.
constexpr const char* kRecord = "record() { echo \"$2\" > \"$HOME/$1.tmp\" && mv \"$HOME/$1.tmp\" \"$HOME/$1\"; }\n";

struct HostileChild {
    std::string name;
    std::string script;
    bool needsBoundary = false;  // only a run that a descendant can neither leave nor kill holds it
};

std::vector<HostileChild> hostileChildren() {
    std::vector<HostileChild> children;
    // A chain that forks a child which leaves its session, and exits, again and again.
    for (const auto& [milliseconds, seconds] : {std::pair{"0", "0"}, {"2", "0.002"}, {"20", "0.02"}, {"100", "0.1"}})
        children.push_back(
            {std::string("fork chain ") + milliseconds + " ms",
             std::string("trap '' TERM\n\"$HOME/hop\" ") + seconds + " &\necho started\nexec sleep 300"});
    children.push_back({"SIGTERM hook starts a helper", "\"$HOME/hooked\" &\necho started\nwait"});
    children.push_back({"setsid twice", "setsid sh -c 'setsid \"$HOME/helper\" &' &\necho started\nexec sleep 300"});
    children.push_back(
        {"SIGKILL of the guard", "setsid \"$HOME/helper\" &\nkill -9 $PPID\necho started\nexec sleep 300", true});
    return children;
}

struct Ending {
    std::string name;
    bool needsBoundary = false;  // only a namespace whose init dies with the guard holds it
};

// How a run ends: by Pimo's stop, its time-out or its quit, or by a SIGKILL of the guard from
// outside (Pimo's last resort, or the OOM killer), which leaves no process of the guard's own to end
// the tree.
const Ending kEndings[] = {{"cancel"}, {"time-out"}, {"quit"}, {"outer guard SIGKILLed", true}};

}  // namespace

class CursorAgentHostileChildrenTest : public ::testing::TestWithParam<bool> {
protected:
    void SetUp() override {
        // One hop of a chain: wait, then fork a child that leaves the session and does the same.
        writeProgram("hop", "trap '' TERM\nsleep \"$1\"\nexec setsid -f \"$0\" \"$1\"");
        // A process that ignores SIGTERM and stays.
        writeProgram("helper", "trap '' TERM\nexec sleep 300");
        // One that answers SIGTERM by starting the helper in a session of its own, then exits.
        writeProgram("hooked", "trap 'setsid \"$HOME/helper\" & exit 0' TERM\nwhile :; do sleep 0.05; done");
    }

    void writeProgram(const std::string& name, const std::string& body) const {
        pimo::testing::writeFile(fake.file(name), "#!/bin/sh\n" + body + "\n");
        ::chmod(fake.file(name).c_str(), 0755);
    }

    CursorAgentRunner runner() const {
        auto options = fake.options();
        options.allowPidNamespace = GetParam();
        return CursorAgentRunner(options);
    }

    // Runs `script` until it said it started, then ends the run as `how` says.
    CursorAgentOutcome runAndEnd(const std::string& script, const std::string& how) {
        fake.install(script);
        const CursorAgentRunner ended = runner();
        if (how == "time-out") return ended.run(how, {}, 1, nullptr);
        std::stop_source stop;
        Signal started;
        auto running = std::async(std::launch::async, [&] {
            return ended.run(
                how, {}, 600, [&](std::string_view) { started.notify(); }, stop.get_token());
        });
        EXPECT_TRUE(started.wait()) << how;
        if (how == "cancel") {
            stop.request_stop();
        } else if (how == "quit") {
            EXPECT_TRUE(ended.endAllRuns(std::chrono::seconds(30)));
        } else {
            const auto guards = fake.markedChildren();
            EXPECT_EQ(guards.size(), 1u) << how;
            for (const pid_t guard : guards) ::kill(guard, SIGKILL);
        }
        return running.get();
    }

    FakeCursorAgent fake;
};

// Each hostile child's tree ends with a cancel, a time-out or a quit, and, in a PID namespace, with a
// SIGKILL of the guard from outside.
TEST_P(CursorAgentHostileChildrenTest, NoProcessOutlivesACancelATimeOutOrAQuit) {
    if (GetParam() && !kernelGivesPidNamespaces()) GTEST_SKIP() << "the kernel gives no PID namespace here";
    for (const auto& child : hostileChildren()) {
        for (const auto& ending : kEndings) {
            if ((child.needsBoundary || ending.needsBoundary) && !GetParam()) continue;
            const auto outcome = runAndEnd(child.script, ending.name);
            EXPECT_TRUE(std::holds_alternative<CursorAgentError>(outcome)) << child.name << ", " << ending.name;
            EXPECT_TRUE(fake.nothingLeft())
                << child.name << ", " << ending.name << ": " << fake.markedProcesses().size() << " left";
        }
    }
}

// The program lives in a PID namespace of its own where the kernel gives one: it sees itself under
// another number than the host does. Where the kernel refuses the namespace asked for, the runs go
// on without one and the log says so once for them all. The refusal is the kernel's own: the guard
// runs under a seccomp filter that fails unshare().
TEST_P(CursorAgentHostileChildrenTest, TheRunHasAPidNamespaceOfItsOwnWhereTheKernelGivesOne) {
    using ::testing::AllOf;
    using ::testing::EndsWith;
    using ::testing::StartsWith;
    const std::string before = "[CursorAgent] PID namespace refused by the kernel (";
    const std::string after = "): runs go on without one, their processes kept by a child subreaper";
    struct Guard {
        std::filesystem::path program;
        bool kernelGives;
        ::testing::Matcher<const std::string&> fallback;
    };
    const Guard guards[] = {{platform::ChildProcess::guardProgram(), kernelGivesPidNamespaces(),
                             AllOf(StartsWith(before), EndsWith(after))},
                            {PIMO_NAMESPACE_REFUSING_GUARD, false, before + "EPERM" + after}};
    fake.install("read -r host _ < /proc/self/stat\n[ \"$host\" = \"$$\" ] && echo shared || echo own");
    for (const auto& guard : guards) {
        LogCapture logs;
        auto options = fake.options();
        options.allowPidNamespace = GetParam();
        options.guard = guard.program;
        const CursorAgentRunner boundary(options);
        for (int run = 0; run < 3; ++run) {
            const auto outcome = boundary.run("boundary", {}, 20, nullptr);
            ASSERT_TRUE(std::holds_alternative<CursorAgentOutput>(outcome)) << guard.program;
            EXPECT_EQ(std::get<CursorAgentOutput>(outcome).standardOutput,
                      GetParam() && guard.kernelGives ? "own\n" : "shared\n")
                << guard.program;
        }
        EXPECT_THAT(logs.messages("cursorAgent"),
                    ::testing::Contains(guard.fallback).Times(GetParam() && !guard.kernelGives ? 1 : 0))
            << guard.program;
    }
}

// The grace period is the whole tree's to use: the program, and a grandchild that left its session
// (which only the guard's SIGTERM reaches, not Pimo's to the group), each take half a second to
// finish after SIGTERM and get to finish; the cancel returns as soon as the run's outcome is known,
// not when the grace ends. The grace is far longer than the deadline against a hang, so a cancel
// that waited it out, or a tree killed without SIGTERM first, fails.
TEST_P(CursorAgentHostileChildrenTest, ACancelLeavesTheGracePeriodToTheChildAndReturnsAtOnce) {
    writeProgram("patient", std::string(kRecord) +
                                "trap 'sleep 0.5; record grandchild-finished yes; exit 0' TERM\n"
                                "record grandchild-ready yes\n"
                                "while :; do sleep 0.05; done");
    const std::pair<const char*, const char*> finishers[] = {
        {"finished", "trap 'sleep 0.5; record finished yes; exit 0' TERM\n"},
        {"grandchild-finished",
         "setsid \"$HOME/patient\" &\nwhile [ ! -e \"$HOME/grandchild-ready\" ]; do sleep 0.01; done\n"}};
    for (const auto& [finished, start] : finishers) {
        fake.install(std::string(kRecord) + start + "echo started\nwhile :; do sleep 0.05; done");
        auto options = fake.options();
        options.allowPidNamespace = GetParam();
        options.gracePeriod = std::chrono::minutes(10);
        const CursorAgentRunner graceful(options);
        std::stop_source stop;
        Signal started;
        auto running = std::async(std::launch::async, [&] {
            return graceful.run(
                "grace", {}, 600, [&](std::string_view) { started.notify(); }, stop.get_token());
        });
        ASSERT_TRUE(started.wait()) << finished;

        stop.request_stop();
        ASSERT_EQ(running.wait_for(std::chrono::minutes(2)), std::future_status::ready) << "within the grace";
        EXPECT_TRUE(std::holds_alternative<CursorAgentError>(running.get())) << finished;

        EXPECT_TRUE(fake.waitForFile(finished)) << finished;
        EXPECT_TRUE(fake.nothingLeft()) << finished;
    }
}

INSTANTIATE_TEST_SUITE_P(Boundary, CursorAgentHostileChildrenTest, ::testing::Values(true, false),
                         [](const auto& info) { return info.param ? "PidNamespace" : "SubreaperOnly"; });
