#pragma once

#include "corvane/base/JsonFields.h"
#include "corvane/runtime/JSONSchemaProperty.h"

// The fields that a schema object and a schema property share (type, description, properties,
// required, additionalProperties), coded once for both. For the schema .cpp files only.
namespace corvane::json_fields {

template <class Schema>
json encodeSharedSchemaFields(const Schema& schema) {
    json object = {{"type", schema.type}};
    if (schema.properties) object["properties"] = propertiesToJson(*schema.properties);
    putIfPresent(object, "required", schema.required);
    putIfPresent(object, "description", schema.description);
    putIfPresent(object, "additionalProperties", schema.additionalProperties);
    return object;
}

template <class Schema>
Schema decodeSharedSchemaFields(const json& object) {
    Schema schema{requiredString(object, "type")};
    if (auto* nested = optionalValue(object, "properties")) schema.properties = propertiesFromJson(*nested);
    schema.required = optionalStringList(object, "required");
    schema.description = optionalString(object, "description");
    schema.additionalProperties = optionalBool(object, "additionalProperties");
    return schema;
}

}  // namespace corvane::json_fields
