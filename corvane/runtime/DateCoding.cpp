#include "corvane/runtime/DateCoding.h"

#include "corvane/runtime/JsonFields.h"

namespace corvane {

const DateCoding& DateCoding::secondsSinceReferenceDate() {
    static const auto* coding = new DateCoding{
        [](nlohmann::json& out, Date date) { out = date.secondsSinceReferenceDate; },
        [](const nlohmann::json& value) { return Date{json_fields::asNumber(value)}; },
    };
    return *coding;
}

}  // namespace corvane
