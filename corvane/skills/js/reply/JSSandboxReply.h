#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace corvane {

// What the JavaScript sandbox's child process (corvane-js-sandbox) writes to its standard output
// once its script has ended: a kind byte and two texts, each after its length as eight bytes, least
// significant first. Texts may hold any bytes, NUL included.
struct JSSandboxReply {
    enum class Kind : char {
        value = 'v',                 // the script returned; `text` is the value as text
        exception = 'x',             // the script threw; `text` is the exception's text form (maybe
                                     // empty), `stack` its stack
        exceptionWithoutText = 'u',  // the script threw a value that has no text form (its
                                     // conversion throws); `stack` its stack
    };

    Kind kind = Kind::value;
    std::string text;
    std::string stack;

    std::string encoded() const {
        std::string bytes(1, static_cast<char>(kind));
        for (const std::string* part : {&text, &stack}) {
            for (int shift = 0; shift < 64; shift += 8) bytes += static_cast<char>((part->size() >> shift) & 0xff);
            bytes += *part;
        }
        return bytes;
    }

    // The reply that `bytes` encode whole; nothing for anything else.
    static std::optional<JSSandboxReply> decode(std::string_view bytes) {
        const auto isKind = [](char c) {
            return c == static_cast<char>(Kind::value) || c == static_cast<char>(Kind::exception) ||
                   c == static_cast<char>(Kind::exceptionWithoutText);
        };
        if (bytes.empty() || !isKind(bytes[0])) return std::nullopt;
        JSSandboxReply reply{static_cast<Kind>(bytes[0]), {}, {}};
        bytes.remove_prefix(1);
        for (std::string* part : {&reply.text, &reply.stack}) {
            if (bytes.size() < 8) return std::nullopt;
            std::uint64_t size = 0;
            for (int i = 7; i >= 0; --i) size = (size << 8) | static_cast<unsigned char>(bytes[i]);
            bytes.remove_prefix(8);
            if (size > bytes.size()) return std::nullopt;
            part->assign(bytes.substr(0, size));
            bytes.remove_prefix(size);
        }
        if (!bytes.empty()) return std::nullopt;
        return reply;
    }

    bool operator==(const JSSandboxReply&) const = default;
};

}  // namespace corvane
