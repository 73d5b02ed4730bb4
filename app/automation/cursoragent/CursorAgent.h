#pragma once

#include <stop_token>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "app/automation/cursoragent/CursorAgentOutput.h"
#include "app/automation/cursoragent/CursorAgentRunner.h"
#include "app/automation/cursoragent/CursorAgentTranscripts.h"
#include "corvane/base/Clock.h"

namespace pimo {

// cursor-agent's standard output, or why there is none.
using CursorAgentReply = std::variant<std::string, CursorAgentError>;

// How the application calls cursor-agent: every call is logged (prompt and outputs as extracts with
// keys masked; a piece of streamed output at most once a second), streamed into a live transcript
// and recorded in a final transcript, and its outcome reaches the caller unchanged. Calls may run at once on any
// threads.
class CursorAgent {
public:
    CursorAgent(const CursorAgentRunner& runner, const CursorAgentTranscripts& transcripts,
                const corvane::Clock& clock);

    // Runs cursor-agent with `args`; `prompt` (which the program receives through `args`) is for
    // the log and the transcripts only. `onChunk` receives the standard output as it streams. The
    // program starts in the open folder `workingDirectory` (-1: Pimo's own).
    CursorAgentReply runCursorAgent(std::string_view label, std::string_view prompt, CursorAgentChunkHandler onChunk,
                                    double timeoutSeconds, const std::vector<std::string>& args,
                                    std::stop_token stop = {}, int workingDirectory = -1) const;

private:
    std::int64_t secondsSince(corvane::Date start) const;
    CursorAgentChunkHandler chunkRecorder(std::string label, corvane::Date startedAt,
                                          std::shared_ptr<CursorAgentLiveTranscript> live,
                                          CursorAgentChunkHandler onChunk) const;
    void logOutput(std::string_view label, const CursorAgentOutput& output, std::int64_t elapsed) const;

    const CursorAgentRunner& runner_;
    const CursorAgentTranscripts& transcripts_;
    const corvane::Clock& clock_;
};

}  // namespace pimo
