#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "corvane/base/Date.h"

namespace pimo {

// Keeps the agent from writing a Daily note of another day than today: today's new to-dos and bugs
// belong in today's note, and an old note is changed only when the user names its date.
class DailyNoteWriteGuard {
public:
    DailyNoteWriteGuard() = delete;

    // The refusal for a write of `path` at `now`, or nothing when the write may go ahead. Only ".md"
    // files in a folder called "Daily" (anywhere on the path) whose name is a "yyyy-MM-dd" date are
    // looked at; a future day is refused like a past one.
    static std::optional<std::string> refusal(const std::filesystem::path& path, corvane::Date now);
};

}  // namespace pimo
