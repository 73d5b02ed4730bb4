#include "app/agent/TimerTaskAutoApproveToolWrapper.h"

namespace pimo {

TimerTaskAutoApproveToolWrapper::TimerTaskAutoApproveToolWrapper(std::shared_ptr<corvane::Tool> inner)
    : inner_(std::move(inner)) {}

}  // namespace pimo
