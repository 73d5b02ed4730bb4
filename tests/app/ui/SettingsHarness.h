#pragma once

#include <gtest/gtest.h>

#include <QThreadPool>
#include <QWidget>
#include <any>
#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "app/agent/LLMConfigurationStore.h"
#include "app/ui/WorkFolderPicker.h"
#include "app/workspace/CloudSyncManager.h"
#include "platform/DefaultsStore.h"
#include "platform/NotificationCenter.h"
#include "tests/support/platform/InMemorySecretStore.h"
#include "tests/support/workspace/WorkspaceHarness.h"

namespace pimo::testing {

// Whether `widget` is not hidden, shown or not its window.
inline bool shown(const QWidget& widget) { return !widget.isHidden(); }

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

// The vendor store on an in-memory keyring and defaults, with the notifications it posts recorded.
struct VendorSettings {
    VendorSettings() {
        for (const char* name : {"llmConfigDidChange", "pimoHomeFeedShouldRebuild"}) {
            subscriptions.push_back(center.addObserver(name, [this](const platform::Notification& notification) {
                posted.push_back(notification.name);
                postedObjects.push_back(notification.object);
            }));
        }
    }

    // The JSON stored for the vendor's profile, or nothing.
    std::optional<std::string> profileItem(std::string_view vendor) const {
        const auto items = secrets.items();
        const auto found = items.find({"com.quorvel.llm", "profile." + std::string(vendor)});
        if (found == items.end()) return std::nullopt;
        return found->second.secret;
    }

    platform::InMemorySecretStore secrets;
    platform::DefaultsStore defaults;
    platform::NotificationCenter center;
    LLMConfigurationStore store{secrets, defaults, center};
    std::vector<std::string> posted;
    std::vector<std::any> postedObjects;
    std::vector<platform::Subscription> subscriptions;
};

// Everything the settings window reads and edits: the vendor store, and a workspace manager, tree
// engine and index on the test's own main thread, with a fake chooser and a count of the agent
// configurations asked for.
struct SettingsHarness : VendorSettings {
    // An adopted folder gets its scaffold written on the global pool; that must end first.
    ~SettingsHarness() { EXPECT_TRUE(QThreadPool::globalInstance()->waitForDone(10000)); }

    // Runs the test's main thread until `condition` holds.
    bool runUntil(const std::function<bool()>& condition) {
        return workspace.main.runUntil(condition, std::chrono::seconds(10));
    }

    WorkspaceHarness workspace;
    CloudSyncManager cloudManager{defaults, workspace.io, workspace.main, workspace.clock};
    FakeWorkFolderPicker picker;
    int configurations = 0;
};

}  // namespace pimo::testing
