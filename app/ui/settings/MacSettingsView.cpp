/*
 * Builds the single settings window: a title bar over a scrolling form of the AI card, the work
 * folder, the timed tasks and, when a handoff scheduler exists, the handoff section. Each
 * section's request signals are routed to handlers here, which write to the services: the AI
 * card's draft goes to the configuration store, a picked folder goes to the session, and task
 * edits go to the scheduler. Esc and Enter are handled at window level.
 */
#include "app/ui/settings/MacSettingsView.h"

#include <QAbstractButton>
#include <QScrollArea>
#include <QVBoxLayout>
#include <algorithm>
#include <string>
#include <vector>

#include "app/agent/LLMConfigurationStore.h"
#include "app/automation/schedule/SchedulerService.h"
#include "app/session/WorkspaceSession.h"
#include "app/ui/settings/FormSection.h"
#include "app/ui/settings/TitleBar.h"
#include "corvane/base/Uuid.h"

namespace pimo {

namespace {

const QString kWindowTitle = QStringLiteral("Tandel Mac端 设置");

}  // namespace

// services_ is declared before llmVM_, so it is already initialized when llmVM_ is built from its
// store reference.
MacSettingsView::MacSettingsView(Services services, QWidget* parent)
    : QWidget(parent, Qt::Window), services_(std::move(services)), llmVM_(services_.llmSettings) {
    setObjectName(QStringLiteral("settings"));
    setWindowTitle(kWindowTitle);
    setMinimumSize(460, 520);
    resize(460, 580);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    // makeTitleBar and makeForm set the widget pointers that the connections below use, so they
    // must run first.
    layout->addWidget(makeTitleBar());
    layout->addWidget(makeForm(), 1);

    connect(closeButton_, &QPushButton::clicked, this, &QWidget::close);
    connect(llmCard_, &LLMSetupCardView::saveRequested, this, &MacSettingsView::saveLLMConfiguration);
    connect(workFolderSection_, &WorkFolderSection::pickRequested, this, &MacSettingsView::pickWorkFolder);
    connect(taskSection_, &ScheduledTaskSection::addRequested, this, &MacSettingsView::addTask);
    connect(taskSection_, &ScheduledTaskSection::editRequested, this, &MacSettingsView::editTask);
    connect(taskSection_, &ScheduledTaskSection::deleteRequested, this, &MacSettingsView::deleteTasks);
}

QWidget* MacSettingsView::makeTitleBar() {
    auto* bar = new TitleBar(QStringLiteral("关闭"), kWindowTitle, {}, this);
    // The title bar's leading button serves as the close button.
    closeButton_ = &bar->leadingButton();
    closeButton_->setObjectName(QStringLiteral("closeButton"));
    return bar;
}

QWidget* MacSettingsView::makeForm() {
    // The form has no parent yet; setWidget at the end makes the scroll area its owner.
    auto* form = new QWidget;
    form->setObjectName(QStringLiteral("form"));
    auto* aiSection = new FormSection(QStringLiteral("AI 配置"), {}, form);
    aiSection->setObjectName(QStringLiteral("aiSection"));
    llmCard_ = new LLMSetupCardView(llmVM_);
    aiSection->addRow(llmCard_);
    workFolderSection_ = new WorkFolderSection(services_.cloudManager, form);
    workFolderSection_->setObjectName(QStringLiteral("workFolderSection"));
    taskSection_ = new ScheduledTaskSection(services_.scheduler, form);
    taskSection_->setObjectName(QStringLiteral("taskSection"));

    auto* layout = new QVBoxLayout(form);
    layout->setContentsMargins(16, 12, 16, 16);
    layout->setSpacing(18);
    layout->addWidget(aiSection);
    layout->addWidget(workFolderSection_);
    layout->addWidget(taskSection_);
    // Without a handoff scheduler no section is made, and handoffSection_ stays null.
    if (services_.handoffScheduler) {
        handoffSection_ = new HandoffSection(*services_.handoffScheduler, form);
        handoffSection_->setObjectName(QStringLiteral("handoffSection"));
        layout->addWidget(handoffSection_);
    }
    layout->addStretch(1);

    auto* scroll = new QScrollArea(this);
    scroll->setObjectName(QStringLiteral("formScroll"));
    // The form follows the viewport's width, so with the horizontal bar off it scrolls only
    // vertically.
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setFocusPolicy(Qt::NoFocus);  // Tab goes from control to control, and the form scrolls to each
    scroll->setWidget(form);
    return scroll;
}

void MacSettingsView::present() {
    // For a window that is already open, raise brings it to the front and activateWindow gives it
    // keyboard focus.
    show();
    raise();
    activateWindow();
}

void MacSettingsView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Qt's styles draw the ring only once a key has moved the keyboard: without this the control
    // the window opens with would take keys with no sign of it.
    setAttribute(Qt::WA_KeyboardFocusChange);
    // Spontaneous show events come from the window system, for example on restoring a minimized
    // window; only shows made by the program tell the session.
    if (!event->spontaneous()) services_.session.settingsShown();
}

void MacSettingsView::keyPressEvent(QKeyEvent* event) {
    // Esc closes the window only when no modifier is held.
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        close();
        return;
    }
    // Outside a dialog Qt's plain buttons take only Space; Enter reaches the window unhandled and
    // presses the focused button here (once, however long it is held).
    const bool isEnter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
    auto* button = qobject_cast<QAbstractButton*>(focusWidget());
    // The keypad modifier is masked so that the keypad Enter counts too. Focus on something that
    // is not a button, or on a disabled button, falls through to the base handler.
    if (isEnter && (event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier && button && button->isEnabled()) {
        if (!event->isAutoRepeat()) button->click();
        return;
    }
    QWidget::keyPressEvent(event);
}

void MacSettingsView::saveLLMConfiguration() {
    // Returns without storing whenever canSave is false, whoever calls this.
    if (!llmVM_.canSave()) return;
    const auto saved = services_.llmSettings.saveAndApply(llmVM_.makeDraft());
    if (!saved) {
        llmVM_.setStoreError(saved.error().localizedDescription);
        return;
    }
    llmVM_.setStoreError(std::nullopt);
    // After a successful save the card reloads from the store, so it shows what was stored, for
    // example the trimmed key.
    llmVM_.reload();
}

void MacSettingsView::pickWorkFolder() {
    // The session is captured by pointer; the services outlive the window. A cancel delivers no
    // folder and changes nothing.
    services_.folderPicker.present(this, [session = &services_.session](std::optional<std::filesystem::path> folder) {
        if (folder) session->chooseFolder(*folder);
    });
}

void MacSettingsView::addTask() {
    // The task gets a fresh id; it joins the list only through saveEditedTask, when no task with
    // that id is found.
    editTask({corvane::makeUuidString(), "", "", TaskSchedule::Daily{9, 0}, true, std::nullopt, std::nullopt, false});
}

void MacSettingsView::editTask(const ScheduledTask& task) {
    // Only one editor is open at a time. editor_ is a QPointer, so it reads null once the editor
    // it points to has been deleted.
    if (editor_) editor_->close();
    editor_ = new ScheduleTaskEditSheet(
        task, [this](const ScheduledTask& edited) { saveEditedTask(edited); }, this);
    editor_->open();
}

void MacSettingsView::deleteTasks(const std::set<std::size_t>& positions) {
    // Positions are first turned into ids against the list as shown. Out-of-range positions are
    // skipped and duplicates merge in the set. Example: positions {0, 2} of [A, B, C] keep [B].
    const auto& shown = services_.scheduler.tasks();
    std::set<std::string> ids;
    for (std::size_t position : positions) {
        if (position < shown.size()) ids.insert(shown[position].id);
    }
    std::vector<ScheduledTask> kept;
    for (const ScheduledTask& task : shown) {
        if (!ids.contains(task.id)) kept.push_back(task);
    }
    services_.scheduler.setTasks(std::move(kept));
    services_.scheduler.saveTasks();
}

void MacSettingsView::saveEditedTask(const ScheduledTask& edited) {
    SchedulerService& scheduler = services_.scheduler;
    const auto& tasks = scheduler.tasks();
    // The lookup is by id, so a new task from addTask is appended and stored, while a known task
    // goes through updateTask.
    const auto current =
        std::find_if(tasks.begin(), tasks.end(), [&](const ScheduledTask& task) { return task.id == edited.id; });
    if (current == tasks.end()) {
        std::vector<ScheduledTask> appended = tasks;
        appended.push_back(edited);
        scheduler.setTasks(std::move(appended));
        scheduler.saveTasks();
        return;
    }
    // Starts from the scheduler's current copy, so fields other than these three keep what the
    // scheduler holds.
    ScheduledTask updated = *current;
    updated.name = edited.name;
    updated.prompt = edited.prompt;
    updated.schedule = edited.schedule;
    scheduler.updateTask(updated);
}

}  // namespace pimo
