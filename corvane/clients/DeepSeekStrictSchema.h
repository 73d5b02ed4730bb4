#pragma once

#include <nlohmann/json.hpp>

#include "corvane/runtime/JSONSchemaObject.h"
#include "corvane/runtime/JSONSchemaProperty.h"

namespace corvane {

// Rewrites a tool's parameter schema for DeepSeek's strict mode, where every property must be
// required and no other property allowed: the properties that were optional stay optional by
// accepting null instead (an optional string enumeration by accepting the empty text), and an
// object without declared properties travels as JSON text.
struct DeepSeekStrictSchema {
    // Appended to the description of an object that travels as JSON text.
    static constexpr const char* jsonObjectTextSuffix = "（JSON 对象字符串）";

    // {"type", "description" (when not empty), "properties" (when there are any), "required" (every
    // property name in ascending order), "additionalProperties": false}.
    static nlohmann::json makeStrictParameters(const JSONSchemaObject& schema);
    // One property; `nullable` for a property that was optional.
    static nlohmann::json makeStrictProperty(const JSONSchemaProperty& property, bool nullable);
    // An object property with properties, rewritten like the parameters at any depth.
    static nlohmann::json makeStrictNestedObject(const JSONSchemaProperty& property);
};

}  // namespace corvane
