#pragma once

#include <chrono>
#include <stop_token>
#include <string>

namespace corvane {

// Runs one script in a fresh JavaScript engine that holds nothing beyond the language itself: no
// modules, no console, timers, files, network or host objects. The engine lives on a thread of its
// own for the one script; the calling thread watches it and interrupts it at the time limit or
// when `stop` is requested. Nothing survives between runs.
class JSSandbox {
public:
    struct Outcome {
        enum class Kind {
            Value,        // the script returned; `text` is the value as text
            Exception,    // the script threw; `text` is the exception, with its stack when there is one
            TimedOut,     // interrupted at the time limit
            Stopped,      // interrupted because `stop` was requested
            Unavailable,  // no engine could be made (the process has no Qt application object)
        };
        Kind kind;
        std::string text;
    };

    // Runs `code` as the body of a function: its value is what it returns, and a top-level return
    // is allowed. Exceptions are logged ("JS exception: ...", category "js").
    static Outcome run(const std::string& code, std::chrono::milliseconds timeLimit, std::stop_token stop);
};

}  // namespace corvane
