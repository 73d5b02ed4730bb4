#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/agent/memory/ChatArchiveReason.h"
#include "app/agent/memory/ChatArchiveSource.h"
#include "corvane/runtime/LLMMessage.h"

// The text of the chat archive's day files: a header, then one entry per submission that holds at
// least one user line. Users' words are kept (capped); assistant turns leave a one-line context; tool
// and system messages leave nothing. Lengths count user-perceived characters.
namespace pimo::ChatArchiveFormat {

inline constexpr std::size_t kUserTextCap = 2400;
inline constexpr std::size_t kAssistantContextCap = 120;
inline constexpr std::size_t kDayFileCap = 80000;
inline constexpr int kRetentionDays = 10;

// The header that opens the day file of `day` ("yyyy-MM-dd"), ending with a line feed.
std::string dayFileHeader(std::string_view day);

// "\n### <timestamp> · <reason> · <source>\n", the message lines and a line feed; nothing when no
// message gives a user line.
std::optional<std::string> makeEntry(const std::vector<corvane::LLMMessage>& messages, ChatArchiveReason reason,
                                     ChatArchiveSource source, std::string_view timestamp);

// The line of an assistant message: its tool-call count when it has calls, else the first line of
// its text capped with "…"; nothing for a blank text.
std::optional<std::string> assistantContextLine(const std::optional<std::string>& content, std::size_t toolCallCount);

}  // namespace pimo::ChatArchiveFormat
