#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "app/automation/cursoragent/CursorAgentLiveTranscript.h"
#include "corvane/base/Clock.h"
#include "platform/DateFormatter.h"
#include "platform/Expected.h"

namespace pimo {

// The transcript files of cursor-agent calls, for a person to review later: per call a live file
// that grows while the output streams, and a final file with the prompt, both outputs and the
// outcome. They lie in one folder per day, named by the call's local start time and its label
// ("093015_042_fix-login.live.txt" and ".txt"); calls that would share a name get a counter.
// Transcripts hold whole prompts and outputs, so only the user may read them: the folders are
// made 0700, the files 0600. Nothing deletes them. Any thread.
class CursorAgentTranscripts {
public:
    // The folders go under `folder` (nothing: the user has no data folder, and no transcripts are
    // written); day folders and file names use the time zone current at the first transcript.
    CursorAgentTranscripts(std::optional<std::filesystem::path> folder, const corvane::Clock& clock);

    // Pimo/cursor-agent-transcripts in the user's data folder.
    static std::optional<std::filesystem::path> defaultFolder();

    // Creates the live file with its header; nothing when that fails (logged), and the call goes on.
    std::shared_ptr<CursorAgentLiveTranscript> openLiveTranscript(std::string_view label, corvane::Date startedAt,
                                                                  std::string_view prompt) const;

    struct Record {
        std::string_view label;
        std::string_view prompt;
        corvane::Date startedAt;
        std::string_view standardOutput;
        std::string_view standardError;
        std::int32_t exitCode = 0;
        std::optional<std::string> error;  // the error's description; none for a success
    };
    // Writes the final file next to the live file named `stem` (or under a name of its own when
    // there is no live file). A failure is logged, never reported.
    void writeTranscript(const std::optional<std::filesystem::path>& stem, const Record& record) const;

    // The label as it appears in file names: every character but Unicode letters, digits and
    // "." "_" "-" becomes "_".
    static std::string safeLabel(std::string_view label);
    // The start time as transcripts show it: "2026-03-01 09:15:02 +0000", in UTC.
    static std::string startTimeDescription(corvane::Date date);

private:
    platform::Expected<std::filesystem::path> dayFolder(corvane::Date startedAt) const;
    std::string baseName(std::string_view label, corvane::Date startedAt) const;
    std::string finalText(const Record& record) const;
    // The day folders' and file names' formatters, made on first use: their calendar data is
    // loaded only by a session that runs cursor-agent.
    const platform::DateFormatter& dayFormatter() const;
    const platform::DateFormatter& timeFormatter() const;
    void makeFormatters() const;

    std::optional<std::filesystem::path> folder_;
    const corvane::Clock& clock_;
    mutable std::once_flag formattersMade_;
    mutable std::unique_ptr<const platform::DateFormatter> dayFormatter_;
    mutable std::unique_ptr<const platform::DateFormatter> timeFormatter_;
};

}  // namespace pimo
