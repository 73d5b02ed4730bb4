#include "app/agent/AgentLLMUserFacingError.h"

#include <algorithm>
#include <array>
#include <charconv>

#include "corvane/base/Regex.h"
#include "corvane/base/Text.h"
#include "corvane/runtime/CorvaneLogger.h"

namespace pimo {

using corvane::Error;
namespace text = corvane::text;

namespace {

constexpr std::string_view kInvalidAPIKeyText =
    "API Key 无效或未授权。请在「设置」→ 大模型配置中检查厂商与 API Key 是否正确、未过期，保存后重试。";
constexpr std::string_view kInsufficientBalanceText =
    "模型余额或调用额度不足。请在厂商控制台充值或提升额度，也可更换有余额的 API Key 后重试。";
constexpr std::string_view kNetworkUnreachableText =
    "无法连接大模型 API（请求超时或被中断）。\n"
    "若使用 OpenAI，在大陆通常需 VPN，或改用 DeepSeek / 豆包，或在「自定义」中填入可访问的中转 Base URL。";

// Each pattern's first group holds the code.
constexpr std::array<std::string_view, 5> kStatusCodePatterns{
    R"re(请求失败\s*\((\d{3})\))re",
    R"re(HTTP\s*(\d{3}))re",
    R"re(\((\d{3})\))re",
    R"re(\"code\"\s*:\s*(\d{3}))re",
    R"re(status(?:_code)?[\"']?\s*[:=]\s*(\d{3}))re",
};

constexpr std::array<std::string_view, 17> kBalancePhrases{
    "insufficient balance",
    "insufficient_balance",
    "insufficient quota",
    "insufficient funds",
    "余额不足",
    "额度不足",
    "余额不够",
    "账户余额",
    "payment required",
    "billing hard limit",
    "credit balance",
    "out of credits",
    "quota exceeded",
    "exceeded your current quota",
    "exceeded quota",
    "usage limit",
    "余额耗尽",
};
// Words that make a 429 a balance failure rather than a rate limit.
constexpr std::array<std::string_view, 5> kBalanceWordsOf429{"quota", "balance", "credit", "额度", "余额"};

constexpr std::array<std::string_view, 21> kInvalidKeyPhrases{
    "invalid_api_key",
    "incorrect api key",
    "invalid x-api-key",
    "invalid authentication",
    "authentication_error",
    "authentication failed",
    "api key not found",
    "api key is invalid",
    "api key expired",
    "invalid api key",
    "invalid access token",
    "unauthorized",
    "身份验证",
    "鉴权失败",
    "密钥无效",
    "密钥错误",
    "api key 无效",
    "api key 错误",
    "未提供 api",
    "missing api key",
    "no api key",
};
// Words that make a 403 a key failure rather than a refused resource.
constexpr std::array<std::string_view, 4> kKeyWordsOf403{"api", "key", "auth", "密钥"};

constexpr std::array<std::string_view, 2> kNetworkTexts{"请求超时", "timed out"};
constexpr std::array<corvane::TransportError::Kind, 7> kNetworkKinds{
    corvane::TransportError::Kind::timedOut,
    corvane::TransportError::Kind::cannotConnectToHost,
    corvane::TransportError::Kind::networkConnectionLost,
    corvane::TransportError::Kind::notConnectedToInternet,
    corvane::TransportError::Kind::dnsLookupFailed,
    corvane::TransportError::Kind::secureConnectionFailed,
    corvane::TransportError::Kind::cannotFindHost,
};

template <std::size_t N>
bool containsAny(std::string_view haystack, const std::array<std::string_view, N>& needles) {
    return std::any_of(needles.begin(), needles.end(), [&](std::string_view n) { return text::contains(haystack, n); });
}

bool hasCode(const std::vector<int>& codes, int code) {
    return std::find(codes.begin(), codes.end(), code) != codes.end();
}

// The links the walks visit.
std::span<const Error> walked(std::span<const Error> chain) {
    return chain.first(std::min(chain.size(), AgentLLMUserFacingError::kMaxChainLinks));
}

const std::vector<corvane::Regex>& statusCodeRegexes() {
    static const auto regexes = [] {
        std::vector<corvane::Regex> compiled;
        for (const auto pattern : kStatusCodePatterns) {
            if (auto regex = corvane::Regex::compile(pattern, /*caseInsensitive=*/true)) compiled.push_back(*regex);
        }
        return compiled;
    }();
    return regexes;
}

// Only ASCII digits count: a full-width digit matches \d but is no status code.
std::optional<int> parsedCode(const std::string& digits) {
    int code = 0;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), code);
    if (error != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
    return code;
}

bool isNetworkTransportError(const Error& error) {
    const auto* transport = error.as<corvane::TransportError>();
    return transport && std::find(kNetworkKinds.begin(), kNetworkKinds.end(), transport->kind) != kNetworkKinds.end();
}

}  // namespace

std::string AgentLLMUserFacingError::errorDescription() const {
    switch (case_) {
        case Case::generic: return corvane::CorvaneLogger::scrubSensitiveText(text_);
        case Case::invalidAPIKey: return std::string(kInvalidAPIKeyText);
        case Case::insufficientBalance: return std::string(kInsufficientBalanceText);
        case Case::networkUnreachable: return std::string(kNetworkUnreachableText);
    }
    return {};
}

Error AgentLLMUserFacingError::asError() const {
    return corvane::OtherError{errorDescription(), "AgentLLMUserFacingError"};
}

std::optional<AgentLLMUserFacingError> AgentLLMUserFacingError::classify(std::span<const Error> chain) {
    const auto lowered = text::lowercased(collectErrorTexts(chain));
    const auto codes = chainStatusCodes(chain);
    if (isInsufficientBalance(lowered, codes)) return insufficientBalance();
    if (isInvalidAPIKey(lowered, codes)) return invalidAPIKey();
    if (isNetworkUnreachable(chain, lowered)) return networkUnreachable();
    return std::nullopt;
}

std::optional<AgentLLMUserFacingError> AgentLLMUserFacingError::classify(const Error& error) {
    return classify(errorChain(error));
}

std::string AgentLLMUserFacingError::userFacingMessage(const Error& error) {
    if (auto classified = classify(error)) return classified->errorDescription();
    return corvane::CorvaneLogger::scrubSensitiveText(error.description());
}

std::vector<Error> AgentLLMUserFacingError::errorChain(const Error& error) {
    std::vector<Error> chain;
    for (const Error* link = &error; link && chain.size() < kMaxChainLinks; link = link->underlying())
        chain.push_back(*link);
    return chain;
}

std::string AgentLLMUserFacingError::collectErrorTexts(std::span<const Error> chain) {
    std::vector<std::string> texts;
    for (const auto& error : walked(chain)) {
        texts.push_back(error.description());
        if (const auto* agent = error.as<corvane::AgentError>()) {
            if (const auto* llm = agent->as<corvane::AgentError::LLMError>()) texts.push_back(llm->text);
        } else if (const auto* client = error.as<corvane::LLMClientError>()) {
            if (const auto* http = client->as<corvane::LLMClientError::HttpError>()) {
                texts.push_back(std::to_string(http->statusCode));
                texts.push_back(http->message);
            }
        }
    }
    std::string joined;
    for (const auto& t : texts) {
        if (!joined.empty()) joined += ' ';
        joined += t;
    }
    return joined;
}

std::vector<int> AgentLLMUserFacingError::statusCodes(std::string_view input) {
    std::vector<int> codes;
    for (const auto& regex : statusCodeRegexes()) {
        for (const auto& match : regex.allMatches(input)) {
            if (match.groups.size() < 2 || !match.groups[1]) continue;
            const auto code = parsedCode(*match.groups[1]);
            if (code && *code >= 100 && *code <= 599) codes.push_back(*code);
        }
    }
    return codes;
}

std::vector<int> AgentLLMUserFacingError::chainStatusCodes(std::span<const Error> chain) {
    std::vector<int> codes;
    const auto add = [&codes](const std::vector<int>& more) { codes.insert(codes.end(), more.begin(), more.end()); };
    for (const auto& error : walked(chain)) {
        if (const auto* client = error.as<corvane::LLMClientError>()) {
            if (const auto* http = client->as<corvane::LLMClientError::HttpError>()) {
                codes.push_back(http->statusCode);
                add(statusCodes(http->message));
            }
        } else if (const auto* agent = error.as<corvane::AgentError>()) {
            const auto* llm = agent->as<corvane::AgentError::LLMError>();
            if (llm && !llm->failure) add(statusCodes(llm->text));
        } else if (const auto* other = error.as<corvane::OtherError>()) {
            add(statusCodes(other->message));
        }
    }
    return codes;
}

bool AgentLLMUserFacingError::isInsufficientBalance(std::string_view lowered, const std::vector<int>& codes) {
    return hasCode(codes, 402) || containsAny(lowered, kBalancePhrases) ||
           (hasCode(codes, 429) && containsAny(lowered, kBalanceWordsOf429));
}

bool AgentLLMUserFacingError::isInvalidAPIKey(std::string_view lowered, const std::vector<int>& codes) {
    return hasCode(codes, 401) || containsAny(lowered, kInvalidKeyPhrases) ||
           (hasCode(codes, 403) && containsAny(lowered, kKeyWordsOf403));
}

bool AgentLLMUserFacingError::isNetworkUnreachable(std::span<const Error> chain, std::string_view lowered) {
    if (containsAny(lowered, kNetworkTexts)) return true;
    const auto links = walked(chain);
    return std::any_of(links.begin(), links.end(), isNetworkTransportError);
}

}  // namespace pimo
