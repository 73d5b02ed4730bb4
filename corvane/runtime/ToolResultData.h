#pragma once

#include <string>
#include <variant>

#include <nlohmann/json.hpp>

#include "corvane/runtime/CaseAccess.h"

namespace corvane {

// A structured payload of a tool result for whoever consumes the run's steps; the library never
// reads it.
class ToolResultData : public CaseAccess<ToolResultData> {
public:
    struct Json {
        nlohmann::json object;  // a JSON object
        bool operator==(const Json&) const = default;
    };
    struct Text {
        std::string text;
        bool operator==(const Text&) const = default;
    };
    struct KestrowUpdate {
        std::string text;
        bool operator==(const KestrowUpdate&) const = default;
    };
    using Value = std::variant<Json, Text, KestrowUpdate>;

    ToolResultData(Value v) : value(std::move(v)) {}

    static ToolResultData json(nlohmann::json object) { return {Json{std::move(object)}}; }
    static ToolResultData text(std::string text) { return {Text{std::move(text)}}; }
    static ToolResultData kestrowUpdate(std::string text) { return {KestrowUpdate{std::move(text)}}; }

    bool operator==(const ToolResultData&) const = default;

    Value value;
};

}  // namespace corvane
