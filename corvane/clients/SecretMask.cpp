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

// Significant digits of `value` in decimal or upper-case hexadecimal: none for zero.
std::string significantDigits(char32_t value, bool hex) {
    if (value == 0) return "";
    return hex ? hexNumber(value) : std::to_string(static_cast<std::uint32_t>(value));
}

// The widest numeric character reference to `point` without padding: "&#" and its decimal number,
// or "&#x" and its hexadecimal one, then ";".
std::size_t widestReference(char32_t point) {
    const auto decimal = std::max<std::size_t>(significantDigits(point, false).size(), 1);
    const auto hex = std::max<std::size_t>(significantDigits(point, true).size(), 1);
    return std::max(decimal + 3, hex + 4);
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

bool sameByte(char a, char b, bool caseless) {
    return caseless ? std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b))
                    : a == b;
}

// How far `text` follows an expected part from a position on.
enum class Progress { diverged, ranOut, followed };

// Follows `expected` in `text` from `at`, and moves `at` past it when it is all there.
Progress follow(std::string_view text, std::size_t& at, std::string_view expected, bool caseless) {
    for (std::size_t i = 0; i < expected.size(); ++i) {
        if (at + i == text.size()) return Progress::ranOut;
        if (!sameByte(text[at + i], expected[i], caseless)) return Progress::diverged;
    }
    at += expected.size();
    return Progress::followed;
}

// A numeric character reference to `point` at `at`: "&#" and the number in decimal, or "&#x" (or
// "&#X") and the number in hexadecimal of either case, with any number of leading zeros, then ";".
// Adds where it ends to `ends`; whether `text` ends inside one.
bool referenceEnds(std::string_view text, std::size_t from, char32_t point, std::vector<std::size_t>& ends) {
    bool ranOut = false;
    for (const bool hex : {false, true}) {
        std::size_t at = from;
        auto progress = follow(text, at, hex ? "&#x" : "&#", true);
        const std::size_t zerosFrom = at;
        while (progress == Progress::followed && at < text.size() && text[at] == '0') ++at;
        if (progress == Progress::followed && at == text.size()) progress = Progress::ranOut;
        const auto digits = significantDigits(point, hex);
        if (progress == Progress::followed) progress = follow(text, at, digits, true);
        if (progress == Progress::followed && at == zerosFrom) progress = Progress::diverged;  // no number: "&#;"
        if (progress == Progress::followed) progress = follow(text, at, ";", false);
        if (progress == Progress::followed) ends.push_back(at);
        ranOut = ranOut || progress == Progress::ranOut;
    }
    return ranOut;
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
        Unit unit{{{std::string(bytes), false}, {percentEncoded(bytes), true}}, point};
        if (point) {
            unit.forms.push_back({jsonUnicodeEscape(*point), true});
            if (auto escape = jsonShortEscape(*point); !escape.empty())
                unit.forms.push_back({std::move(escape), false});
            if (const auto named = namedEntity(*point); !named.empty())
                unit.forms.push_back({std::string(named), true});
        }
        units.push_back(std::move(unit));
        at += length;
    }
    return units;
}

bool SecretMask::unitEnds(std::string_view text, std::size_t at, const Unit& unit, std::vector<std::size_t>& ends) {
    bool ranOut = unit.point && referenceEnds(text, at, *unit.point, ends);
    for (const auto& form : unit.forms) {
        std::size_t end = at;
        const auto progress = follow(text, end, form.text, form.caseless);
        if (progress == Progress::followed) ends.push_back(end);
        ranOut = ranOut || progress == Progress::ranOut;
    }
    return ranOut;
}

std::size_t SecretMask::echoEnd(std::string_view text, std::size_t from, const Credential& credential, bool toTheEnd) {
    // Most positions start no echo: their byte begins no form of the first character.
    const auto& first = credential.front();
    const auto begins = [&](const Form& form) { return sameByte(text[from], form.text.front(), form.caseless); };
    if (!(first.point && text[from] == '&') && std::none_of(first.forms.begin(), first.forms.end(), begins))
        return std::string_view::npos;
    // Every position an echo of the characters so far may end at; one character may be written in
    // two forms that start alike ("\\" and "\\u005C"), so more than one may be open at once.
    std::vector<std::size_t> ends{from}, next;
    bool ranOut = false;
    bool whole = true;
    for (const auto& unit : credential) {
        next.clear();
        for (const auto end : ends) ranOut = unitEnds(text, end, unit, next) || ranOut;
        if (next.empty()) {
            whole = false;
            break;
        }
        std::sort(next.begin(), next.end());
        next.erase(std::unique(next.begin(), next.end()), next.end());
        ends.swap(next);
    }
    if (toTheEnd && ranOut) return text.size();
    return whole ? ends.back() : std::string_view::npos;
}

void SecretMask::maskEchoes(std::string& text, const Credential& credential, std::size_t& cut, bool toTheEnd) {
    std::string masked;
    std::size_t copied = 0;
    std::size_t maskedCut = cut;
    for (std::size_t at = 0; at < text.size();) {
        const auto end = echoEnd(text, at, credential, toTheEnd);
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
    const bool cutOff = cut < text.size();
    for (const auto& credential : credentials_) maskEchoes(masked, credential, cut, cutOff);
    // Masks are ASCII: a cut inside one stays where it is.
    masked.resize(text::characterStart(masked, std::min(cut, limit)));
    return masked;
}

std::size_t SecretMask::longestEchoBytes() const {
    std::size_t longest = 0;
    for (const auto& credential : credentials_) {
        std::size_t bytes = 0;
        for (const auto& unit : credential) {
            std::size_t widest = unit.point ? widestReference(*unit.point) : 0;
            for (const auto& form : unit.forms) widest = std::max(widest, form.text.size());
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
