#include "corvane/clients/JsonMembers.h"

#include <algorithm>

#include "corvane/base/BoundedJson.h"
#include "corvane/clients/LoneSurrogates.h"

namespace corvane::json_members {

std::optional<json> parseObject(std::string_view payload) {
    auto parsed = bounded_json::parse(payload);
    if (parsed.is_discarded())
        if (auto marked = LoneSurrogates::markInJson(payload)) parsed = bounded_json::parse(*marked);
    if (!parsed.is_object()) return std::nullopt;
    return parsed;
}

const json* member(const json& object, std::string_view key) {
    if (!object.is_object()) return nullptr;
    const auto found = object.find(key);
    return found == object.end() ? nullptr : &*found;
}

const json* objectMember(const json& object, std::string_view key) {
    const auto* value = member(object, key);
    return value && value->is_object() ? value : nullptr;
}

const std::string* textMember(const json& object, std::string_view key) {
    const auto* value = member(object, key);
    return value && value->is_string() ? value->get_ptr<const std::string*>() : nullptr;
}

std::optional<std::string> nonEmptyText(const json& object, std::string_view key) {
    const auto* text = textMember(object, key);
    if (!text || text->empty()) return std::nullopt;
    return *text;
}

std::optional<std::int64_t> integerMember(const json& object, std::string_view key) {
    const auto* value = member(object, key);
    if (!value || !value->is_number_integer()) return std::nullopt;
    // An unsigned value beyond the signed range is not a count any vendor sends; clamp it.
    if (value->is_number_unsigned() && value->get<std::uint64_t>() > std::uint64_t(INT64_MAX)) return INT64_MAX;
    return value->get<std::int64_t>();
}

const json* objectListMember(const json& object, std::string_view key) {
    const auto* value = member(object, key);
    if (!value || !value->is_array()) return nullptr;
    const bool allObjects = std::all_of(value->begin(), value->end(), [](const json& e) { return e.is_object(); });
    return allObjects ? value : nullptr;
}

}  // namespace corvane::json_members
