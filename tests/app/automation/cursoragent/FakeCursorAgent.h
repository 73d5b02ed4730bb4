#pragma once

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "app/automation/cursoragent/CursorAgentEnvironment.h"
#include "app/automation/cursoragent/CursorAgentRunner.h"
#include "corvane/base/DetachedTask.h"
#include "platform/ChildProcess.h"
#include "tests/support/ScopedEnvironmentVariable.h"
#include "tests/support/TemporaryDirectory.h"

// A temporary home folder whose .local/bin holds a `cursor-agent` shell script of the test's
// choosing, with HOME pointing at it while the fixture lives. Every wait it offers is bounded.
class FakeCursorAgent {
public:
    FakeCursorAgent() : home_("HOME", folder_.path().string()) {
        std::filesystem::create_directories(folder_ / ".local/bin");
    }
    // The runs' I/O threads end the runs' processes; they finish before the home folder goes.
    ~FakeCursorAgent() { corvane::waitForDetachedTasks(std::chrono::seconds(10)); }
    FakeCursorAgent(const FakeCursorAgent&) = delete;
    FakeCursorAgent& operator=(const FakeCursorAgent&) = delete;

    const std::filesystem::path& home() const { return folder_.path(); }
    std::filesystem::path binary() const { return folder_ / ".local/bin/cursor-agent"; }
    std::filesystem::path file(const std::string& name) const { return folder_ / name; }

    // Installs a POSIX shell script with `body` as the program.
    void install(const std::string& body) const {
        pimo::testing::writeFile(binary(), "#!/bin/sh\n" + body + "\n");
        ::chmod(binary().c_str(), 0755);
    }

    // Runner options that look for the program in this home only, with short grace periods.
    pimo::CursorAgentRunner::Options options() const {
        pimo::CursorAgentRunner::Options options;
        options.candidatePaths = pimo::cursor_agent_environment::candidatePaths(home());
        options.drainLimit = std::chrono::milliseconds(500);
        options.gracePeriod = std::chrono::milliseconds(500);
        return options;
    }

    // The process group the script recorded with `echo $$ > <file>`; -1 when it wrote none.
    pid_t recordedGroup(const std::string& name) const {
        const std::string text = pimo::testing::readFile(file(name));
        return text.empty() ? -1 : static_cast<pid_t>(std::stol(text));
    }

    // Waits, within `bound`, until no living process is left in `group`.
    static bool groupEnds(pid_t group, std::chrono::milliseconds bound = std::chrono::seconds(10)) {
        const auto until = std::chrono::steady_clock::now() + bound;
        while (!pimo::platform::ChildProcess::livingProcessesInGroup(group).empty()) {
            if (std::chrono::steady_clock::now() > until) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return true;
    }

    // Waits, within `bound`, until the process has ended (one that waits to be reaped counts as ended).
    static bool processEnds(pid_t pid, std::chrono::milliseconds bound = std::chrono::seconds(20)) {
        const auto until = std::chrono::steady_clock::now() + bound;
        while (isAlive(pid)) {
            if (std::chrono::steady_clock::now() > until) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return true;
    }
    static bool isAlive(pid_t pid) {
        const std::string stat = pimo::testing::readFile("/proc/" + std::to_string(pid) + "/stat");
        const auto close = stat.rfind(')');
        return close != std::string::npos && close + 2 < stat.size() && stat[close + 2] != 'Z' &&
               stat[close + 2] != 'X';
    }

    // Waits, within `bound`, until the script has written the file.
    bool waitForFile(const std::string& name, std::chrono::milliseconds bound = std::chrono::seconds(20)) const {
        const auto until = std::chrono::steady_clock::now() + bound;
        while (recordedGroup(name) <= 0) {
            if (std::chrono::steady_clock::now() > until) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return true;
    }

private:
    pimo::testing::TemporaryDirectory folder_;
    pimo::testing::ScopedEnvironmentVariable home_;
};
