#include "corvane/runtime/LLMClientError.h"

#include "corvane/base/Text.h"
#include "corvane/runtime/CorvaneLogger.h"

namespace corvane {
namespace {

struct Describe {
    std::string operator()(const LLMClientError::InvalidURL& e) const { return "无效的 API 地址：" + e.text; }
    std::string operator()(const LLMClientError::HttpError& e) const {
        return "请求失败 (" + std::to_string(e.statusCode) + ")：" + CorvaneLogger::redactSecrets(e.message);
    }
    std::string operator()(const LLMClientError::InvalidResponse&) const { return "无效的服务器响应"; }
};

struct DebugDescribe {
    std::string operator()(const LLMClientError::InvalidURL& e) const {
        return "invalidURL(" + text::debugQuoted(CorvaneLogger::redactSecrets(e.text)) + ")";
    }
    std::string operator()(const LLMClientError::HttpError& e) const {
        // Masked before quoting: the quotes escaped there would hide a JSON "api_key" from the mask.
        return "httpError(statusCode: " + std::to_string(e.statusCode) +
               ", message: " + text::debugQuoted(CorvaneLogger::redactSecrets(e.message)) + ")";
    }
    std::string operator()(const LLMClientError::InvalidResponse&) const { return "invalidResponse"; }
};

}  // namespace

std::optional<int> LLMClientError::statusCode() const {
    if (auto* http = as<HttpError>()) return http->statusCode;
    return std::nullopt;
}

std::string LLMClientError::description() const { return std::visit(Describe{}, value); }

std::string LLMClientError::debugDescription() const { return "LLMClientError." + std::visit(DebugDescribe{}, value); }

}  // namespace corvane
