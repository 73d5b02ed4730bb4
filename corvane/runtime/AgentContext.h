#pragma once

#include <any>
#include <map>
#include <mutex>
#include <stop_token>
#include <string>

#include "corvane/runtime/ConfirmationGate.h"

namespace corvane {

// The per-run object that every layer of one agent run shares (held by std::shared_ptr): the
// run's cancellation flag, which the loop, the clients and the retry waits poll, and the run's own
// confirmation gate.
class AgentContext {
public:
    using Metadata = std::map<std::string, std::any>;

    explicit AgentContext(Metadata metadata = {});
    AgentContext(const AgentContext&) = delete;
    AgentContext& operator=(const AgentContext&) = delete;

    // False at creation; once true it stays true.
    bool isCancelled() const noexcept { return stop_.stop_requested(); }
    // Sets the flag, then declines every confirmation request of the run, so a tool call that
    // waits for the user resumes as declined. Calling it again tells the gate's observers once
    // more that nothing is pending and resumes nothing.
    void cancel();
    // Fires when the run is cancelled; for blocking waits (sleeps, transfers, condition variables).
    std::stop_token cancellationToken() const noexcept { return stop_.get_token(); }

    ConfirmationGate& confirmationGate() noexcept { return gate_; }

    Metadata metadata() const;
    void setMetadataValue(std::string key, std::any value);

private:
    std::stop_source stop_;
    ConfirmationGate gate_;
    mutable std::mutex metadataMutex_;
    Metadata metadata_;
};

}  // namespace corvane
