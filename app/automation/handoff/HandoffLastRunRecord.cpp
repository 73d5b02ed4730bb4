/*
 * Turns the map of last-run records into one JSON text and back, for the scheduler's defaults
 * store. Each record becomes an object with its signature, failed flag and date, under the file id
 * as key.
 */
#include "app/automation/handoff/HandoffLastRunRecord.h"

#include <nlohmann/json.hpp>

#include "corvane/base/DateCoding.h"
#include "corvane/base/JsonFields.h"

namespace pimo {

namespace json_fields = corvane::json_fields;
using nlohmann::json;

// An empty map encodes as "{}". The date goes through the same DateCoding that decoding uses, so a
// record that is encoded and then decoded comes back with the same date.
std::optional<std::string> encodeHandoffLastRuns(const HandoffLastRuns& records) {
    json object = json::object();
    for (const auto& [id, record] : records) {
        json date;
        corvane::DateCoding::secondsSinceReferenceDate().encode(date, record.date);
        object[id] = json{{"signature", record.signature}, {"failed", record.failed}, {"date", date}};
    }
    // nlohmann's dump throws a json::exception when a string is not valid UTF-8, which is why it
    // gives nothing here.
    try {
        return object.dump();
    } catch (const json::exception&) {
        return std::nullopt;
    }
}

std::optional<HandoffLastRuns> decodeHandoffLastRuns(std::string_view bytes) {
    // A json::exception anywhere in the loop throws away the records decoded so far, so one bad
    // record leaves the whole store undecoded.
    try {
        const json parsed = json::parse(bytes);
        HandoffLastRuns records;
        for (const auto& [id, value] : json_fields::asObject(parsed).items()) {
            records[id] = {
                json_fields::requiredString(value, "signature"),
                json_fields::asBool(json_fields::requiredValue(value, "failed")),
                corvane::DateCoding::secondsSinceReferenceDate().decode(json_fields::requiredValue(value, "date"))};
        }
        return records;
    } catch (const json::exception&) {
        return std::nullopt;
    }
}

}  // namespace pimo
