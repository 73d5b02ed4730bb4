#pragma once

#include <string_view>

namespace pimo {

// Where a conversation took place. This application writes only macMenubar; the other two belong
// to the day-file format that the companion app shares.
enum class ChatArchiveSource { iosVoice, iosChat, macMenubar };

// "ios_voice", "ios_chat", "mac_menubar".
constexpr std::string_view chatArchiveSourceWord(ChatArchiveSource source) {
    switch (source) {
        case ChatArchiveSource::iosVoice: return "ios_voice";
        case ChatArchiveSource::iosChat: return "ios_chat";
        case ChatArchiveSource::macMenubar: return "mac_menubar";
    }
    return "mac_menubar";
}

}  // namespace pimo
