#pragma once

#include <string>
#include <string_view>

namespace corvane {

// Decodes UTF-8 that arrives in pieces cut at arbitrary byte positions (reads of a pipe or a
// terminal). A character split between two pieces is held back until its remaining bytes arrive;
// every invalid sequence becomes U+FFFD, so the decoded text is always valid UTF-8 and the pieces'
// texts joined equal the lossy decoding of all bytes at once. One decoder per stream; not shared
// between threads.
class Utf8StreamDecoder {
public:
    // The text of `bytes` and of the bytes held back before them, less an incomplete character at
    // the end, which is held back in turn. Empty when everything was held back.
    std::string decode(std::string_view bytes);
    // The end of the stream: bytes still held back are an incomplete character and become U+FFFD.
    std::string finish();

private:
    std::string pending_;  // at most 3 bytes of a character begun but not complete
};

}  // namespace corvane
