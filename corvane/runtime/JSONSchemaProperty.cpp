#include "corvane/runtime/JSONSchemaProperty.h"

#include "corvane/runtime/JSONSchemaFields.h"

namespace corvane {

nlohmann::json propertiesToJson(const JSONSchemaProperties& properties) {
    auto object = nlohmann::json::object();
    for (const auto& [name, property] : properties) object[name] = property.toJson();
    return object;
}

JSONSchemaProperties propertiesFromJson(const nlohmann::json& object) {
    JSONSchemaProperties properties;
    for (const auto& [name, value] : json_fields::asObject(object).items())
        properties.emplace_back(name, JSONSchemaProperty::fromJson(value));
    return properties;
}

nlohmann::json JSONSchemaProperty::toJson() const {
    auto object = json_fields::encodeSharedSchemaFields(*this);
    if (items) object["items"] = items->toJson();
    json_fields::putIfPresent(object, "enum", enumValues);
    return object;
}

JSONSchemaProperty JSONSchemaProperty::fromJson(const nlohmann::json& object) {
    auto property = json_fields::decodeSharedSchemaFields<JSONSchemaProperty>(object);
    property.enumValues = json_fields::optionalStringList(object, "enum");
    if (auto* items = json_fields::optionalValue(object, "items")) property.items = JSONSchemaItems::fromJson(*items);
    return property;
}

}  // namespace corvane
