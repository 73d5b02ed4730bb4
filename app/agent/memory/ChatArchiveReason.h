#pragma once

#include <string_view>

namespace pimo {

// Why messages left the model's context and went to the chat archive.
enum class ChatArchiveReason {
    buffer,           // the chat memory evicted its oldest turns at its capacity
    retentionTime,    // older than today's window
    retentionRounds,  // before the last rounds kept
    sanitizer,        // removed or changed by sanitising
    voiceTrim,        // part of the day-file format; nothing here produces it
};

// The word written in the day file: "buffer", "retention_time", "retention_rounds", "sanitizer",
// "voice_trim".
constexpr std::string_view chatArchiveReasonWord(ChatArchiveReason reason) {
    switch (reason) {
        case ChatArchiveReason::buffer: return "buffer";
        case ChatArchiveReason::retentionTime: return "retention_time";
        case ChatArchiveReason::retentionRounds: return "retention_rounds";
        case ChatArchiveReason::sanitizer: return "sanitizer";
        case ChatArchiveReason::voiceTrim: return "voice_trim";
    }
    return "buffer";
}

}  // namespace pimo
