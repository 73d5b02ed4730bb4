/*
 * Reads typed fields out of nlohmann JSON values. The as* checks test a value's JSON type and
 * throw the library's own exceptions. optionalValue and requiredValue look a key up in an object.
 * The required and optional helpers combine the two, so a field that is present but of the wrong
 * type throws instead of reading as absent.
 */
#include "corvane/base/JsonFields.h"

#include <limits>

namespace corvane::json_fields {
namespace {

// Builds the same type_error 302 that the library throws itself, for example "type must be string,
// but is number", with `value` attached as context.
[[noreturn]] void wrongType(const char* expected, const json& value) {
    throw json::type_error::create(302, std::string("type must be ") + expected + ", but is " + value.type_name(),
                                   &value);
}

}  // namespace

const json* optionalValue(const json& object, const char* key) {
    auto it = asObject(object).find(key);
    if (it == object.end() || it->is_null()) return nullptr;
    return &*it;
}

// at throws json::out_of_range when the key is missing; asObject has already thrown type_error for
// a non-object.
const json& requiredValue(const json& object, const char* key) { return asObject(object).at(key); }

std::string asString(const json& value) {
    if (!value.is_string()) wrongType("string", value);
    return value.get<std::string>();
}

bool asBool(const json& value) {
    if (!value.is_boolean()) wrongType("boolean", value);
    return value.get<bool>();
}

double asNumber(const json& value) {
    if (!value.is_number()) wrongType("number", value);
    return value.get<double>();
}

std::int64_t asInteger(const json& value) {
    // The library keeps a non-negative parsed integer as unsigned. A value above the int64
    // maximum, such as 9223372036854775808, is refused here with out_of_range 406, before get
    // could turn it into a negative number.
    if (value.is_number_unsigned() &&
        value.get<std::uint64_t>() > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
        throw json::out_of_range::create(406, "integer out of range", &value);
    }
    if (!value.is_number_integer()) wrongType("integer", value);
    return value.get<std::int64_t>();
}

const json& asObject(const json& value) {
    if (!value.is_object()) wrongType("object", value);
    return value;
}

const json& asArray(const json& value) {
    if (!value.is_array()) wrongType("array", value);
    return value;
}

std::vector<std::string> asStringList(const json& value) {
    std::vector<std::string> result;
    // A single element of another type fails the whole list.
    for (const auto& element : asArray(value)) result.push_back(asString(element));
    return result;
}

std::string requiredString(const json& object, const char* key) { return asString(requiredValue(object, key)); }

std::optional<std::string> optionalString(const json& object, const char* key) {
    if (auto* value = optionalValue(object, key)) return asString(*value);
    return std::nullopt;
}

std::optional<bool> optionalBool(const json& object, const char* key) {
    if (auto* value = optionalValue(object, key)) return asBool(*value);
    return std::nullopt;
}

std::optional<std::vector<std::string>> optionalStringList(const json& object, const char* key) {
    if (auto* value = optionalValue(object, key)) return asStringList(*value);
    return std::nullopt;
}

}  // namespace corvane::json_fields
