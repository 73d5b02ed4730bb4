#pragma once

#include <string>
#include <string_view>

namespace pimo {

// One message of the chat panel's conversation.
struct MacChatMessage {
    enum class Role { user, assistant };

    std::string id;  // a fresh random UUID per message
    Role role = Role::user;
    std::string content;  // trimmed of surrounding white space and line breaks

    // A new message with a fresh id and the text trimmed.
    static MacChatMessage make(Role role, std::string_view text);

    bool operator==(const MacChatMessage&) const = default;
};

}  // namespace pimo
