#pragma once

#include <QLabel>
#include <QPushButton>
#include <QWidget>

#include "app/ui/settings/FormSection.h"

namespace pimo {

class CloudSyncManager;

// The "iCloud 工作目录" section: the chosen folder (its name and full path, under a green cloud
// with a check) with "更改", or, without one, an orange crossed-out cloud, "尚未选择工作目录" and
// "选择目录"; below it why the last folder could not be adopted, when it could not, and the
// section's explanation. Either button asks for a pick.
class WorkFolderSection final : public QWidget {
    Q_OBJECT
public:
    explicit WorkFolderSection(CloudSyncManager& cloudManager, QWidget* parent = nullptr);

    QWidget& emptyRow() { return *emptyRow_; }
    QWidget& folderRow() { return *folderRow_; }
    QLabel& folderName() { return *folderName_; }
    QLabel& folderPath() { return *folderPath_; }
    QPushButton& chooseButton() { return *chooseButton_; }
    QPushButton& changeButton() { return *changeButton_; }
    QLabel& errorText() { return *errorText_; }

Q_SIGNALS:
    void pickRequested();

private:
    QWidget* makeEmptyRow();
    QWidget* makeFolderRow();
    void showRoot();
    void showError();

    CloudSyncManager& cloudManager_;
    FormSection* section_;
    QPushButton* chooseButton_ = nullptr;
    QPushButton* changeButton_ = nullptr;
    QLabel* folderName_ = nullptr;
    QLabel* folderPath_ = nullptr;
    QWidget* emptyRow_;
    QWidget* folderRow_;
    QLabel* errorText_;
};

}  // namespace pimo
