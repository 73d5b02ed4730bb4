#pragma once

#include <QKeyEvent>
#include <QPointer>
#include <QPushButton>
#include <QShowEvent>
#include <QWidget>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <set>

#include "app/automation/schedule/ScheduledTask.h"
#include "app/ui/settings/HandoffSection.h"
#include "app/ui/settings/LLMSetupCardView.h"
#include "app/ui/settings/LLMSetupCardViewModel.h"
#include "app/ui/settings/ScheduleTaskEditSheet.h"
#include "app/ui/settings/ScheduledTaskSection.h"
#include "app/ui/settings/WorkFolderPicker.h"
#include "app/ui/settings/WorkFolderSection.h"

namespace pimo {

class CloudSyncManager;
class HandoffFolderScheduler;
class LLMConfigurationStore;
class SchedulerService;
class WorkspaceSession;

// The settings window "Tandel Mac端 设置": one scrolling form with the AI configuration, the work
// folder, the timed tasks and the handoff status (when the application runs handoff files), in
// this order. There is one window; present()
// shows it, or brings it to the front when it is open already, and each time it is shown it tells
// the session, which configures from the stored settings again.
//
// A picked folder goes to the session, which has the workspace manager adopt it and then adopts it
// itself. A folder that cannot be adopted stops there: the manager clears its root and says why,
// and the section shows that message.
//
// Timed tasks are added and edited in the schedule editor and stored through the scheduler. Saving
// an edit takes only the name, the prompt and the schedule into the task as the scheduler holds it
// then: the last-run fields the scheduler wrote while the editor was open stay, so a task that ran
// meanwhile is not due again.
//
// Main thread only.
class MacSettingsView final : public QWidget {
    Q_OBJECT
public:
    // The services the window reads and edits; all of them outlive it.
    struct Services {
        WorkspaceSession& session;
        CloudSyncManager& cloudManager;
        LLMConfigurationStore& llmSettings;
        SchedulerService& scheduler;
        // Null while the application runs no handoff files: the handoff section is left out.
        HandoffFolderScheduler* handoffScheduler;
        WorkFolderPicker& folderPicker;
    };

    explicit MacSettingsView(Services services, QWidget* parent = nullptr);

    // Shows the window and raises it above the others.
    void present();

    // The save button's action: stores the card's draft and announces it, then shows what was
    // stored. A keyring failure is shown on the card, which keeps what was typed.
    void saveLLMConfiguration();
    // Asks for a folder and adopts it (see the class comment); a cancel changes nothing.
    void pickWorkFolder();

    // Opens the editor on a new task (daily at 09:00, switched on), which joins the list only when
    // the editor saves it.
    void addTask();
    // Opens the editor on a copy of `task`.
    void editTask(const ScheduledTask& task);
    // Removes the tasks at these positions of the list and stores it.
    void deleteTasks(const std::set<std::size_t>& positions);
    // The editor's save: updates the task with the same id (name, prompt and schedule only), or
    // appends a new one, and stores the list.
    void saveEditedTask(const ScheduledTask& edited);
    // The open schedule editor, or null.
    ScheduleTaskEditSheet* editor() { return editor_; }

    LLMSetupCardViewModel& llmVM() { return llmVM_; }
    LLMSetupCardView& llmCard() { return *llmCard_; }
    WorkFolderSection& workFolderSection() { return *workFolderSection_; }
    ScheduledTaskSection& taskSection() { return *taskSection_; }
    // Null without a handoff scheduler.
    HandoffSection* handoffSection() { return handoffSection_; }
    QPushButton& closeButton() { return *closeButton_; }

protected:
    void showEvent(QShowEvent* event) override;
    // Esc closes the window, as it closes the chat panel; Enter presses the focused button.
    void keyPressEvent(QKeyEvent* event) override;

private:
    QWidget* makeTitleBar();
    QWidget* makeForm();

    Services services_;
    LLMSetupCardViewModel llmVM_;
    QPushButton* closeButton_ = nullptr;
    LLMSetupCardView* llmCard_ = nullptr;
    WorkFolderSection* workFolderSection_ = nullptr;
    ScheduledTaskSection* taskSection_ = nullptr;
    HandoffSection* handoffSection_ = nullptr;
    QPointer<ScheduleTaskEditSheet> editor_;
};

}  // namespace pimo
