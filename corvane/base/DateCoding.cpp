/*
 * Builds, once and never freed, the default date coding: a Date is written as its raw seconds
 * number and read back through json_fields::asNumber.
 */
#include "corvane/base/DateCoding.h"

#include "corvane/base/JsonFields.h"

namespace corvane {

const DateCoding& DateCoding::secondsSinceReferenceDate() {
    static const auto* coding = new DateCoding{
        [](nlohmann::json& out, Date date) { out = date.secondsSinceReferenceDate; },
        [](const nlohmann::json& value) { return Date{json_fields::asNumber(value)}; },
    };
    return *coding;
}

}  // namespace corvane
