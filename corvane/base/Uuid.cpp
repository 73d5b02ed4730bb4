/*
 * Produces random version-4 UUIDs and normalizes UUID text, both in the 8-4-4-4-12 upper-case
 * hexadecimal form. The generator fills sixteen random bytes and then sets the version and variant
 * bits.
 */
#include "corvane/base/Uuid.h"

#include <array>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <random>

namespace corvane {

std::string makeUuidString() {
    // Each thread seeds its own engine once from std::random_device, so calls on different threads
    // share no engine state.
    thread_local std::mt19937_64 engine{std::random_device{}()};
    std::array<uint8_t, 16> b{};
    // Two 64-bit draws fill the sixteen bytes, low byte of each draw first.
    for (size_t i = 0; i < b.size(); i += 8) {
        uint64_t r = engine();
        for (size_t j = 0; j < 8; ++j) b[i + j] = static_cast<uint8_t>(r >> (8 * j));
    }
    b[6] = static_cast<uint8_t>((b[6] & 0x0F) | 0x40);  // version 4
    b[8] = static_cast<uint8_t>((b[8] & 0x3F) | 0x80);  // RFC 4122 variant
    // 36 characters plus the terminating NUL.
    char out[37];
    std::snprintf(out, sizeof out, "%02X%02X%02X%02X-%02X%02X-%02X%02X-%02X%02X-%02X%02X%02X%02X%02X%02X", b[0], b[1],
                  b[2], b[3], b[4], b[5], b[6], b[7], b[8], b[9], b[10], b[11], b[12], b[13], b[14], b[15]);
    return out;
}

std::optional<std::string> canonicalUuidString(std::string_view text) {
    constexpr std::string_view kShape = "xxxxxxxx-xxxx-xxxx-xxxx-xxxxxxxxxxxx";
    // The length check keeps the loop's indexing within the copied text.
    if (text.size() != kShape.size()) return std::nullopt;
    std::string canonical(text);
    for (std::size_t i = 0; i < kShape.size(); ++i) {
        const auto c = static_cast<unsigned char>(canonical[i]);
        // A dash where a digit belongs, or anything but a dash at a dash position, rejects the
        // text; "e621e1f8-c36c-495a-93fc-0c247a3e6e5f" becomes
        // "E621E1F8-C36C-495A-93FC-0C247A3E6E5F".
        if (kShape[i] == '-' ? c != '-' : !std::isxdigit(c)) return std::nullopt;
        canonical[i] = static_cast<char>(std::toupper(c));
    }
    return canonical;
}

}  // namespace corvane
