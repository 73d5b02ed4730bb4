#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace corvane {

// Some servers cut a character outside the Basic Multilingual Plane (an emoji) between two events
// and write each half as a JSON escape of its own: "\ud83c" ends one delta, "\udf89" starts the
// next. A strict JSON parser rejects both events whole. This reads such text leniently:
//
// - markInJson rewrites every escape of a surrogate without its partner into a marker character
//   (one of the last 2048 code points of the private-use plane 16, which no vendor sends), so the
//   event parses and keeps the rest of its text;
// - resolve turns the markers of a finished text into characters: a high half directly followed
//   by a low half becomes the character they encode, any other half becomes U+FFFD;
// - a Joiner does the same across the consecutive fragments of one streamed text, holding back a
//   high half that ends a fragment until the next fragment shows whether its low half follows.
class LoneSurrogates {
public:
    // The JSON text with every unpaired \uD800-\uDFFF escape inside its strings replaced by a
    // marker; nothing when it has none.
    static std::optional<std::string> markInJson(std::string_view json);
    // The text with its markers resolved; text without markers comes back unchanged.
    static std::string resolve(std::string_view text);

    class Joiner {
    public:
        // The next fragment, resolved; a high half at its end is held back for the next one, so
        // the result may be empty.
        std::string join(std::string_view fragment);
        // U+FFFD for a half still held back (the text ended without its partner), else "".
        std::string flush();

    private:
        std::optional<char16_t> heldHigh_;
    };
};

}  // namespace corvane
