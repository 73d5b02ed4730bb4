#include "app/agent/PlannerAgentError.h"

namespace pimo {

corvane::Error PlannerAgentError::notConfigured() {
    return corvane::OtherError{std::string(kNotConfiguredDescription), "PlannerAgentError.notConfigured"};
}

}  // namespace pimo
