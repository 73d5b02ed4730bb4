#include "app/workspace/snapshot/TodayPlanWidgetSnapshot.h"

#include <limits>
#include <nlohmann/json.hpp>

#include "corvane/base/BoundedJson.h"
namespace pimo {

using nlohmann::json;

namespace {

// A key that is missing or of the wrong type fails the whole decode.
struct DecodeFailure {};

const json& required(const json& object, const char* key) {
    const auto it = object.find(key);
    if (it == object.end()) throw DecodeFailure{};
    return *it;
}

std::string requiredString(const json& object, const char* key) {
    const json& value = required(object, key);
    if (!value.is_string()) throw DecodeFailure{};
    return value.get<std::string>();
}

bool requiredBool(const json& object, const char* key) {
    const json& value = required(object, key);
    if (!value.is_boolean()) throw DecodeFailure{};
    return value.get<bool>();
}

double requiredNumber(const json& object, const char* key) {
    const json& value = required(object, key);
    if (!value.is_number()) throw DecodeFailure{};
    return value.get<double>();
}

int requiredInteger(const json& object, const char* key) {
    const json& value = required(object, key);
    if (value.is_number_unsigned()) {
        if (value.get<std::uint64_t>() > static_cast<std::uint64_t>(std::numeric_limits<int>::max()))
            throw DecodeFailure{};
        return static_cast<int>(value.get<std::uint64_t>());
    }
    if (!value.is_number_integer()) throw DecodeFailure{};
    const auto number = value.get<std::int64_t>();
    if (number < std::numeric_limits<int>::min() || number > std::numeric_limits<int>::max()) throw DecodeFailure{};
    return static_cast<int>(number);
}

const json& requiredArray(const json& object, const char* key) {
    const json& value = required(object, key);
    if (!value.is_array()) throw DecodeFailure{};
    return value;
}

TodayPlanWidgetSnapshot::TaskRow decodeRow(const json& object) {
    if (!object.is_object()) throw DecodeFailure{};
    return {requiredString(object, "title"), requiredBool(object, "isComplex"), requiredBool(object, "isChecked"),
            requiredInteger(object, "nestedDone"), requiredInteger(object, "nestedTotal")};
}

TodayPlanWidgetSnapshot decodeSnapshot(const json& object) {
    if (!object.is_object()) throw DecodeFailure{};
    TodayPlanWidgetSnapshot snapshot;
    snapshot.schemaVersion = requiredInteger(object, "schemaVersion");
    snapshot.updatedAt = corvane::Date{requiredNumber(object, "updatedAt")};
    snapshot.hasDocument = requiredBool(object, "hasDocument");
    if (const auto title = object.find("documentTitle"); title != object.end() && !title->is_null()) {
        snapshot.documentTitle = requiredString(object, "documentTitle");
    }
    for (const json& tag : requiredArray(object, "tags")) {
        if (!tag.is_string()) throw DecodeFailure{};
        snapshot.tags.push_back(tag.get<std::string>());
    }
    snapshot.description = requiredString(object, "description");
    snapshot.progress = requiredNumber(object, "progress");
    for (const json& row : requiredArray(object, "tasks")) snapshot.tasks.push_back(decodeRow(row));
    return snapshot;
}

}  // namespace

TodayPlanWidgetSnapshot TodayPlanWidgetSnapshot::empty(corvane::Date now) {
    TodayPlanWidgetSnapshot snapshot;
    snapshot.updatedAt = now;
    return snapshot;
}

std::string TodayPlanWidgetSnapshot::toJSON() const {
    json rows = json::array();
    for (const TaskRow& row : tasks) {
        rows.push_back({{"title", row.title},
                        {"isComplex", row.isComplex},
                        {"isChecked", row.isChecked},
                        {"nestedDone", row.nestedDone},
                        {"nestedTotal", row.nestedTotal}});
    }
    json object = {{"schemaVersion", schemaVersion}, {"updatedAt", updatedAt.secondsSinceReferenceDate},
                   {"hasDocument", hasDocument},     {"tags", tags},
                   {"description", description},     {"progress", progress},
                   {"tasks", std::move(rows)}};
    if (documentTitle) object["documentTitle"] = *documentTitle;
    return object.dump(-1, ' ', false, json::error_handler_t::replace);
}

std::optional<TodayPlanWidgetSnapshot> TodayPlanWidgetSnapshot::fromJSON(std::string_view text) {
    const json object = corvane::bounded_json::parse(text);
    if (object.is_discarded()) return std::nullopt;
    try {
        return decodeSnapshot(object);
    } catch (const DecodeFailure&) {
        return std::nullopt;
    } catch (const json::exception&) {
        return std::nullopt;
    }
}

}  // namespace pimo
