#pragma once

#include <QLabel>
#include <QWidget>

#include "app/ui/settings/FormRow.h"

namespace pimo {

class HandoffFolderScheduler;

// The "协同 Handoff" section: how many Markdown files the handoff scan found, how many of them run
// now (only while any do) and the scan's last summary (when there is one). It follows the
// scheduler's published values and shows neither the paths nor the run records.
class HandoffSection final : public QWidget {
    Q_OBJECT
public:
    explicit HandoffSection(HandoffFolderScheduler& handoffScheduler, QWidget* parent = nullptr);

    QLabel& fileCount() { return *fileCount_; }
    FormRow& runningRow() { return *runningRow_; }
    QLabel& runningCount() { return *runningCount_; }
    QLabel& scanSummary() { return *scanSummary_; }

private:
    void showStatus();

    HandoffFolderScheduler& handoffScheduler_;
    QLabel* fileCount_;
    QLabel* runningCount_;
    FormRow* runningRow_;
    QLabel* scanSummary_;
};

}  // namespace pimo
