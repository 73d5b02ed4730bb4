#pragma once

#include <string>

#include <nlohmann/json_fwd.hpp>

namespace corvane {

// One tool call that the model asked for inside an assistant message. A plain value.
class LLMToolCall {
public:
    class FunctionCall {
    public:
        FunctionCall(std::string name, std::string arguments)
            : name_(std::move(name)), arguments_(std::move(arguments)) {}
        const std::string& name() const { return name_; }
        // The JSON object of the arguments exactly as the model produced it, never parsed here.
        const std::string& arguments() const { return arguments_; }
        bool operator==(const FunctionCall&) const = default;

    private:
        std::string name_;
        std::string arguments_;
    };

    LLMToolCall(std::string id, std::string type, FunctionCall function)
        : id_(std::move(id)), type_(std::move(type)), function_(std::move(function)) {}

    const std::string& id() const { return id_; }
    const std::string& type() const { return type_; }  // "function" from every client
    const FunctionCall& function() const { return function_; }

    // {"id", "type", "function": {"name", "arguments"}}; every key is required when reading, and
    // a missing key or a value that is not a string throws a JSON exception.
    nlohmann::json toJson() const;
    static LLMToolCall fromJson(const nlohmann::json& object);

    bool operator==(const LLMToolCall&) const = default;

private:
    std::string id_;
    std::string type_;
    FunctionCall function_;
};

}  // namespace corvane
