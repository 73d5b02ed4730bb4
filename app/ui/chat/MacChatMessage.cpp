/*
 * Makes a chat message with a fresh UUID string as its id and the text trimmed.
 */
#include "app/ui/chat/MacChatMessage.h"

#include "corvane/base/Text.h"
#include "corvane/base/Uuid.h"

namespace pimo {

MacChatMessage MacChatMessage::make(Role role, std::string_view text) {
    return {corvane::makeUuidString(), role, corvane::text::trimWhitespaceAndNewlines(text)};
}

}  // namespace pimo
