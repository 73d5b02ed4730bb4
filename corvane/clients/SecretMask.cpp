#include "corvane/clients/SecretMask.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <optional>

#include "corvane/base/Text.h"

namespace corvane {
namespace {

constexpr char hexDigits[] = "0123456789ABCDEF";

// The length of the UTF-8 character that starts with `lead`; 1 for a byte that starts none.
std::size_t sequenceLength(unsigned char lead) {
    if (lead >= 0xF0 && lead <= 0xF4) return 4;
    if (lead >= 0xE0) return lead <= 0xEF ? 3 : 1;
    if (lead >= 0xC2) return 2;
    return 1;
}

// The code point of a whole UTF-8 character; nothing for a byte that is no character of its own.
std::optional<char32_t> codePoint(std::string_view bytes) {
    if (!text::isValidUtf8(bytes)) return std::nullopt;
    const auto lead = static_cast<unsigned char>(bytes[0]);
    if (bytes.size() == 1) return lead;
    char32_t point = lead & (0xFF >> (bytes.size() + 1));
    for (std::size_t i = 1; i < bytes.size(); ++i) point = (point << 6) | (static_cast<unsigned char>(bytes[i]) & 0x3F);
    return point;
}

std::string unicodeEscape(char32_t unit) {
    std::string out = "\\u";
    for (int shift = 12; shift >= 0; shift -= 4) out += hexDigits[(unit >> shift) & 0x0F];
    return out;
}

// "\uXXXX", or the surrogate pair beyond the Basic Multilingual Plane.
std::string jsonUnicodeEscape(char32_t point) {
    if (point < 0x10000) return unicodeEscape(point);
    const char32_t offset = point - 0x10000;
    return unicodeEscape(0xD800 + (offset >> 10)) + unicodeEscape(0xDC00 + (offset & 0x3FF));
}

// The short escape a JSON writer may use for `c` besides "\uXXXX"; empty for none.
std::string jsonShortEscape(char32_t c) {
    switch (c) {
        case '"': return "\\\"";
        case '\\': return "\\\\";
        case '/': return "\\/";
        case '\b': return "\\b";
        case '\f': return "\\f";
        case '\n': return "\\n";
        case '\r': return "\\r";
        case '\t': return "\\t";
        default: return "";
    }
}

// The named entity markup has for `c`, one of the characters it reserves; empty for any other.
std::string_view namedEntity(char32_t c) {
    switch (c) {
        case '"': return "&quot;";
        case '&': return "&amp;";
        case '\'': return "&apos;";
        case '<': return "&lt;";
        case '>': return "&gt;";
        default: return "";
    }
}

std::string hexNumber(char32_t value) {
    std::string out;
    do {
        out.insert(out.begin(), hexDigits[value & 0x0F]);
        value >>= 4;
    } while (value != 0);
    return out;
}

// What an HTML or XML escaper may write for `c`: a decimal or hexadecimal reference of any
// character, the decimal one zero-padded to three digits as some escapers write it ("&#039;"),
// and the named entity of a reserved character.
std::vector<std::string> characterReferences(char32_t c) {
    const auto decimal = std::to_string(static_cast<std::uint32_t>(c));
    std::vector<std::string> references{"&#" + decimal + ";", "&#x" + hexNumber(c) + ";"};
    if (decimal.size() < 3) references.push_back("&#" + std::string(3 - decimal.size(), '0') + decimal + ";");
    if (const auto named = namedEntity(c); !named.empty()) references.emplace_back(named);
    return references;
}

std::string percentEncoded(std::string_view bytes) {
    std::string out;
    for (const char c : bytes) {
        const auto byte = static_cast<unsigned char>(c);
        out += '%';
        out += hexDigits[byte >> 4];
        out += hexDigits[byte & 0x0F];
    }
    return out;
}

bool startsWithCaseless(std::string_view text, std::string_view part) {
    if (text.size() < part.size()) return false;
    for (std::size_t i = 0; i < part.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(text[i])) != std::tolower(static_cast<unsigned char>(part[i])))
            return false;
    return true;
}

template <typename Form>
bool writtenAt(std::string_view text, std::size_t at, const Form& form) {
    const auto rest = text.substr(at);
    return form.caseless ? startsWithCaseless(rest, form.text) : rest.starts_with(form.text);
}

}  // namespace

SecretMask::SecretMask(const std::vector<std::string>& secrets) {
    std::vector<std::string> forms;
    for (const auto& secret : secrets)
        for (auto form : {secret, text::trimWhitespaceAndNewlines(secret)})
            if (text::characterCount(form) >= minimumLength &&
                std::find(forms.begin(), forms.end(), form) == forms.end())
                forms.push_back(std::move(form));
    std::sort(forms.begin(), forms.end(), [](const auto& a, const auto& b) { return a.size() > b.size(); });
    for (const auto& form : forms) credentials_.push_back(unitsOf(form));
}

SecretMask SecretMask::of(const LLMProviderConfig& config) {
    return SecretMask({config.apiKey(), config.gatewayBearerToken().value_or("")});
}

SecretMask::Credential SecretMask::unitsOf(std::string_view secret) {
    Credential units;
    for (std::size_t at = 0; at < secret.size();) {
        auto length = std::min(sequenceLength(static_cast<unsigned char>(secret[at])), secret.size() - at);
        auto point = codePoint(secret.substr(at, length));
        if (!point) length = 1;
        const auto bytes = secret.substr(at, length);
        Unit unit{{std::string(bytes), false}, {percentEncoded(bytes), true}};
        if (point) {
            unit.push_back({jsonUnicodeEscape(*point), true});
            if (auto escape = jsonShortEscape(*point); !escape.empty()) unit.push_back({std::move(escape), false});
            for (auto& reference : characterReferences(*point)) unit.push_back({std::move(reference), true});
        }
        units.push_back(std::move(unit));
        at += length;
    }
    return units;
}

std::size_t SecretMask::echoEnd(std::string_view text, std::size_t from, const Credential& credential) {
    // Every position an echo of the characters so far may end at; one character may be written in
    // two forms that start alike ("\\" and "\\u005C"), so more than one may be open at once.
    const auto& first = credential.front();
    if (std::none_of(first.begin(), first.end(), [&](const auto& form) { return writtenAt(text, from, form); }))
        return std::string_view::npos;
    std::vector<std::size_t> ends{from}, next;
    for (const auto& unit : credential) {
        next.clear();
        for (const auto end : ends)
            for (const auto& form : unit)
                if (writtenAt(text, end, form)) next.push_back(end + form.text.size());
        if (next.empty()) return std::string_view::npos;
        std::sort(next.begin(), next.end());
        next.erase(std::unique(next.begin(), next.end()), next.end());
        ends.swap(next);
    }
    return ends.back();
}

void SecretMask::maskEchoes(std::string& text, const Credential& credential, std::size_t& cut) {
    std::string masked;
    std::size_t copied = 0;
    std::size_t maskedCut = cut;
    for (std::size_t at = 0; at < text.size();) {
        const auto end = echoEnd(text, at, credential);
        if (end == std::string_view::npos) {
            ++at;
            continue;
        }
        masked.append(text, copied, at - copied).append(replacement);
        if (at < cut) maskedCut = masked.size() + (end < cut ? cut - end : 0);
        copied = at = end;
    }
    if (copied == 0) return;
    masked.append(text, copied);
    text = std::move(masked);
    cut = maskedCut;
}

std::string SecretMask::apply(std::string_view text) const { return maskedPrefix(text, text.size()); }

std::string SecretMask::maskedPrefix(std::string_view text, std::size_t limit) const {
    std::string masked(text);
    auto cut = std::min(limit, text.size());
    for (const auto& credential : credentials_) maskEchoes(masked, credential, cut);
    // Masks are ASCII: a cut inside one stays where it is.
    masked.resize(text::characterStart(masked, std::min(cut, limit)));
    return masked;
}

std::size_t SecretMask::longestEchoBytes() const {
    std::size_t longest = 0;
    for (const auto& credential : credentials_) {
        std::size_t bytes = 0;
        for (const auto& unit : credential) {
            std::size_t widest = 0;
            for (const auto& form : unit) widest = std::max(widest, form.text.size());
            bytes += widest;
        }
        longest = std::max(longest, bytes);
    }
    return longest;
}

Error SecretMask::apply(Error error) const {
    if (credentials_.empty()) return error;
    if (auto* client = std::get_if<LLMClientError>(&error.value)) {
        if (auto* http = std::get_if<LLMClientError::HttpError>(&client->value)) http->message = apply(http->message);
        if (auto* url = std::get_if<LLMClientError::InvalidURL>(&client->value)) url->text = apply(url->text);
    } else if (auto* transport = std::get_if<TransportError>(&error.value)) {
        transport->message = apply(transport->message);
    } else if (auto* other = std::get_if<OtherError>(&error.value)) {
        other->message = apply(other->message);
    }
    return error;
}

}  // namespace corvane
