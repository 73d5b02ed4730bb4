/*
 * Shows the handoff scheduler's published values in a settings section and redraws all of them
 * whenever any of three scheduler signals fires. showStatus rereads the scheduler each time, so
 * the labels keep no state of their own. The running row hides while no file runs, and the scan
 * summary hides while there is none.
 */
#include "app/ui/settings/HandoffSection.h"

#include <QVBoxLayout>

#include "app/automation/handoff/HandoffFolderScheduler.h"
#include "app/ui/kit/StyledLabel.h"
#include "app/ui/settings/FormSection.h"

namespace pimo {

using platform::ColorRole;
using platform::TextStyle;

HandoffSection::HandoffSection(HandoffFolderScheduler& handoffScheduler, QWidget* parent)
    : QWidget(parent),
      handoffScheduler_(handoffScheduler),
      fileCount_(styledLabel({}, "handoffFileCount", TextStyle::Body, ColorRole::Secondary)),
      runningCount_(styledLabel({}, "handoffRunningCount", TextStyle::Body, ColorRole::Blue)),
      runningRow_(new FormRow(QStringLiteral("正在执行"), runningCount_)),
      scanSummary_(styledLabel({}, "handoffScanSummary", TextStyle::Caption, ColorRole::Secondary)) {
    runningRow_->setObjectName(QStringLiteral("handoffRunningRow"));
    scanSummary_->setWordWrap(true);

    auto* section = new FormSection(
        QStringLiteral("协同 Handoff"),
        QStringLiteral("在 `handoff/年/月/日/` 下创建任务 Markdown；`handoff_status` 为 queued（或缺省）时，"
                       "Mac 端约每 60 秒扫描并自动执行。"),
        this);
    // The footer names paths and keys as code.
    section->footer()->setTextFormat(Qt::MarkdownText);
    section->addRow(new FormRow(QStringLiteral("handoff/ 下 Markdown 数"), fileCount_));
    section->addRow(runningRow_);
    section->addRow(scanSummary_);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(section);

    using H = HandoffFolderScheduler;
    // The braced list compiles only because the three signals share one member-pointer type; each
    // is connected to the same full redraw.
    for (auto changed :
         {&H::discoveredHandoffFileCountChanged, &H::runningFilePathsChanged, &H::lastScanSummaryChanged}) {
        connect(&handoffScheduler_, changed, this, &HandoffSection::showStatus);
    }
    showStatus();
}

void HandoffSection::showStatus() {
    fileCount_->setText(QString::number(handoffScheduler_.discoveredHandoffFileCount()));
    const std::size_t running = handoffScheduler_.runningFilePaths().size();
    runningCount_->setText(QString::number(running) + QStringLiteral(" 个文件"));
    // Hidden at zero, so the row appears only while at least one file runs.
    runningRow_->setVisible(running > 0);
    const auto& summary = handoffScheduler_.lastScanSummary();
    // An absent summary gives an empty text and a hidden label, so an earlier summary does not
    // stay on screen.
    scanSummary_->setText(summary ? QString::fromStdString(*summary) : QString());
    scanSummary_->setVisible(summary.has_value());
}

}  // namespace pimo
