#pragma once

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QWidget>
#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "app/agent/memory/ChatArchiveService.h"
#include "app/ui/chat/MenuBarViewModel.h"
#include "app/workspace/CloudSyncManager.h"
#include "app/workspace/DocumentCache.h"
#include "app/workspace/FileIndexer.h"
#include "app/workspace/FileSystemEngine.h"
#include "corvane/base/Clock.h"
#include "corvane/base/DetachedTask.h"
#include "platform/QtMainThreadExecutor.h"
#include "tests/support/qt/EventPump.h"
#include "tests/support/session/SessionWorld.h"
#include "tests/support/ui/FakeChatAgent.h"
#include "tests/support/workspace/WorkspaceHarness.h"

namespace pimo::testing {

// The chat panel's view model on a fake agent, with real settings (an in-memory keyring), a real
// workspace manager, tree engine and index, the session over them (with a planner of its own that
// it configures), and the Qt main thread, which the test pumps. Two workspace folders wait to be
// chosen.
class ChatPanelHarness : public ::testing::Test, protected SessionWorld {
protected:
    ChatPanelHarness() {
        std::filesystem::create_directories(workspace);
        std::filesystem::create_directories(otherWorkspace);
    }

    ~ChatPanelHarness() override {
        agent.finishAll();
        EXPECT_TRUE(corvane::waitForDetachedTasks(std::chrono::seconds(5))) << "a run reader outlived the test";
        settleBackgroundWork();
        EXPECT_TRUE(cloudManager.waitUntilIdle(std::chrono::seconds(5)));
        EXPECT_TRUE(archive.waitUntilIdle(std::chrono::seconds(5)));
    }

    void storeAPIKey(LLMVendor vendor = LLMVendor::deepseek) {
        LLMConfigurationStore::Draft draft;
        draft.provider = vendor;
        draft.apiKey = "sk-test-0123456789abcdef";
        ASSERT_TRUE(store.saveDraft(draft));
    }

    // Chooses the folder as the settings window does, and runs the main thread until it is the root.
    void select(const std::filesystem::path& folder) {
        bool done = false;
        cloudManager.selectFolder(folder, [&] { done = true; });
        ASSERT_TRUE(pumpUntil([&] { return done; }));
        ASSERT_EQ(cloudManager.rootURL(), folder);
    }

    // The workspace manager's background work comes back to the main thread, which may start more
    // (a restored root's scaffold): waits for both until neither has any left.
    void settleBackgroundWork() {
        for (int round = 0; round < 3; ++round) {
            EXPECT_TRUE(cloudManager.waitUntilIdle(std::chrono::seconds(5)));
            settle();
        }
    }

    // Runs the main thread until what was posted to it so far has run.
    void settle() {
        bool reached = false;
        main.post([&] { reached = true; });
        pumpUntil([&] { return reached; });
    }

    // The shown conversation as "user:text" and "assistant:text".
    std::vector<std::string> shown() const {
        std::vector<std::string> described;
        for (const MacChatMessage& message : viewModel.messages()) {
            described.push_back((message.role == MacChatMessage::Role::user ? "user:" : "assistant:") +
                                message.content);
        }
        return described;
    }

    // Where the tests' pictures of the panel go, for a person to look at.
    static QString screenshotPath(const QString& name) {
        const QDir folder(QStringLiteral(PIMO_BINARY_DIR "/ui-screenshots"));
        folder.mkpath(QStringLiteral("."));
        return folder.filePath(name + QStringLiteral(".png"));
    }

    std::filesystem::path workspace = dir / "工作区";
    std::filesystem::path otherWorkspace = dir / "另一个工作区";
    FakeChatAgent agent;
    MenuBarViewModel viewModel{{agent, session, archive, main, clock}};
};

}  // namespace pimo::testing
