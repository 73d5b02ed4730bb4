#include "app/ui/chat/MenuBarViewModel.h"

#include <algorithm>
#include <cstddef>
#include <utility>

#include "app/agent/memory/ChatArchiveService.h"
#include "app/agent/memory/ChatRetention.h"
#include "app/session/WorkspaceSession.h"
#include "corvane/base/Clock.h"
#include "corvane/base/StreamDelivery.h"
#include "corvane/base/Text.h"
#include "corvane/runtime/AgentContext.h"
#include "corvane/runtime/ConversationBuffer.h"
#include "platform/MainThreadExecutor.h"

namespace pimo {

// One chat run as the view model reads it: the workspace it was sent in and the content so far.
struct MenuBarViewModel::Run {
    std::optional<std::string> workspaceKey;
    std::string content;
};

MenuBarViewModel::MenuBarViewModel(Services services, QObject* parent)
    : QObject(parent), services_(std::move(services)) {
    ChatAgent& agent = services_.agent;
    isProcessing_ = agent.isRunning();
    currentSteps_ = agent.steps();
    stepsShared_ = currentSteps_.size();
    pendingConfirmation_ = agent.pendingConfirmation();
    // The agent's flag, steps and question reach the panel one event-loop turn after they change.
    for (auto signal : {&ChatAgent::isRunningChanged, &ChatAgent::pendingConfirmationChanged}) {
        connect(&agent, signal, this, &MenuBarViewModel::mirrorAgent, Qt::QueuedConnection);
    }
    // A streamed answer brings a step per fragment, often several in one turn: they are mirrored
    // once for all of them. The agent changes its steps only by emptying them or appending one, so
    // of the steps shown it still holds as many as the fewest it held at a change since the mirror.
    connect(&agent, &ChatAgent::stepsChanged, this, [this] {
        stepsShared_ = std::min(stepsShared_, services_.agent.steps().size());
        if (std::exchange(stepsMirrorPosted_, true)) return;
        QMetaObject::invokeMethod(this, &MenuBarViewModel::mirrorSteps, Qt::QueuedConnection);
    });
    connect(&services_.session, &WorkspaceSession::chatWorkspaceChanged, this, &MenuBarViewModel::activateWorkspace);
}

MenuBarViewModel::~MenuBarViewModel() = default;

void MenuBarViewModel::mirrorAgent() {
    const ChatAgent& agent = services_.agent;
    if (isProcessing_ != agent.isRunning()) {
        isProcessing_ = agent.isRunning();
        Q_EMIT isProcessingChanged();
    }
    if (auto pending = agent.pendingConfirmation(); pending != pendingConfirmation_) {
        pendingConfirmation_ = std::move(pending);
        Q_EMIT pendingConfirmationChanged();
    }
}

// Copies only the steps that are new since the last turn: a long answer's fragment costs the same
// as a short one's.
void MenuBarViewModel::mirrorSteps() {
    stepsMirrorPosted_ = false;
    const std::vector<corvane::AgentStep>& steps = services_.agent.steps();
    const auto shared = static_cast<std::ptrdiff_t>(stepsShared_);
    currentSteps_.erase(currentSteps_.begin() + shared, currentSteps_.end());
    currentSteps_.insert(currentSteps_.end(), steps.begin() + shared, steps.end());
    stepsShared_ = currentSteps_.size();
    Q_EMIT currentStepsChanged();
}

QString MenuBarViewModel::statusText(const std::vector<corvane::AgentStep>& steps) {
    if (steps.empty()) return QStringLiteral("处理中...");
    const corvane::AgentStep& last = steps.back();
    if (last.is<corvane::AgentStep::Content>()) return QStringLiteral("回复中...");
    if (last.is<corvane::AgentStep::Thinking>()) return QStringLiteral("思考中…");
    if (const auto* calling = last.as<corvane::AgentStep::ToolCalling>()) {
        return QStringLiteral("调用 ") + QString::fromStdString(calling->toolName) + QStringLiteral("...");
    }
    return QStringLiteral("处理中...");
}

// MARK: sending

void MenuBarViewModel::send(std::string_view text) {
    std::string trimmed = corvane::text::trimWhitespaceAndNewlines(text);
    if (trimmed.empty() || isProcessing_) return;
    messages_.push_back(MacChatMessage::make(MacChatMessage::Role::user, trimmed));
    storeShownMessages();
    Q_EMIT messagesChanged();
    startRun(std::move(trimmed));
}

void MenuBarViewModel::startRun(std::string text) {
    auto run = std::make_shared<Run>(Run{activeWorkspaceKey_, {}});
    corvane::deliverStream(services_.agent.runChat(std::move(text)), lifetime_,
                           corvane::StreamConsumer<corvane::AgentStep, corvane::Error>{
                               std::bind_front(&platform::MainThreadExecutor::post, &services_.main),
                               [this, run](const corvane::AgentStep& step) { readStep(*run, step); },
                               [this, run](const std::optional<corvane::Error>& error) { endRun(*run, error); }});
}

void MenuBarViewModel::readStep(Run& run, const corvane::AgentStep& step) {
    std::string answer;
    if (const auto* content = step.as<corvane::AgentStep::Content>()) {
        run.content += content->text;
    } else if (const auto* completed = step.as<corvane::AgentStep::Completed>()) {
        answer = corvane::text::trimWhitespaceAndNewlines(completed->result.answer);
        if (answer.empty()) answer = corvane::text::trimWhitespaceAndNewlines(run.content);
    }
    if (!answer.empty()) file(run.workspaceKey, MacChatMessage::make(MacChatMessage::Role::assistant, answer));
}

void MenuBarViewModel::endRun(const Run& run, const std::optional<corvane::Error>& error) {
    if (!error) return;
    file(run.workspaceKey,
         MacChatMessage::make(MacChatMessage::Role::assistant, std::string(kErrorPrefix) + error->description()));
}

void MenuBarViewModel::file(const std::optional<std::string>& key, MacChatMessage message) {
    if (key == activeWorkspaceKey_) {
        messages_.push_back(std::move(message));
        storeShownMessages();
        Q_EMIT messagesChanged();
    } else if (key) {
        // A late answer of a run stopped by a workspace switch stays with its own workspace.
        messagesByWorkspace_[*key].push_back(std::move(message));
    }
}

void MenuBarViewModel::storeShownMessages() {
    if (activeWorkspaceKey_) messagesByWorkspace_[*activeWorkspaceKey_] = messages_;
}

void MenuBarViewModel::setMessages(std::vector<MacChatMessage> messages) {
    messages_ = std::move(messages);
    Q_EMIT messagesChanged();
}

// MARK: workspaces

void MenuBarViewModel::activateWorkspace(const std::optional<std::filesystem::path>& root) {
    const std::string key = ChatRetention::workspaceKey(root);
    if (activeWorkspaceKey_ != key) {
        // Only a real switch: the first activation comes a turn after the launch configured the
        // agent, when a timed task that was overdue may already run.
        if (activeWorkspaceKey_ && services_.agent.isRunning()) services_.agent.cancel();
        storeShownMessages();
        activeWorkspaceKey_ = key;
        const auto stored = messagesByWorkspace_.find(key);
        setMessages(stored == messagesByWorkspace_.end() ? std::vector<MacChatMessage>{} : stored->second);
        if (const auto memory = services_.agent.chatSessionMemory()) {
            const auto seeded = makeLLMMessages(messages_, services_.clock);
            memory->replaceHistory(services_.archive.applyRetention(seeded, services_.clock.now()));
        }
    }
}

std::vector<corvane::LLMMessage> MenuBarViewModel::makeLLMMessages(const std::vector<MacChatMessage>& messages,
                                                                   const corvane::Clock& clock) {
    std::vector<corvane::LLMMessage> converted;
    for (const MacChatMessage& message : messages) {
        std::string content = corvane::text::trimWhitespaceAndNewlines(message.content);
        if (content.empty()) continue;
        converted.push_back(message.role == MacChatMessage::Role::user
                                ? corvane::LLMMessage::user(std::move(content), clock.now())
                                : corvane::LLMMessage::assistant(std::move(content), clock.now()));
    }
    return converted;
}

void MenuBarViewModel::clearConversation() {
    services_.agent.resetChatSession();
    setMessages({});
    storeShownMessages();
}

// MARK: stopping and confirming

void MenuBarViewModel::stop() {
    if (pendingConfirmation_) pendingConfirmation_->run->cancel();
    services_.agent.cancel();
}

void MenuBarViewModel::answerConfirmation(const std::string& requestId, bool approved) {
    if (!pendingConfirmation_ || pendingConfirmation_->request.id != requestId) return;
    pendingConfirmation_->run->confirmationGate().resolve(requestId, approved);
}

}  // namespace pimo
