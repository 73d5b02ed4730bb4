#pragma once

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <sstream>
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
// choosing, with HOME pointing at it while the fixture lives, and an environment entry unique to the
// fixture that every process of its runs inherits, so what is left of them can be found in /proc
// whatever they did to their process group, session or parent. Every wait it offers is bounded.
class FakeCursorAgent {
public:
    FakeCursorAgent() : home_("HOME", folder_.path().string()), marker_(kMarkerName, folder_.path().string()) {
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

    // The environment entry every process of this fixture's runs carries, from the program down.
    std::pair<std::string, std::string> marker() const { return {kMarkerName, folder_.path().string()}; }

    // The living processes that carry this fixture's marker, read from /proc (a process that has
    // ended and waits to be reaped has no environment left to read).
    std::vector<pid_t> markedProcesses() const {
        const std::string entry = std::string(kMarkerName) + "=" + folder_.path().string();
        std::vector<pid_t> found;
        for (const auto& process : std::filesystem::directory_iterator("/proc")) {
            const std::string name = process.path().filename().string();
            if (name.find_first_not_of("0123456789") != std::string::npos) continue;
            const std::string environment = pimo::testing::readFile(process.path() / "environ");
            for (std::size_t at = 0; at < environment.size(); at = environment.find('\0', at) + 1) {
                if (environment.compare(at, entry.size() + 1, entry + '\0') == 0) {
                    found.push_back(static_cast<pid_t>(std::stol(name)));
                    break;
                }
                if (environment.find('\0', at) == std::string::npos) break;
            }
        }
        return found;
    }

    // The marked processes that this process started itself: the guards of the runs going.
    std::vector<pid_t> markedChildren() const {
        std::vector<pid_t> children;
        for (const pid_t process : markedProcesses())
            if (parentOf(process) == ::getpid()) children.push_back(process);
        return children;
    }

    // Waits, within `bound`, until no process of this fixture's runs is left.
    bool nothingLeft(std::chrono::milliseconds bound = std::chrono::seconds(20)) const {
        const auto until = std::chrono::steady_clock::now() + bound;
        while (!markedProcesses().empty()) {
            if (std::chrono::steady_clock::now() > until) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return true;
    }

    // Waits, within `bound`, until the script has written the file.
    bool waitForFile(const std::string& name, std::chrono::milliseconds bound = std::chrono::seconds(20)) const {
        const auto until = std::chrono::steady_clock::now() + bound;
        while (pimo::testing::readFile(file(name)).empty()) {
            if (std::chrono::steady_clock::now() > until) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return true;
    }

private:
    static constexpr const char* kMarkerName = "PIMO_FAKE_CURSOR_AGENT_RUN";

    // From /proc/<pid>/stat, whose command name in parentheses may hold blanks; 0 once it is gone.
    static pid_t parentOf(pid_t process) {
        const std::string stat = pimo::testing::readFile("/proc/" + std::to_string(process) + "/stat");
        const auto close = stat.rfind(')');
        if (close == std::string::npos) return 0;
        std::istringstream rest(stat.substr(close + 1));
        char state = 0;
        pid_t parent = 0;
        rest >> state >> parent;
        return parent;
    }

    pimo::testing::TemporaryDirectory folder_;
    pimo::testing::ScopedEnvironmentVariable home_;
    pimo::testing::ScopedEnvironmentVariable marker_;
};
