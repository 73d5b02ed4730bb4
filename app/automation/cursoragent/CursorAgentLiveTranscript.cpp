#include "app/automation/cursoragent/CursorAgentLiveTranscript.h"

#include <unistd.h>

#include <cerrno>
#include <string>

#include "corvane/base/Text.h"

namespace pimo {

CursorAgentLiveTranscript::CursorAgentLiveTranscript(corvane::FileDescriptor file, std::filesystem::path stem)
    : file_(std::move(file)), stem_(std::move(stem)) {}

std::filesystem::path CursorAgentLiveTranscript::path() const { return stem_.string() + ".live.txt"; }

void CursorAgentLiveTranscript::append(std::string_view chunk) {
    std::lock_guard lock(mutex_);
    if (cut_) return;
    const std::size_t room = kMostStreamedBytes - streamed_;
    if (chunk.size() <= room) {  // whole, also when it ends inside a character the next chunk completes
        writeAll(chunk);
        streamed_ += chunk.size();
        return;
    }
    // The limit cuts the chunk: at a character's start, so the file stays valid UTF-8.
    writeAll(chunk.substr(0, corvane::text::characterStart(chunk, room)));
    cut_ = true;
    writeAll("\n…[实时记录已达 " + std::to_string(kMostStreamedBytes >> 20) + " MB 上限，其余输出不再写入]…\n");
}

void CursorAgentLiveTranscript::close(bool completed, std::int32_t exitCode, std::int64_t elapsedSeconds) {
    std::lock_guard lock(mutex_);
    writeAll("\n\n── " + std::string(completed ? "COMPLETED" : "FAILED") + " ─ exitCode: " + std::to_string(exitCode) +
             " ─ elapsed: " + std::to_string(elapsedSeconds) + "s ──\n");
    file_.close();
}

// A failed write is not worth stopping the call for: the final transcript still gets written.
void CursorAgentLiveTranscript::writeAll(std::string_view bytes) {
    while (file_.isOpen() && !bytes.empty()) {
        const ssize_t written = ::write(file_.get(), bytes.data(), bytes.size());
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) return;
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
}

}  // namespace pimo
