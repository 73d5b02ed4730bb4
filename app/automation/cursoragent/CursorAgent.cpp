#include "app/automation/cursoragent/CursorAgent.h"

#include "app/automation/cursoragent/CursorAgentLog.h"
#include "corvane/base/Redaction.h"
#include "corvane/base/Text.h"

namespace pimo {
namespace {

constexpr std::size_t kChunkPreviewCharacters = 200;

std::string tag(std::string_view label) { return "[CursorAgent][" + std::string(label) + "] "; }

std::string count(std::string_view text) { return std::to_string(corvane::text::characterCount(text)); }

}  // namespace

CursorAgent::CursorAgent(const CursorAgentRunner& runner, const CursorAgentTranscripts& transcripts,
                         const corvane::Clock& clock)
    : runner_(runner), transcripts_(transcripts), clock_(clock) {}

CursorAgentReply CursorAgent::runCursorAgent(std::string_view label, std::string_view prompt,
                                             CursorAgentChunkHandler onChunk, double timeoutSeconds,
                                             const std::vector<std::string>& args, std::stop_token stop) const {
    const corvane::Date startedAt = clock_.now();
    cursorAgentLogger().info(tag(label) + "▶ prompt(" + count(prompt) + " chars):\n" + logExtract(prompt));
    const auto live = transcripts_.openLiveTranscript(label, startedAt, prompt);
    auto outcome = runner_.run(label, args, timeoutSeconds,
                               chunkRecorder(std::string(label), startedAt, live, std::move(onChunk)), stop);
    const std::optional<std::filesystem::path> stem =
        live ? std::optional<std::filesystem::path>(live->stem()) : std::nullopt;
    CursorAgentTranscripts::Record record{label, prompt, startedAt, {}, {}, 0, std::nullopt};

    if (auto* output = std::get_if<CursorAgentOutput>(&outcome)) {
        const std::int64_t elapsed = secondsSince(startedAt);
        logOutput(label, *output, elapsed);
        if (live) live->close(true, 0, elapsed);
        record.standardOutput = output->standardOutput;
        record.standardError = output->standardError;
        transcripts_.writeTranscript(stem, record);
        return std::move(output->standardOutput);
    }
    const auto& error = std::get<CursorAgentError>(outcome);
    const std::int64_t elapsed = secondsSince(startedAt);
    cursorAgentLogger().error(tag(label) + "✗ failed(" + std::to_string(elapsed) +
                              "s): " + corvane::CorvaneLogger::redactSecrets(error.description()));
    if (live) live->close(false, error.exitCode(), elapsed);
    const std::string standardError = error.standardError();
    record.standardError = standardError;
    record.exitCode = error.exitCode();
    record.error = error.description();
    transcripts_.writeTranscript(stem, record);
    return error;
}

std::int64_t CursorAgent::secondsSince(corvane::Date start) const {
    return static_cast<std::int64_t>(clock_.now().secondsSince(start));
}

CursorAgentChunkHandler CursorAgent::chunkRecorder(std::string label, corvane::Date startedAt,
                                                   std::shared_ptr<CursorAgentLiveTranscript> live,
                                                   CursorAgentChunkHandler onChunk) const {
    return [this, label = std::move(label), startedAt, live = std::move(live),
            onChunk = std::move(onChunk)](std::string_view chunk) {
        const std::string preview =
            corvane::text::prefix(corvane::text::trimWhitespaceAndNewlines(chunk), kChunkPreviewCharacters);
        if (!preview.empty())
            cursorAgentLogger().info(tag(label) + "∙ +" + std::to_string(secondsSince(startedAt)) +
                                     "s: " + corvane::CorvaneLogger::redactSecrets(preview));
        if (live) live->append(chunk);
        if (onChunk) onChunk(chunk);
    };
}

void CursorAgent::logOutput(std::string_view label, const CursorAgentOutput& output, std::int64_t elapsed) const {
    cursorAgentLogger().info(tag(label) + "◀ stdout(" + count(output.standardOutput) + " chars, " +
                             std::to_string(elapsed) + "s):\n" + logExtract(output.standardOutput));
    if (!corvane::text::trimWhitespaceAndNewlines(output.standardError).empty())
        cursorAgentLogger().info(tag(label) + "◀ stderr(" + count(output.standardError) + " chars):\n" +
                                 logExtract(output.standardError));
}

}  // namespace pimo
