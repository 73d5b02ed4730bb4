#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

// The field rules that the library's JSON codings share: an absent optional is left out (never
// written as null); when reading, a missing key and a null value both mean absent; a required key
// that is missing, or any value of the wrong JSON type, fails the whole decode with the JSON
// library's exception. For the library's .cpp files only.
namespace corvane::json_fields {

using nlohmann::json;

template <class T>
void putIfPresent(json& object, const char* key, const std::optional<T>& value) {
    if (value) object[key] = *value;
}

// The value under `key`; nothing when missing or null. `object` must be a JSON object.
const json* optionalValue(const json& object, const char* key);
// The value under `key`; throws when missing (null is returned as it is).
const json& requiredValue(const json& object, const char* key);

// A text, a Boolean, a number, an array or an object; throws json::type_error for any other JSON type.
std::string asString(const json& value);
bool asBool(const json& value);
double asNumber(const json& value);
// A number written without fraction or exponent that fits 64 signed bits.
std::int64_t asInteger(const json& value);
const json& asArray(const json& value);
const json& asObject(const json& value);
std::vector<std::string> asStringList(const json& value);

std::string requiredString(const json& object, const char* key);
std::optional<std::string> optionalString(const json& object, const char* key);
std::optional<bool> optionalBool(const json& object, const char* key);
std::optional<std::vector<std::string>> optionalStringList(const json& object, const char* key);

}  // namespace corvane::json_fields
