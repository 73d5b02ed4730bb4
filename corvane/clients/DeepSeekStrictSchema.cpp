#include "corvane/clients/DeepSeekStrictSchema.h"

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

namespace corvane {
namespace {

using nlohmann::json;

struct StrictProperties {
    json properties = json::object();
    json required = json::array();  // every name, ascending
};

// Every property rewritten, the ones missing from `required` (all of them without a list) nullable.
StrictProperties strictProperties(const std::optional<JSONSchemaProperties>& properties,
                                  const std::optional<std::vector<std::string>>& required) {
    StrictProperties result;
    if (!properties) return result;
    std::vector<std::string> names;
    for (const auto& [name, property] : *properties) {
        const bool optional = !required || std::find(required->begin(), required->end(), name) == required->end();
        result.properties[name] = DeepSeekStrictSchema::makeStrictProperty(property, optional);
        names.push_back(name);
    }
    std::sort(names.begin(), names.end());
    names.erase(std::unique(names.begin(), names.end()), names.end());
    result.required = names;
    return result;
}

std::optional<std::string> descriptionOf(const std::optional<std::string>& description) {
    if (!description || description->empty()) return std::nullopt;
    return description;
}

json orNull(json alternative) { return json::array({std::move(alternative), {{"type", "null"}}}); }

json enumeration(const JSONSchemaProperty& property, bool nullable) {
    auto values = *property.enumValues;
    if (nullable && property.type == "string" && std::find(values.begin(), values.end(), "") == values.end())
        values.emplace_back();
    return {{"type", property.type}, {"enum", values}};
}

// An object without declared properties: its JSON as a text.
json objectAsText(const std::optional<std::string>& description, bool nullable) {
    json result = nullable ? json{{"anyOf", orNull({{"type", "string"}})}} : json{{"type", "string"}};
    if (description) result["description"] = *description + DeepSeekStrictSchema::jsonObjectTextSuffix;
    return result;
}

}  // namespace

json DeepSeekStrictSchema::makeStrictParameters(const JSONSchemaObject& schema) {
    auto strict = strictProperties(schema.properties, schema.required);
    json result = {{"type", schema.type}};
    if (auto description = descriptionOf(schema.description)) result["description"] = *description;
    if (!strict.properties.empty()) result["properties"] = std::move(strict.properties);
    result["required"] = std::move(strict.required);
    result["additionalProperties"] = false;
    return result;
}

json DeepSeekStrictSchema::makeStrictProperty(const JSONSchemaProperty& property, bool nullable) {
    const auto description = descriptionOf(property.description);
    json result = json::object();
    if (description) result["description"] = *description;

    if (property.enumValues && !property.enumValues->empty()) {
        result.update(enumeration(property, nullable));
    } else if (property.type == "object") {
        if (!property.properties || property.properties->empty()) return objectAsText(description, nullable);
        auto nested = makeStrictNestedObject(property);
        if (!nullable) return nested;
        result["anyOf"] = orNull(std::move(nested));
        return result;
    } else if (!nullable || (property.type == "array" && !property.items)) {
        result["type"] = property.type;
    } else if (property.type == "array") {
        json array = {{"type", "array"}, {"items", {{"type", property.items->type}}}};
        if (description) array["description"] = *description;
        return {{"anyOf", orNull(std::move(array))}};
    } else {
        result["anyOf"] = orNull({{"type", property.type}});
    }
    if (property.items) result["items"] = {{"type", property.items->type}};
    return result;
}

json DeepSeekStrictSchema::makeStrictNestedObject(const JSONSchemaProperty& property) {
    auto strict = strictProperties(property.properties, property.required);
    json result = {{"type", "object"},
                   {"properties", std::move(strict.properties)},
                   {"required", std::move(strict.required)},
                   {"additionalProperties", false}};
    if (auto description = descriptionOf(property.description)) result["description"] = *description;
    return result;
}

}  // namespace corvane
