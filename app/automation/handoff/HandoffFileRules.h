#pragma once

#include <string_view>

#include "app/workspace/FrontMatter.h"
#include "app/workspace/HandoffTaskStatus.h"

// What the front matter of a handoff file decides: its status, its profile (dev or coordinator) and
// whether the scan runs it. Text values are read trimmed; an empty one counts as absent.
namespace pimo::handoff_file {

// `handoff_status`, trimmed and lower-cased. Absent, empty or a list: queued. A text that names no
// status: deny, with an error log line on every call.
HandoffTaskStatus parseStatus(const FrontMatterFields& fields);

// True for the dev profile, false for the coordinator profile. The first rule that decides wins:
// `handoff_kind`; the `tags` list (every dev test before the coordinator tests); `tags` as one text;
// a file name containing "-dev."; else coordinator.
bool isDevProfile(const FrontMatterFields& fields, std::string_view fileName);

// Queued and failed files always run. A dev-profile file runs at client_accepted when its `phase`
// is not "merged" and it names a `feature_branch`, and at client_rejected when its `phase` is "dev".
// Nothing else runs.
bool isAutoRunEligible(const FrontMatterFields& fields, std::string_view fileName);

}  // namespace pimo::handoff_file
