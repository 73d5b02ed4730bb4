#pragma once

#include <filesystem>

#include "app/ui/settings/WorkFolderPicker.h"

namespace pimo {

// The folder in which the chooser opens: the user's home folder (Linux has no cloud container to
// suggest).
std::filesystem::path defaultWorkFolderDirectory();

// The work-folder chooser of the desktop: a folder dialog of Qt's own (the same on every desktop),
// window-modal to its parent and opened without blocking, whose "选择" button may also create a
// folder.
class FileDialogWorkFolderPicker final : public WorkFolderPicker {
public:
    void present(QWidget* parent, Completion completion) override;
};

}  // namespace pimo
