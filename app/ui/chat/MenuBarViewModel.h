#pragma once

#include <QObject>
#include <QString>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/ui/chat/ChatAgent.h"
#include "app/ui/chat/MacChatMessage.h"
#include "corvane/runtime/AgentStep.h"
#include "corvane/runtime/LLMMessage.h"

namespace corvane {
class Clock;
class Error;
}  // namespace corvane
namespace pimo::platform {
class MainThreadExecutor;
}  // namespace pimo::platform

namespace pimo {

class ChatArchiveService;
class WorkspaceSession;

// What the chat panel shows and does: the conversation of the current workspace (one per
// workspace, in memory only) and the agent's running flag, steps and pending question as the panel
// sees them. It hands the user's messages to the agent and turns each run's steps into the answer
// or a "出错了：" message. Whether the chat can be used at all is the session's to say.
//
// Lives on the main thread. The agent's flag, steps and question reach it one event-loop turn after
// they change, so the panel sees them together: the steps as the agent published them (it empties
// them when a run of either kind starts and appends each step of a chat run). A chat run's stream
// is read here for its answer, which is filed under the workspace that was shown when the message
// was sent, and shown only while that workspace still is.
class MenuBarViewModel final : public QObject {
    Q_OBJECT

public:
    struct Services {
        ChatAgent& agent;
        WorkspaceSession& session;
        ChatArchiveService& archive;
        platform::MainThreadExecutor& main;
        const corvane::Clock& clock;
    };

    static constexpr std::string_view kErrorPrefix = "出错了：";

    // Shows the conversation of each workspace the session hands to the chat from now on.
    explicit MenuBarViewModel(Services services, QObject* parent = nullptr);
    ~MenuBarViewModel() override;

    // Published state.
    const std::vector<MacChatMessage>& messages() const { return messages_; }
    bool isProcessing() const { return isProcessing_; }
    const std::vector<corvane::AgentStep>& currentSteps() const { return currentSteps_; }
    const std::optional<ChatAgent::PendingConfirmation>& pendingConfirmation() const { return pendingConfirmation_; }
    // The workspace whose conversation `messages` holds; none before the first activation.
    const std::optional<std::string>& activeWorkspaceKey() const { return activeWorkspaceKey_; }

    // The panel's status line for a run whose last step is the last of `steps`.
    static QString statusText(const std::vector<corvane::AgentStep>& steps);

    // Appends the trimmed text as the user's message and runs the agent on it; nothing for a blank
    // text or while a run goes.
    void send(std::string_view text);
    // Shows the root's workspace conversation: keeps the shown one under its workspace and seeds the
    // chat memory with the new one. Nothing when it is shown already. A switch away from a shown
    // workspace stops a running run; the first activation stops none, so a timed task that the
    // launch started goes on.
    void activateWorkspace(const std::optional<std::filesystem::path>& root);
    // Empties the chat memory and the shown conversation; a run that goes on is not stopped.
    void clearConversation();
    // The stop button: stops the run that asked the pending question, if any, and the current one.
    void stop();
    // The confirmation dialog's answer to the question `requestId`, given to the gate of the run
    // that asked it; nothing when that question no longer waits.
    void answerConfirmation(const std::string& requestId, bool approved);

    // The messages as the chat memory holds them: blank ones skipped, each dated now.
    static std::vector<corvane::LLMMessage> makeLLMMessages(const std::vector<MacChatMessage>& messages,
                                                            const corvane::Clock& clock);

Q_SIGNALS:
    void messagesChanged();
    void isProcessingChanged();
    void currentStepsChanged();
    void pendingConfirmationChanged();

private:
    struct Run;

    void startRun(std::string text);
    void readStep(Run& run, const corvane::AgentStep& step);
    void endRun(const Run& run, const std::optional<corvane::Error>& error);
    // Files a message of a run under the workspace it was sent in; shown only while that one is.
    void file(const std::optional<std::string>& key, MacChatMessage message);
    void storeShownMessages();
    void setMessages(std::vector<MacChatMessage> messages);
    void mirrorAgent();
    void mirrorSteps();

    Services services_;
    std::vector<MacChatMessage> messages_;
    bool isProcessing_ = false;
    std::vector<corvane::AgentStep> currentSteps_;
    // How many of the first `currentSteps_` are still the agent's, as it changed them since the
    // last mirror.
    std::size_t stepsShared_ = 0;
    bool stepsMirrorPosted_ = false;
    std::optional<ChatAgent::PendingConfirmation> pendingConfirmation_;
    std::optional<std::string> activeWorkspaceKey_;
    std::map<std::string, std::vector<MacChatMessage>> messagesByWorkspace_;
    std::shared_ptr<int> lifetime_ = std::make_shared<int>(0);
};

}  // namespace pimo
