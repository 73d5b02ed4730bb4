#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "corvane/runtime/Error.h"
#include "corvane/runtime/LLMProviderConfig.h"

namespace corvane {

// The credentials of one provider configuration, masked wherever a vendor's text could carry them
// back to the user or into the log: error messages and bodies, errors inside a stream, payloads
// that are logged. The pattern rules of redactSecrets know a few key shapes only; a vendor that
// echoes a key of any other shape (a UUID, hex digits, a dotted token) is caught here, because the
// key itself is known. Servers echo a key in whatever encoding their writer uses, character by
// character: as it stands, JSON-escaped ("\"", "\\", "/" or "\/", "\n" and the other short escapes,
// "\uXXXX" for any character, surrogate pairs beyond the BMP), percent-encoded (either case) and
// markup-escaped ("&quot;", "&amp;" and the other named entities of the characters markup reserves,
// "&#34;" or "&#x22;" for any character, with any number of leading zeros: "&#034;", "&#x00022;"),
// so each character of a credential is matched in any of these forms.
class SecretMask {
public:
    // Credentials shorter than this many characters are left alone: they are placeholders that
    // local servers accept ("none", "x"), and masking them would garble ordinary words.
    static constexpr std::size_t minimumLength = 6;
    static constexpr std::string_view replacement = "****";

    SecretMask() = default;
    explicit SecretMask(const std::vector<std::string>& secrets);
    // The API key and the gateway's bearer token of `config`.
    static SecretMask of(const LLMProviderConfig& config);

    std::string apply(std::string_view text) const;
    // The first `limit` bytes of `text`, masked, and cut at the start of a character the cut falls
    // inside, so a text that was valid UTF-8 stays so. The cut is taken in the text as it stands,
    // not in the masked one: masks are shorter than echoes, so a cut after masking would bring in
    // what lay past the limit, and with it the first part of an echo that a read stopping there
    // split. An echo that begins before the cut is masked whole (its mask is cut at the limit too),
    // so `text` should hold longestEchoBytes beyond the limit when there is more; when it holds
    // more than is kept, an echo that it ends inside of is masked to its end as well, since the
    // rest of it is past the read (a reference may be padded with any number of zeros).
    std::string maskedPrefix(std::string_view text, std::size_t limit) const;
    // The most bytes one echo of a credential can take, in the longest of its forms, counting each
    // numeric character reference without padding.
    std::size_t longestEchoBytes() const;
    // The error with every text it carries masked.
    Error apply(Error error) const;

private:
    // One way a character is written; hex digits of escapes compare in either case.
    struct Form {
        std::string text;
        bool caseless = false;
    };
    // One character of a credential: its forms, and its code point, which a numeric character
    // reference may give too (none for a byte that is no character of its own).
    struct Unit {
        std::vector<Form> forms;
        std::optional<char32_t> point;
    };
    using Credential = std::vector<Unit>;

    static Credential unitsOf(std::string_view secret);
    // Adds to `ends` where each way of writing `unit` at `at` ends; whether `text` ends inside one.
    static bool unitEnds(std::string_view text, std::size_t at, const Unit& unit, std::vector<std::size_t>& ends);
    // Where an echo of `credential` that starts at `from` ends, or npos when none starts there. With
    // `toTheEnd`, an echo that `text` ends inside of ends there.
    static std::size_t echoEnd(std::string_view text, std::size_t from, const Credential& credential, bool toTheEnd);
    // Masks every echo of `credential` in `text`, and moves `cut`, a position in it, to the same
    // place in the masked text: past an echo's mask when the echo spans it.
    static void maskEchoes(std::string& text, const Credential& credential, std::size_t& cut, bool toTheEnd);

    std::vector<Credential> credentials_;  // longest first, so a longer one is masked before a part of it
};

}  // namespace corvane
