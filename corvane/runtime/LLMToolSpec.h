#pragma once

#include <string>

#include <nlohmann/json_fwd.hpp>

#include "corvane/runtime/JSONSchemaObject.h"

namespace corvane {

// One tool as it is offered to the model: {"type": "function", "function": {...}}.
class LLMToolSpec {
public:
    struct FunctionSpec {
        std::string name;
        std::string description;
        JSONSchemaObject parameters;

        nlohmann::json toJson() const;
        // "name", "description" and "parameters" are required.
        static FunctionSpec fromJson(const nlohmann::json& object);
    };

    // Always of type "function".
    explicit LLMToolSpec(FunctionSpec function) : type_("function"), function_(std::move(function)) {}

    const std::string& type() const { return type_; }
    const FunctionSpec& function() const { return function_; }

    nlohmann::json toJson() const;
    // Keeps whatever "type" text it reads. Throws a JSON exception when "type" or "function" is
    // missing, or anything inside fails to read.
    static LLMToolSpec fromJson(const nlohmann::json& object);

private:
    LLMToolSpec(std::string type, FunctionSpec function) : type_(std::move(type)), function_(std::move(function)) {}

    std::string type_;
    FunctionSpec function_;
};

}  // namespace corvane
