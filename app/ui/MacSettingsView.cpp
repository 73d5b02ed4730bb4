/*
 * Builds the settings window: a title bar with a close button and a centred title, above a
 * scrolling form with the AI configuration card and the work-folder section. Saving the card
 * passes a draft from the LLM view model to the settings store and shows any store error. Picking
 * a folder hands it to the cloud manager. Once the switch lands, the file engine and indexer point
 * at the folder and the stored-settings configuration runs again, as it also does when the window
 * is opened.
 */
#include "app/ui/MacSettingsView.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QScrollArea>
#include <QVBoxLayout>

#include "app/agent/LLMConfigurationStore.h"
#include "app/ui/FormSection.h"
#include "app/ui/TextStyle.h"
#include "app/workspace/CloudSyncManager.h"
#include "app/workspace/FileIndexer.h"
#include "app/workspace/FileSystemEngine.h"

namespace pimo {

namespace {

const QString kWindowTitle = QStringLiteral("Tandel Mac端 设置");

}  // namespace

MacSettingsView::MacSettingsView(Services services, QWidget* parent)
    : QWidget(parent, Qt::Window), services_(std::move(services)), llmVM_(services_.llmSettings) {
    setObjectName(QStringLiteral("settings"));
    setWindowTitle(kWindowTitle);
    setMinimumSize(460, 520);
    resize(460, 580);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(makeTitleBar());
    layout->addWidget(makeForm(), 1);

    // These connections come after makeTitleBar and makeForm because those calls create
    // closeButton_, llmCard_ and workFolderSection_.
    connect(closeButton_, &QPushButton::clicked, this, &QWidget::close);
    connect(llmCard_, &LLMSetupCardView::saveRequested, this, &MacSettingsView::saveLLMConfiguration);
    connect(workFolderSection_, &WorkFolderSection::pickRequested, this, &MacSettingsView::pickWorkFolder);
}

QWidget* MacSettingsView::makeTitleBar() {
    auto* bar = new QWidget(this);
    bar->setObjectName(QStringLiteral("titleBar"));
    closeButton_ = new QPushButton(QStringLiteral("关闭"), bar);
    closeButton_->setObjectName(QStringLiteral("closeButton"));
    auto* title = new QLabel(kWindowTitle, bar);
    title->setObjectName(QStringLiteral("navigationTitle"));
    applyTextStyle(*title, TextStyle::Headline);
    auto* layout = new QHBoxLayout(bar);
    layout->setContentsMargins(12, 8, 12, 8);
    layout->addWidget(closeButton_);
    layout->addStretch(1);
    layout->addWidget(title);
    layout->addStretch(1);
    // Balances the close button, so the title sits in the middle.
    layout->addSpacing(closeButton_->sizeHint().width());
    return bar;
}

QWidget* MacSettingsView::makeForm() {
    // The form has no parent until the scroll area adopts it through setWidget below.
    auto* form = new QWidget;
    form->setObjectName(QStringLiteral("form"));
    auto* aiSection = new FormSection(QStringLiteral("AI 配置"), {}, form);
    aiSection->setObjectName(QStringLiteral("aiSection"));
    llmCard_ = new LLMSetupCardView(llmVM_);
    aiSection->addRow(llmCard_);
    workFolderSection_ = new WorkFolderSection(services_.cloudManager, form);
    workFolderSection_->setObjectName(QStringLiteral("workFolderSection"));

    auto* layout = new QVBoxLayout(form);
    layout->setContentsMargins(16, 12, 16, 16);
    layout->setSpacing(18);
    layout->addWidget(aiSection);
    layout->addWidget(workFolderSection_);
    layout->addStretch(1);

    auto* scroll = new QScrollArea(this);
    scroll->setObjectName(QStringLiteral("formScroll"));
    // A resizable widget makes the form follow the viewport's width. With the horizontal bar
    // turned off, only vertical scrolling remains.
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidget(form);
    return scroll;
}

void MacSettingsView::present() {
    show();
    raise();
    activateWindow();
}

void MacSettingsView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Spontaneous show events come from the window system, such as restoring a minimised window.
    // Only shows that the application asks for rerun the configuration.
    if (!event->spontaneous() && services_.configureFromStoredSettings) services_.configureFromStoredSettings();
}

void MacSettingsView::saveLLMConfiguration() {
    // Nothing happens when the view model cannot save. On a store failure the error is shown and
    // no reload happens, so the user's edits stay in the card.
    if (!llmVM_.canSave()) return;
    const auto saved = services_.llmSettings.saveAndApply(llmVM_.makeDraft());
    if (!saved) {
        llmVM_.setStoreError(saved.error().localizedDescription);
        return;
    }
    llmVM_.setStoreError(std::nullopt);
    llmVM_.reload();
}

void MacSettingsView::pickWorkFolder() {
    // The callbacks capture services_ by value rather than this, so they use no members of the
    // window. A cancelled picker passes nullopt and nothing follows.
    services_.folderPicker.present(this, [services = services_](std::optional<std::filesystem::path> folder) {
        if (!folder) return;
        services.cloudManager.selectFolder(*folder, [services, folder] {
            // If another folder was selected before this one completed, rootURL no longer matches,
            // and this late completion changes nothing.
            if (services.cloudManager.rootURL() != folder) return;
            services.fileEngine.setRootURL(*folder);
            services.fileIndexer.rebuild(services.fileEngine, *folder);
            if (services.configureFromStoredSettings) services.configureFromStoredSettings();
        });
    });
}

}  // namespace pimo
