#pragma once

#include <array>

#include "app/workspace/RawValue.h"

namespace pimo {

// The front-matter key `handoff_status` of a handoff task file.
enum class HandoffTaskStatus { queued, mac_running, done, failed, deny, client_accepted, client_rejected, archived };

template <>
struct RawValues<HandoffTaskStatus> {
    static constexpr std::array<RawValueEntry<HandoffTaskStatus>, 8> table{{
        {HandoffTaskStatus::queued, "queued"},
        {HandoffTaskStatus::mac_running, "mac_running"},
        {HandoffTaskStatus::done, "done"},
        {HandoffTaskStatus::failed, "failed"},
        {HandoffTaskStatus::deny, "deny"},
        {HandoffTaskStatus::client_accepted, "client_accepted"},
        {HandoffTaskStatus::client_rejected, "client_rejected"},
        {HandoffTaskStatus::archived, "archived"},
    }};
};

}  // namespace pimo
