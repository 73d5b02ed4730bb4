#pragma once

#include <functional>

#include <nlohmann/json_fwd.hpp>

#include "corvane/base/Date.h"

namespace corvane {

// How a JSON encoder writes dates and a decoder reads them. The library sets no strategy of its
// own: whoever encodes or decodes supplies one, by default a number of seconds since 2001.
struct DateCoding {
    std::function<void(nlohmann::json& out, Date date)> encode;
    // Throws a JSON exception when the value is not a date in this coding.
    std::function<Date(const nlohmann::json& value)> decode;

    static const DateCoding& secondsSinceReferenceDate();
};

}  // namespace corvane
