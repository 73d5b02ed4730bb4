#include "corvane/runtime/LLMToolCall.h"

#include "corvane/base/JsonFields.h"

namespace corvane {

nlohmann::json LLMToolCall::toJson() const {
    return {
        {"id", id_}, {"type", type_}, {"function", {{"name", function_.name()}, {"arguments", function_.arguments()}}}};
}

LLMToolCall LLMToolCall::fromJson(const nlohmann::json& object) {
    using namespace json_fields;
    const auto& function = requiredValue(object, "function");
    return LLMToolCall(requiredString(object, "id"), requiredString(object, "type"),
                       FunctionCall(requiredString(function, "name"), requiredString(function, "arguments")));
}

}  // namespace corvane
