#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "corvane/runtime/JSONSchemaItems.h"

namespace corvane {

struct JSONSchemaProperty;

// Named properties of a schema, written as one JSON object; one entry per name, order without
// meaning. (A list of pairs rather than a map, because the property type holds such a list of
// itself and only a vector may be declared over a type that is not yet complete.)
using JSONSchemaProperties = std::vector<std::pair<std::string, JSONSchemaProperty>>;

// The schema of one tool argument; recursive through `properties`. Every optional field has the
// state "absent", distinct from an empty list or map and from false.
struct JSONSchemaProperty {
    std::string type;
    std::optional<std::string> description = std::nullopt;
    std::optional<std::vector<std::string>> enumValues = std::nullopt;  // JSON key "enum"
    std::optional<JSONSchemaItems> items = std::nullopt;
    std::optional<JSONSchemaProperties> properties = std::nullopt;
    std::optional<std::vector<std::string>> required = std::nullopt;
    std::optional<bool> additionalProperties = std::nullopt;

    // Absent fields are left out. Reading ignores unknown keys, takes a missing or null optional
    // key as absent, and throws a JSON exception when "type" is missing or a value has the wrong
    // JSON type, here or in a nested property.
    nlohmann::json toJson() const;
    static JSONSchemaProperty fromJson(const nlohmann::json& object);
};

// The JSON object of a property list, and back (each value read as a property).
nlohmann::json propertiesToJson(const JSONSchemaProperties& properties);
JSONSchemaProperties propertiesFromJson(const nlohmann::json& object);

}  // namespace corvane
