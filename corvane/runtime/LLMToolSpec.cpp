#include "corvane/runtime/LLMToolSpec.h"

#include "corvane/base/JsonFields.h"

namespace corvane {

nlohmann::json LLMToolSpec::FunctionSpec::toJson() const {
    return {{"name", name}, {"description", description}, {"parameters", parameters.toJson()}};
}

LLMToolSpec::FunctionSpec LLMToolSpec::FunctionSpec::fromJson(const nlohmann::json& object) {
    using namespace json_fields;
    return {requiredString(object, "name"), requiredString(object, "description"),
            JSONSchemaObject::fromJson(requiredValue(object, "parameters"))};
}

nlohmann::json LLMToolSpec::toJson() const { return {{"type", type_}, {"function", function_.toJson()}}; }

LLMToolSpec LLMToolSpec::fromJson(const nlohmann::json& object) {
    using namespace json_fields;
    return LLMToolSpec(requiredString(object, "type"), FunctionSpec::fromJson(requiredValue(object, "function")));
}

}  // namespace corvane
