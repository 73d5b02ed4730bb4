#pragma once

#include <QObject>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "corvane/runtime/AgentStep.h"
#include "corvane/runtime/ConfirmationGate.h"
#include "corvane/runtime/ErrorStream.h"

namespace corvane {
class AgentContext;
class ConversationBuffer;
}  // namespace corvane

namespace pimo {

// What the chat panel and its view model ask of the planner agent: its published running flag, steps
// and pending question, a chat run, stopping and resetting. Lives on the main thread, where every
// call is made and every signal arrives.
class ChatAgent : public QObject {
    Q_OBJECT

public:
    // A question of a tool call to the user, with the run whose gate asked it: the answer goes to
    // that gate, not to whichever run is current when the user answers.
    struct PendingConfirmation {
        corvane::ConfirmationGate::Request request;
        std::shared_ptr<corvane::AgentContext> run;

        bool operator==(const PendingConfirmation&) const = default;
    };

    using QObject::QObject;

    virtual bool isRunning() const = 0;
    // The steps of the current chat run; emptied when any run starts (a timed task's included) and
    // on a reset, else only appended to. Each change (an emptying or one step more) is told by
    // stepsChanged, which the panel's mirror relies on to copy only the steps that are new.
    virtual const std::vector<corvane::AgentStep>& steps() const = 0;
    virtual std::optional<PendingConfirmation> pendingConfirmation() const = 0;
    virtual std::shared_ptr<corvane::ConversationBuffer> chatSessionMemory() const = 0;

    // Runs the task on the chat memory; returns its steps at once. The stream ends with the run's
    // user-facing error when it fails; an agent that is not configured yields one failed step.
    virtual corvane::Stream<corvane::AgentStep> runChat(std::string task) = 0;
    // Stops the current run: declines its questions and clears the running flag at once.
    virtual void cancel() = 0;
    virtual void resetChatSession() = 0;

Q_SIGNALS:
    void isRunningChanged();
    void stepsChanged();
    void pendingConfirmationChanged();
};

}  // namespace pimo
