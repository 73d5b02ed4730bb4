#include "corvane/runtime/JSONSchemaProperty.h"

#include "corvane/runtime/JsonFields.h"

namespace corvane {

nlohmann::json propertiesToJson(const JSONSchemaProperties& properties) {
    auto object = nlohmann::json::object();
    for (const auto& [name, property] : properties) object[name] = property.toJson();
    return object;
}

JSONSchemaProperties propertiesFromJson(const nlohmann::json& object) {
    JSONSchemaProperties properties;
    for (const auto& [name, value] : json_fields::asObject(object).items()) properties.emplace_back(name, JSONSchemaProperty::fromJson(value));
    return properties;
}

nlohmann::json JSONSchemaProperty::toJson() const {
    using json_fields::putIfPresent;
    nlohmann::json object = {{"type", type}};
    putIfPresent(object, "description", description);
    if (items) object["items"] = items->toJson();
    if (properties) object["properties"] = propertiesToJson(*properties);
    putIfPresent(object, "required", required);
    putIfPresent(object, "additionalProperties", additionalProperties);
    putIfPresent(object, "enum", enumValues);
    return object;
}

JSONSchemaProperty JSONSchemaProperty::fromJson(const nlohmann::json& object) {
    using namespace json_fields;
    JSONSchemaProperty property{requiredString(object, "type")};
    property.description = optionalString(object, "description");
    property.enumValues = optionalStringList(object, "enum");
    if (auto* items = optionalValue(object, "items")) property.items = JSONSchemaItems::fromJson(*items);
    if (auto* nested = optionalValue(object, "properties")) property.properties = propertiesFromJson(*nested);
    property.required = optionalStringList(object, "required");
    property.additionalProperties = optionalBool(object, "additionalProperties");
    return property;
}

}  // namespace corvane
