#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <variant>
#include <vector>

#include "platform/Error.h"

namespace pimo {

// Why a cursor-agent call gave no reply. The description is the text the model and the
// transcripts see.
class CursorAgentError {
public:
    // No executable at any of the searched paths.
    struct NotFound {
        std::vector<std::string> searched;
    };
    // The call ran longer than its time-out.
    struct Timeout {
        double seconds = 0;
    };
    // The program exited with another status than 0.
    struct NonZeroExit {
        std::int32_t code = 0;
        std::string standardError;
    };
    // A signal ended the program; what it wrote until then is kept for the transcripts.
    struct EndedBySignal {
        int signal = 0;
        std::string standardError;
        std::string standardOutput;
        // "SIGKILL"; the number for a signal without a name.
        std::string signalName() const;
    };
    // The caller stopped the call before it ended.
    struct Cancelled {};
    // The program could not be started.
    struct LaunchFailed {
        platform::Error error;
    };
    // The program wrote more output than a run may, and was ended.
    struct OutputTooLarge {
        std::size_t limitBytes = 0;
    };
    using Case = std::variant<NotFound, Timeout, NonZeroExit, EndedBySignal, Cancelled, LaunchFailed, OutputTooLarge>;

    CursorAgentError(Case value) : case_(std::move(value)) {}

    const Case& value() const { return case_; }
    std::string description() const;
    // The code a transcript records: the program's for a non-zero exit, else -1 (a program ended
    // by a signal has no exit code).
    std::int32_t exitCode() const;
    // The standard error a transcript records: the program's when it exited or a signal ended it,
    // else empty.
    std::string standardError() const;
    // The standard output a transcript records: the program's when a signal ended it, else empty.
    std::string standardOutput() const;

private:
    Case case_;
};

}  // namespace pimo
