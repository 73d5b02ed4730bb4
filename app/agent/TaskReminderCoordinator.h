#pragma once

#include <filesystem>
#include <optional>
#include <thread>

namespace pimo {

// The state a debounced synchronisation of task reminders would keep. Nothing creates or reads it
// yet: the application has no reminder synchronisation.
struct TaskReminderCoordinator {
    std::optional<std::jthread> debounceTask;  // the debounced pass waiting to run
    bool syncInFlight = false;
    bool needsFullScan = false;
    std::optional<std::filesystem::path> incrementalDocumentURL;
};

}  // namespace pimo
