#pragma once

namespace pimo {

// The section of a plan card that a plan line belongs to; every plan line is a task.
enum class PlanCardLineSection { planCardTasks };

}  // namespace pimo
