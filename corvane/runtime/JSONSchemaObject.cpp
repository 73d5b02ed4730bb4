#include "corvane/runtime/JSONSchemaObject.h"

#include "corvane/runtime/JsonFields.h"

namespace corvane {

nlohmann::json JSONSchemaObject::toJson() const {
    using json_fields::putIfPresent;
    nlohmann::json object = {{"type", type}};
    if (properties) object["properties"] = propertiesToJson(*properties);
    putIfPresent(object, "required", required);
    putIfPresent(object, "description", description);
    putIfPresent(object, "additionalProperties", additionalProperties);
    return object;
}

JSONSchemaObject JSONSchemaObject::fromJson(const nlohmann::json& object) {
    using namespace json_fields;
    JSONSchemaObject schema{requiredString(object, "type")};
    if (auto* nested = optionalValue(object, "properties")) schema.properties = propertiesFromJson(*nested);
    schema.required = optionalStringList(object, "required");
    schema.description = optionalString(object, "description");
    schema.additionalProperties = optionalBool(object, "additionalProperties");
    return schema;
}

}  // namespace corvane
