/*
 * Converts scheduled tasks to and from the JSON kept in the defaults store, and builds the two
 * built-in tasks. toJSON and fromJSON handle one task, and the list functions handle a whole
 * array. Every decoding failure turns into one platform error in the domain "PimoScheduledTasks".
 */
#include "app/automation/schedule/ScheduledTask.h"

#include "app/automation/schedule/DecodingError.h"
#include "corvane/base/DateCoding.h"
#include "corvane/base/JsonFields.h"
#include "corvane/base/Uuid.h"

namespace pimo {

namespace json_fields = corvane::json_fields;
using nlohmann::json;
using nlohmann::ordered_json;

namespace {

constexpr const char* kCodingErrorDomain = "PimoScheduledTasks";
constexpr int kDataCorrupted = 1;

// Encodes through the shared date coder and copies the number out, so the ordered object holds the
// same value that decode reads back.
ordered_json encodedDate(corvane::Date date) {
    json out;
    corvane::DateCoding::secondsSinceReferenceDate().encode(out, date);
    return ordered_json(out.get<double>());
}

std::string decodedUuid(const json& object) {
    // Stores the canonical form of any UUID text that canonicalUuidString accepts. Anything else
    // throws DecodingError, which decodeScheduledTasks reports as corrupted data.
    auto canonical = corvane::canonicalUuidString(json_fields::requiredString(object, "id"));
    if (!canonical) throw DecodingError("Attempted to decode UUID from invalid UUID string.");
    return *canonical;
}

}  // namespace

const std::vector<ScheduledTask>& ScheduledTask::defaultTasks() {
    // Allocated and never freed, so the list stays valid through static destruction; the fresh
    // identifiers are drawn only at the first call.
    static const auto* tasks = new std::vector<ScheduledTask>{
        {corvane::makeUuidString(), "每日规划",
         "请为今天执行每日规划：创建今日 daily note，整理昨日未完成的任务，安排今日重点工作，并给出简要行动建议。",
         TaskSchedule::Daily{9, 0}, false, std::nullopt, std::nullopt, false},
        {corvane::makeUuidString(), "每周回顾",
         "请执行每周回顾：总结本周完成的工作和未完成事项，提炼经验与收获，为下周制定初步计划并列出重点目标。",
         TaskSchedule::Weekly{6, 18, 0}, false, std::nullopt, std::nullopt, false},
    };
    return *tasks;
}

ordered_json ScheduledTask::toJSON() const {
    ordered_json object;
    object["id"] = id;
    object["name"] = name;
    object["prompt"] = prompt;
    object["schedule"] = schedule.toJSON();
    object["isEnabled"] = isEnabled;
    // An absent date or summary is left out, not written as null.
    if (lastRunAt) object["lastRunAt"] = encodedDate(*lastRunAt);
    if (lastRunSummary) object["lastRunSummary"] = *lastRunSummary;
    object["lastRunFailed"] = lastRunFailed;
    return object;
}

ScheduledTask ScheduledTask::fromJSON(const json& value) {
    const json& object = json_fields::asObject(value);
    ScheduledTask task{decodedUuid(object),
                       json_fields::requiredString(object, "name"),
                       json_fields::requiredString(object, "prompt"),
                       TaskSchedule::fromJSON(json_fields::requiredValue(object, "schedule")),
                       json_fields::asBool(json_fields::requiredValue(object, "isEnabled")),
                       std::nullopt,
                       json_fields::optionalString(object, "lastRunSummary"),
                       json_fields::asBool(json_fields::requiredValue(object, "lastRunFailed"))};
    // lastRunAt starts empty in the aggregate and is set here only when the key is there.
    if (const json* date = json_fields::optionalValue(object, "lastRunAt")) {
        task.lastRunAt = corvane::DateCoding::secondsSinceReferenceDate().decode(*date);
    }
    return task;
}

std::optional<std::string> encodeScheduledTasks(const std::vector<ScheduledTask>& tasks) {
    ordered_json list = ordered_json::array();
    for (const auto& task : tasks) list.push_back(task.toJSON());
    try {
        // With the default error handler, dump throws on text that is not valid UTF-8; that case
        // yields nothing, so the caller writes nothing.
        return list.dump();
    } catch (const json::exception&) {
        return std::nullopt;
    }
}

platform::Expected<std::vector<ScheduledTask>> decodeScheduledTasks(std::string_view bytes) {
    try {
        const json parsed = json::parse(bytes);
        std::vector<ScheduledTask> tasks;
        // The first element that fails ends the loop, so a partial list is never returned.
        for (const json& element : json_fields::asArray(parsed)) tasks.push_back(ScheduledTask::fromJSON(element));
        return tasks;
    } catch (const std::exception& failure) {
        // Parse errors, wrong JSON types and DecodingError all end here as code 1, carrying the
        // exception's message.
        return platform::Error{kCodingErrorDomain, kDataCorrupted, failure.what()};
    }
}

}  // namespace pimo
