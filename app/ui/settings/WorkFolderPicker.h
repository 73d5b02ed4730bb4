#pragma once

#include <filesystem>
#include <functional>
#include <optional>

class QWidget;

namespace pimo {

// Asks the user for the workspace folder. `present` returns at once; `completion` runs once, on
// the main thread, with the chosen folder, or with nothing when the user cancels.
class WorkFolderPicker {
public:
    using Completion = std::function<void(std::optional<std::filesystem::path>)>;

    virtual ~WorkFolderPicker() = default;
    virtual void present(QWidget* parent, Completion completion) = 0;
};

}  // namespace pimo
