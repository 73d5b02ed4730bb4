#pragma once

#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "corvane/runtime/JSONSchemaProperty.h"

namespace corvane {

// The schema of a tool's argument object. The tools give "object", a property list and a
// required list (either may be empty, both present).
struct JSONSchemaObject {
    std::string type;
    std::optional<JSONSchemaProperties> properties = std::nullopt;
    std::optional<std::vector<std::string>> required = std::nullopt;
    std::optional<std::string> description = std::nullopt;
    std::optional<bool> additionalProperties = std::nullopt;

    // Same field rules as JSONSchemaProperty.
    nlohmann::json toJson() const;
    static JSONSchemaObject fromJson(const nlohmann::json& object);
};

}  // namespace corvane
