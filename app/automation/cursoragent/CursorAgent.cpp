/*
 * Runs one cursor-agent call through the runner and wraps it in logging and transcripts. The
 * prompt is logged first. A live transcript is opened, which may be null. The runner then streams
 * chunks into a recorder that throttles log lines and feeds the live transcript and the caller's
 * handler. When the outcome arrives, the live transcript is closed as completed or failed, and a
 * final record is written under the same stem. The output or error is then returned. The runner,
 * transcripts and clock are shared references, so all three must outlive the object.
 */
#include "app/automation/cursoragent/CursorAgent.h"

#include <optional>

#include "app/automation/cursoragent/CursorAgentLog.h"
#include "corvane/base/Redaction.h"
#include "corvane/base/Text.h"

namespace pimo {
namespace {

// A logged chunk shows at most this many characters of its trimmed text.
constexpr std::size_t kChunkPreviewCharacters = 200;
// A child that floods its output would otherwise write a log line for every piece it writes.
constexpr double kChunkLogSpacingSeconds = 1.0;

// This gives the character count that the log lines label "chars".
std::string count(std::string_view text) { return std::to_string(corvane::text::characterCount(text)); }

}  // namespace

CursorAgent::CursorAgent(const CursorAgentRunner& runner, const CursorAgentTranscripts& transcripts,
                         const corvane::Clock& clock)
    : runner_(runner), transcripts_(transcripts), clock_(clock) {}

CursorAgentReply CursorAgent::runCursorAgent(std::string_view label, std::string_view prompt,
                                             CursorAgentChunkHandler onChunk, double timeoutSeconds,
                                             const std::vector<std::string>& args, std::stop_token stop,
                                             int workingDirectory) const {
    // One start time is shared by the live transcript, the final record, the elapsed seconds and
    // each chunk's "+Ns" offset.
    const corvane::Date startedAt = clock_.now();
    cursorAgentLogger().info(cursorAgentTag(label) + "▶ prompt(" + count(prompt) + " chars):\n" +
                             privateExtract(prompt));
    // When this is null, chunks still reach the log and onChunk, and the final transcript is
    // written with no stem.
    const auto live = transcripts_.openLiveTranscript(label, startedAt, prompt);
    // The label is copied into an owned string because the recorder keeps it in its captures.
    auto outcome =
        runner_.run(label, args, timeoutSeconds, chunkRecorder(std::string(label), startedAt, live, std::move(onChunk)),
                    stop, workingDirectory);
    // The stem is read once, so both outcome paths hand the same one to writeTranscript.
    const std::optional<std::filesystem::path> stem =
        live ? std::optional<std::filesystem::path>(live->stem()) : std::nullopt;
    // The record starts with empty outputs, exit code 0 and no error; the success path fills only
    // the outputs.
    CursorAgentTranscripts::Record record{label, prompt, startedAt, {}, {}, 0, std::nullopt};

    if (auto* output = std::get_if<CursorAgentOutput>(&outcome)) {
        const std::int64_t elapsed = secondsSince(startedAt);
        logOutput(label, *output, elapsed);
        // A successful run always closes the live transcript with exit code 0.
        if (live) live->close(true, 0, elapsed);
        record.standardOutput = output->standardOutput;
        record.standardError = output->standardError;
        transcripts_.writeTranscript(stem, record);
        return std::move(output->standardOutput);
    }
    // Any outcome that is not an output is read as an error here.
    const auto& error = std::get<CursorAgentError>(outcome);
    const std::int64_t elapsed = secondsSince(startedAt);
    cursorAgentLogger().error(cursorAgentTag(label) + "✗ failed(" + std::to_string(elapsed) +
                              "s): " + privateInLog(corvane::CorvaneLogger::redactSecrets(error.description())));
    if (live) live->close(false, error.exitCode(), elapsed);
    // Only a signal-ended run yields standard output here; standard error comes from exits and
    // signals, and every other case leaves both empty.
    const std::string standardOutput = error.standardOutput();
    const std::string standardError = error.standardError();
    record.standardOutput = standardOutput;
    record.standardError = standardError;
    record.exitCode = error.exitCode();
    record.error = error.description();
    transcripts_.writeTranscript(stem, record);
    return error;
}

// The cast truncates toward zero, so 2.9 seconds reports as 2.
std::int64_t CursorAgent::secondsSince(corvane::Date start) const {
    return static_cast<std::int64_t>(clock_.now().secondsSince(start));
}

CursorAgentChunkHandler CursorAgent::chunkRecorder(std::string label, corvane::Date startedAt,
                                                   std::shared_ptr<CursorAgentLiveTranscript> live,
                                                   CursorAgentChunkHandler onChunk) const {
    // The lambda is mutable because lastLogged carries over between chunks; each recorder
    // throttles on its own.
    return [this, label = std::move(label), startedAt, live = std::move(live), onChunk = std::move(onChunk),
            lastLogged = std::optional<corvane::Date>()](std::string_view chunk) mutable {
        const corvane::Date now = clock_.now();
        // For chunks arriving at 0.0, 0.4 and 1.1 seconds, the first and third are logged and the
        // second is not.
        const bool logDue = !lastLogged || now.secondsSince(*lastLogged) >= kChunkLogSpacingSeconds;
        const std::string preview =
            logDue ? corvane::text::prefix(corvane::text::trimWhitespaceAndNewlines(chunk), kChunkPreviewCharacters)
                   : std::string();
        // An all-whitespace chunk leaves the preview empty, so lastLogged stays put and the next
        // chunk may log at once.
        if (!preview.empty()) {
            lastLogged = now;
            cursorAgentLogger().info(cursorAgentTag(label) + "∙ +" + std::to_string(secondsSince(startedAt)) +
                                     "s: " + privateInLog(corvane::CorvaneLogger::redactSecrets(preview)));
        }
        // Every chunk reaches the live transcript and onChunk, whether or not it was logged.
        if (live) live->append(chunk);
        if (onChunk) onChunk(chunk);
    };
}

void CursorAgent::logOutput(std::string_view label, const CursorAgentOutput& output, std::int64_t elapsed) const {
    cursorAgentLogger().info(cursorAgentTag(label) + "◀ stdout(" + count(output.standardOutput) + " chars, " +
                             std::to_string(elapsed) + "s):\n" + privateExtract(output.standardOutput));
    // Standard error is logged only when it holds something besides white space.
    if (!corvane::text::trimWhitespaceAndNewlines(output.standardError).empty())
        cursorAgentLogger().info(cursorAgentTag(label) + "◀ stderr(" + count(output.standardError) + " chars):\n" +
                                 privateExtract(output.standardError));
}

}  // namespace pimo
