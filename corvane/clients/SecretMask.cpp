#include "corvane/clients/SecretMask.h"

#include <algorithm>
#include <cctype>

#include "corvane/base/Text.h"

namespace corvane {
namespace {

std::string jsonEscaped(std::string_view text) {
    std::string out;
    for (const char c : text) {
        if (c == '/' || c == '"' || c == '\\') out += '\\';
        out += c;
    }
    return out;
}

std::string percentEncoded(std::string_view text) {
    static constexpr char hex[] = "0123456789ABCDEF";
    std::string out;
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (std::isalnum(byte) || c == '-' || c == '_' || c == '.' || c == '~') {
            out += c;
            continue;
        }
        out += '%';
        out += hex[byte >> 4];
        out += hex[byte & 0x0F];
    }
    return out;
}

void replaceAll(std::string& text, std::string_view form) {
    for (auto at = text.find(form); at != std::string::npos; at = text.find(form, at + SecretMask::replacement.size()))
        text.replace(at, form.size(), SecretMask::replacement);
}

}  // namespace

SecretMask::SecretMask(const std::vector<std::string>& secrets) {
    for (const auto& secret : secrets) {
        for (auto form : {secret, text::trimWhitespaceAndNewlines(secret)}) {
            if (text::characterCount(form) < minimumLength) continue;
            add(jsonEscaped(form));
            add(percentEncoded(form));
            add(std::move(form));
        }
    }
    std::sort(forms_.begin(), forms_.end(), [](const auto& a, const auto& b) { return a.size() > b.size(); });
}

SecretMask SecretMask::of(const LLMProviderConfig& config) {
    return SecretMask({config.apiKey(), config.gatewayBearerToken().value_or("")});
}

void SecretMask::add(std::string form) {
    if (std::find(forms_.begin(), forms_.end(), form) == forms_.end()) forms_.push_back(std::move(form));
}

std::string SecretMask::apply(std::string_view text) const {
    std::string masked(text);
    for (const auto& form : forms_) replaceAll(masked, form);
    return masked;
}

Error SecretMask::apply(Error error) const {
    if (forms_.empty()) return error;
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
