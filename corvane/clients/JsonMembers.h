#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

// Reading the members of vendor event payloads, where a member of an unexpected JSON type counts
// as missing: the event readers skip what they do not understand instead of failing.
namespace corvane::json_members {

using nlohmann::json;

// The payload parsed as a JSON object; nothing for text that is not JSON, not an object, or nested
// deeper than bounded_json::kMaximumDepth. Text that does not parse strictly is read again with its
// unpaired surrogate escapes marked (LoneSurrogates), so a character cut between two events costs
// only that character.
std::optional<json> parseObject(std::string_view payload);

// The member `key` of `object` when `object` is an object that has it (null included).
const json* member(const json& object, std::string_view key);
// The member when it is an object.
const json* objectMember(const json& object, std::string_view key);
// The member when it is a text (empty or not).
const std::string* textMember(const json& object, std::string_view key);
// The member when it is a text of at least one character.
std::optional<std::string> nonEmptyText(const json& object, std::string_view key);
// The member when it is a whole number.
std::optional<std::int64_t> integerMember(const json& object, std::string_view key);
// The member when it is a list whose elements are all objects (an empty list too).
const json* objectListMember(const json& object, std::string_view key);

}  // namespace corvane::json_members
