#include "corvane/runtime/AgentContext.h"

namespace corvane {

AgentContext::AgentContext(Metadata metadata) : gate_(stop_.get_token()), metadata_(std::move(metadata)) {}

void AgentContext::cancel() {
    stop_.request_stop();
    gate_.declineAll();
}

AgentContext::Metadata AgentContext::metadata() const {
    std::lock_guard lock(metadataMutex_);
    return metadata_;
}

void AgentContext::setMetadataValue(std::string key, std::any value) {
    std::lock_guard lock(metadataMutex_);
    metadata_[std::move(key)] = std::move(value);
}

}  // namespace corvane
