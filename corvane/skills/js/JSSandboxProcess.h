#pragma once

#include <filesystem>
#include <optional>
#include <stop_token>
#include <string>

#include "corvane/base/process/ChildEnd.h"
#include "corvane/skills/js/JSSandbox.h"

namespace corvane {

// One run of the sandbox's runner: started from an argument vector with the script as its
// standard input, watched until it ends, killed at the time limit, on `stop` or when its output
// outgrows the reply limit, and always reaped.
class JSSandboxProcess {
public:
    struct Result {
        enum class End { exited, timedOut, stopped, replyTooLarge } end;
        ChildEnd childEnd;  // how the runner ended
        std::string output;
    };

    // Nothing when the runner could not be started.
    static std::optional<Result> run(const std::filesystem::path& runner, const JSSandbox::Limits& limits,
                                     const std::string& code, std::stop_token stop);
};

}  // namespace corvane
