#pragma once

#include <array>

#include "app/workspace/RawValue.h"

namespace pimo {

// The trigger kinds the schedule editor offers; their texts are what its picker shows.
enum class ScheduleKind { daily, weekly, interval };

template <>
struct RawValues<ScheduleKind> {
    static constexpr std::array<RawValueEntry<ScheduleKind>, 3> table{{
        {ScheduleKind::daily, "每天"},
        {ScheduleKind::weekly, "每周"},
        {ScheduleKind::interval, "固定间隔"},
    }};
};

}  // namespace pimo
