#pragma once

#include <cstdint>
#include <filesystem>
#include <mutex>
#include <string>
#include <string_view>

#include "corvane/base/FileDescriptor.h"

namespace pimo {

// The live transcript of one cursor-agent call: an open file that receives the standard output
// while it streams and is closed by a footer once the call has its outcome. It grows to
// kMostStreamedBytes at most (the header included): the chunk that would pass the limit is cut at
// the start of the character the limit falls in, and one line says that the rest is not written.
// Appends and the close are serialised; what arrives after the close is dropped. Any thread.
class CursorAgentLiveTranscript {
public:
    static constexpr std::size_t kMostStreamedBytes = std::size_t{16} << 20;

    // `file` is open for writing, its header written; `stem` names the call's transcript files.
    CursorAgentLiveTranscript(corvane::FileDescriptor file, std::filesystem::path stem);

    // The transcript files' folder and name without extension, shared with the final transcript.
    const std::filesystem::path& stem() const { return stem_; }
    std::filesystem::path path() const;

    void append(std::string_view chunk);
    // Writes "COMPLETED" or "FAILED" with the exit code and the elapsed whole seconds, and closes.
    void close(bool completed, std::int32_t exitCode, std::int64_t elapsedSeconds);

private:
    void writeAll(std::string_view bytes);

    std::mutex mutex_;
    corvane::FileDescriptor file_;
    std::size_t streamed_ = 0;
    bool cut_ = false;  // the limit cut a chunk, and the line that says so is written
    const std::filesystem::path stem_;
};

}  // namespace pimo
