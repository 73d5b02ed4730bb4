#pragma once

#include <cstddef>
#include <functional>
#include <stop_token>
#include <string>
#include <string_view>

namespace corvane {

// Turns the body of a Server-Sent-Events answer into its data payloads, fed with the bytes as
// they arrive from the network. It works on bytes, so a chunk boundary anywhere - inside a UTF-8
// character, between CR and LF - gives the same payloads as the whole body in one piece. It keeps
// only the unfinished last line.
//
// Lines end at LF, CR and CR LF, the only line ends of the event-stream format; U+2028 and U+2029
// are ordinary characters of a line (JSON allows them unescaped inside strings). Each line is
// trimmed of spaces and tabs (and the other Unicode space separators); "data:" lines give the text
// after the prefix, trimmed again, and a line that starts with "{" is a payload of its own (a raw
// JSON line). Every other line - event names, ids, comments, blank lines - is skipped. The payload
// "[DONE]" ends the reading. Bytes that are not valid UTF-8 reach the handler as U+FFFD.
//
// A line may hold at most maxLineBytes (8 MiB, far above the largest event a vendor sends: a
// completed response that repeats the whole answer). A longer one stops the reading with
// lineTooLong instead of buffering a stream that never ends its line.
class SseLineReader {
public:
    static constexpr std::size_t maxLineBytes = std::size_t(8) << 20;

    enum class Progress {
        reading,      // wants more bytes
        endMarker,    // "[DONE]" was read; the rest of the body is not wanted
        cancelled,    // the cancellation was requested; checked once per line
        lineTooLong,  // a line grew beyond maxLineBytes; the rest of the body is not wanted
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
    void keepUnfinished(std::string_view part);
    void takeLine(std::string_view line);

    PayloadHandler handler_;
    std::stop_token cancellation_;
    Progress progress_ = Progress::reading;
    std::string pending_;        // the unfinished line
    bool skipLineFeed_ = false;  // the last line ended at a CR, so a leading LF belongs to it
};

}  // namespace corvane
