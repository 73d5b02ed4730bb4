#pragma once

#include <string>

#include <nlohmann/json_fwd.hpp>

namespace corvane {

// The element type of an array argument.
struct JSONSchemaItems {
    std::string type;

    // {"type": ...}; reading throws a JSON exception when "type" is missing or not a string.
    nlohmann::json toJson() const;
    static JSONSchemaItems fromJson(const nlohmann::json& object);
};

}  // namespace corvane
