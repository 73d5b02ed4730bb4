#pragma once

#include <filesystem>
#include <optional>

#include "app/ui/settings/WorkFolderPicker.h"

namespace pimo::testing {

// A folder chooser that answers at once with the folder set here, or with nothing (a cancel).
class FakeWorkFolderPicker final : public WorkFolderPicker {
public:
    void present(QWidget*, Completion completion) override {
        ++presented;
        completion(answer);
    }

    std::optional<std::filesystem::path> answer;
    int presented = 0;
};

}  // namespace pimo::testing
