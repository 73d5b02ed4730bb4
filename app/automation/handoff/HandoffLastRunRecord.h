#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "corvane/base/Date.h"

namespace pimo {

// The last automatic run of one handoff file: the change signature the file had ("" when it could
// not be read for the run), whether the run failed, and when the record was written.
struct HandoffLastRunRecord {
    std::string signature;
    bool failed = false;
    corvane::Date date;

    bool operator==(const HandoffLastRunRecord&) const = default;
};

// Records by handoff file id.
using HandoffLastRuns = std::map<std::string, HandoffLastRunRecord, std::less<>>;

// One JSON object from file id to {"signature", "failed", "date"} (seconds since 2001). Nothing when
// a text in it is not valid UTF-8.
std::optional<std::string> encodeHandoffLastRuns(const HandoffLastRuns& records);
// Nothing unless the bytes are such an object with all three keys in every record.
std::optional<HandoffLastRuns> decodeHandoffLastRuns(std::string_view bytes);

}  // namespace pimo
