#pragma once

#include <optional>
#include <string>
#include <variant>

#include "corvane/runtime/CaseAccess.h"

namespace corvane {

// The failures that LLM clients raise themselves.
class LLMClientError : public CaseAccess<LLMClientError> {
public:
    struct InvalidURL {
        std::string text;
        bool operator==(const InvalidURL&) const = default;
    };
    struct HttpError {
        int statusCode = 0;
        std::string message;  // stored as received; masked only when described
        bool operator==(const HttpError&) const = default;
    };
    struct InvalidResponse {
        bool operator==(const InvalidResponse&) const = default;
    };
    using Value = std::variant<InvalidURL, HttpError, InvalidResponse>;

    LLMClientError(Value v) : value(std::move(v)) {}

    static LLMClientError invalidURL(std::string text) { return {InvalidURL{std::move(text)}}; }
    static LLMClientError httpError(int statusCode, std::string message) {
        return {HttpError{statusCode, std::move(message)}};
    }
    static LLMClientError invalidResponse() { return {InvalidResponse{}}; }

    // The status of an httpError; nothing for the other cases.
    std::optional<int> statusCode() const;

    // "请求失败 (401)：" + the message with secrets masked. The application finds the status by
    // this shape, so it is kept byte for byte.
    std::string description() const;
    // httpError(statusCode: 401, message: "...") for developers' logs, the message's secrets masked
    // before it is quoted; never show it to users.
    std::string debugDescription() const;

    bool operator==(const LLMClientError&) const = default;

    Value value;
};

}  // namespace corvane
