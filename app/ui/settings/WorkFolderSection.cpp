/*
 * Builds the workspace folder section from two rows, only one of them visible at a time, plus an
 * error label and an explanatory note. The constructor builds both rows up front and connects both
 * of their buttons to pickRequested. It also follows the manager's rootURLChanged and
 * errorMessageChanged, and calls showRoot and showError once at the end so the first view matches
 * the manager. showRoot swaps the rows and fills in the folder's name and path; showError shows
 * the last failure or hides the label.
 */
#include "app/ui/settings/WorkFolderSection.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

#include "app/ui/kit/BorderedButton.h"
#include "app/ui/kit/ProminentButton.h"
#include "app/ui/kit/StyledLabel.h"
#include "app/ui/kit/SymbolIcon.h"
#include "app/workspace/CloudSyncManager.h"
#include "platform/views/LineLimitedLabel.h"
#include "platform/views/TextStyle.h"

namespace pimo {

using platform::applyColorRole;
using platform::applyTextStyle;
using platform::ColorRole;
using platform::TextStyle;

namespace {

// Side in pixels of the square cloud symbols, shared by both rows so that their symbols line up.
constexpr int kCloudSide = 20;

QLabel* makeCloud(const QString& symbol, ColorRole color, QWidget* parent) {
    auto* cloud = new QLabel(parent);
    cloud->setObjectName(QStringLiteral("folderSymbol"));
    SymbolIcon::show(*cloud, symbol, kCloudSide, color);
    return cloud;
}

}  // namespace

// The button and label members are declared before emptyRow_ and folderRow_, so their nullptr
// defaults are set before makeEmptyRow and makeFolderRow assign them; moving those declarations
// below the rows would wipe the pointers.
WorkFolderSection::WorkFolderSection(CloudSyncManager& cloudManager, QWidget* parent)
    : QWidget(parent),
      cloudManager_(cloudManager),
      section_(new FormSection(QStringLiteral("iCloud 工作目录"), {}, this)),
      emptyRow_(section_->addRow(makeEmptyRow())),
      folderRow_(section_->addRow(makeFolderRow())),
      errorText_(styledLabel({}, "folderErrorText", TextStyle::Caption, ColorRole::Red, this)) {
    // A failure message can span several lines, with its description and then its domain and code,
    // so the label wraps and lets the user select and copy the text.
    errorText_->setWordWrap(true);
    errorText_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    section_->addRow(errorText_);
    auto* note = styledLabel(
        QStringLiteral("Tandel Mac端 将在此目录中读写笔记、任务和规划文件。建议使用 iCloud Drive 中的专属文件夹，"
                       "以便在 iPhone/iPad 上的Tandel App 协同访问。"),
        "folderNote", TextStyle::Caption, ColorRole::Secondary, this);
    note->setWordWrap(true);
    section_->addRow(note);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(section_);

    // Both buttons raise the same signal; the visible row decides which of them the user can
    // reach.
    connect(chooseButton_, &QPushButton::clicked, this, &WorkFolderSection::pickRequested);
    connect(changeButton_, &QPushButton::clicked, this, &WorkFolderSection::pickRequested);
    connect(&cloudManager_, &CloudSyncManager::rootURLChanged, this, &WorkFolderSection::showRoot);
    connect(&cloudManager_, &CloudSyncManager::errorMessageChanged, this, &WorkFolderSection::showError);
    showRoot();
    showError();
}

QWidget* WorkFolderSection::makeEmptyRow() {
    auto* row = new QWidget(this);
    row->setObjectName(QStringLiteral("noFolderRow"));
    auto* text =
        styledLabel(QStringLiteral("尚未选择工作目录"), "noFolderText", TextStyle::Body, ColorRole::Secondary, row);
    chooseButton_ = new ProminentButton(QStringLiteral("选择目录"), row);
    chooseButton_->setObjectName(QStringLiteral("chooseFolderButton"));
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(makeCloud(QStringLiteral("xmark.icloud"), ColorRole::Orange, row));
    layout->addWidget(text);
    layout->addStretch(1);
    layout->addWidget(chooseButton_);
    return row;
}

QWidget* WorkFolderSection::makeFolderRow() {
    auto* row = new QWidget(this);
    row->setObjectName(QStringLiteral("folderRow"));
    folderName_ = new QLabel(row);
    folderName_->setObjectName(QStringLiteral("folderName"));
    applyTextStyle(*folderName_, TextStyle::Headline, QFont::DemiBold);
    // Held to two lines, so a long path does not make the row grow without bound.
    folderPath_ = new platform::LineLimitedLabel({}, 2, row);
    folderPath_->setObjectName(QStringLiteral("folderPath"));
    applyTextStyle(*folderPath_, TextStyle::Caption);
    applyColorRole(*folderPath_, ColorRole::Secondary);
    changeButton_ = new BorderedButton(QStringLiteral("更改"), row);
    changeButton_->setObjectName(QStringLiteral("changeFolderButton"));
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    texts->addWidget(folderName_);
    texts->addWidget(folderPath_);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(10);
    layout->addWidget(makeCloud(QStringLiteral("checkmark.icloud.fill"), ColorRole::Green, row));
    // Stretch 1 hands all spare width to the name and path, which pushes the change button to the
    // trailing edge.
    layout->addLayout(texts, 1);
    layout->addWidget(changeButton_);
    return row;
}

// The row that comes in takes the keyboard from the one that goes: left alone, the keyboard would
// pass on to the next control, the first timed task's, and the next Enter or Space would act on
// that task.
void WorkFolderSection::showRoot() {
    const auto& root = cloudManager_.rootURL();
    // With a root set, folderRow_ comes in with changeButton_; with none, emptyRow_ comes in with
    // chooseButton_.
    QWidget* const incoming = root ? folderRow_ : emptyRow_;
    QWidget* const outgoing = root ? emptyRow_ : folderRow_;
    QPushButton* const incomingButton = root ? changeButton_ : chooseButton_;
    // The window's focus widget is asked rather than the application's, so the check holds even
    // while the window is inactive.
    const QWidget* focused = window()->focusWidget();
    const bool outgoingHadKeyboard = focused && outgoing->isAncestorOf(focused);
    // The incoming row is shown before focus moves, because a hidden button cannot take focus; the
    // outgoing row is hidden only afterwards, so hiding it never passes focus on by itself.
    incoming->setVisible(true);
    if (outgoingHadKeyboard) incomingButton->setFocus(Qt::OtherFocusReason);
    outgoing->setVisible(false);
    // Without a root the folder labels keep their last text, but they sit in the now hidden
    // folderRow_.
    if (!root) return;
    // The name is the last path component: /Volumes/Work/Notes shows "Notes" with the full path
    // below it.
    folderName_->setText(QString::fromStdString(root->filename().string()));
    folderPath_->setText(QString::fromStdString(root->string()));
}

void WorkFolderSection::showError() {
    const auto& error = cloudManager_.errorMessage();
    // An empty optional clears the text and hides the label, so the label takes space only while
    // the manager holds a message.
    errorText_->setText(error ? QString::fromStdString(*error) : QString());
    errorText_->setVisible(error.has_value());
}

}  // namespace pimo
