#pragma once

#include <cstddef>
#include <functional>
#include <stop_token>
#include <string>
#include <string_view>

namespace corvane {

// Turns the body of a Server-Sent-Events answer into its data payloads, fed with the bytes as
// they arrive from the network. It works on bytes, so a chunk boundary anywhere - inside a UTF-8
// character, between CR and LF, inside a line separator - gives the same payloads as the whole
// body in one piece. It keeps only the unfinished last line.
//
// Lines end at LF, CR, CR LF, U+2028 and U+2029. Each line is trimmed of spaces and tabs (and the
// other Unicode space separators); "data:" lines give the text after the prefix, trimmed again,
// and a line that starts with "{" is a payload of its own (a raw JSON line). Every other line -
// event names, ids, comments, blank lines - is skipped. The payload "[DONE]" ends the reading.
// Bytes that are not valid UTF-8 reach the handler as U+FFFD.
class SseLineReader {
public:
    enum class Progress {
        reading,    // wants more bytes
        endMarker,  // "[DONE]" was read; the rest of the body is not wanted
        cancelled,  // the cancellation was requested; checked once per line
    };
    // Called synchronously, once per payload, in the order of the lines.
    using PayloadHandler = std::function<void(std::string_view payload)>;

    explicit SseLineReader(PayloadHandler handler, std::stop_token cancellation = {});

    // Reads every complete line of `bytes`. Once the result is not `reading`, further bytes are
    // ignored.
    Progress feed(std::string_view bytes);
    // The body ended: reads a last line that has no line break.
    Progress finish();

    Progress progress() const { return progress_; }

private:
    void feedLines(std::string_view bytes);
    bool completeSeparatorAcrossChunks(std::string_view& bytes);
    void takeLine(std::string_view line);

    PayloadHandler handler_;
    std::stop_token cancellation_;
    Progress progress_ = Progress::reading;
    std::string pending_;            // the unfinished line
    std::size_t undecidedTail_ = 0;  // 1 or 2 bytes at pending_'s end that may start U+2028/U+2029
    bool skipLineFeed_ = false;      // the last line ended at a CR, so a leading LF belongs to it
};

}  // namespace corvane
