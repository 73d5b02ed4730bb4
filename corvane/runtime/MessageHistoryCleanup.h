#pragma once

#include <cstddef>
#include <map>
#include <string>
#include <vector>

#include "corvane/base/Clock.h"
#include "corvane/runtime/LLMMessage.h"

namespace corvane {

// The clean-ups that a conversation passes through before a vendor encoder writes it into a
// request: repeated file reads shortened, oversized tool results cut, and tool results whose call
// is gone dropped. Pure functions: they return new lists and never change a message in place.
// Messages they make are stamped with `clock`'s current time.
struct MessageHistoryCleanup {
    // The text that stands in for a file read whose content the model has already seen.
    static constexpr const char* repeatedReadContent = "(与上文某次 file 读取内容相同，已省略)";

    // Same length and order. A file read (a tool result with a read path, Tool::readPath) is
    // replaced by the repeated-read note only when its content equals the content last seen for the
    // same path (paths compared in their standard form); a read whose content differs - the file
    // changed in between, say the agent wrote it - is kept and its content remembered.
    static std::vector<LLMMessage> deduplicateFileReadContents(const std::vector<LLMMessage>& messages,
                                                               const Clock& clock);

    // Each read path (standard form) mapped to the content of its earliest file read.
    static std::map<std::string, std::string> fileReadContentCache(const std::vector<LLMMessage>& messages);

    // Same length and order. A tool result longer than maxChars characters keeps its first maxChars
    // characters followed by "\n\n[内容已截断，共 <full length> 字符]".
    static std::vector<LLMMessage> compactToolResultsForAPI(const std::vector<LLMMessage>& messages,
                                                            std::size_t maxChars, const Clock& clock);

    // Keeps user and assistant messages; keeps a tool message only inside the run directly after an
    // assistant with tool calls, and only when it answers one of those calls. System messages and
    // every other tool message are dropped. An assistant keeps all its calls.
    static std::vector<LLMMessage> pruneOrphanToolMessages(const std::vector<LLMMessage>& messages);
};

}  // namespace corvane
