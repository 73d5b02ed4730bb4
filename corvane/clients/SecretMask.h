#pragma once

#include <cstddef>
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
// key itself is known. Each credential is also found JSON-escaped ("\/") and percent-encoded, the
// forms in which a body or a query echoes it.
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
    // The error with every text it carries masked.
    Error apply(Error error) const;

private:
    void add(std::string form);

    std::vector<std::string> forms_;  // longest first, so a longer form is masked before a part of it
};

}  // namespace corvane
