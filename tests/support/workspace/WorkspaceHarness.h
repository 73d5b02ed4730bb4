#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <vector>

#include "app/workspace/CoordinatedFileIO.h"
#include "app/workspace/DocumentCache.h"
#include "app/workspace/FileIndexer.h"
#include "app/workspace/FileSystemEngine.h"
#include "app/workspace/KnowledgeGraphCoordinator.h"
#include "corvane/base/Clock.h"
#include "tests/support/ScopedTimeZone.h"
#include "tests/support/TemporaryDirectory.h"
#include "tests/support/base/ManualClock.h"
#include "tests/support/platform/FakeCloudStatusProvider.h"
#include "tests/support/platform/ManualMainThreadExecutor.h"
#include "tests/support/workspace/FixtureWorkspace.h"

namespace pimo::testing {

// Records every call of the knowledge graph's entry points.
class RecordingKnowledgeGraph final : public KnowledgeGraphCoordinator {
public:
    struct Indexing {
        Documents documents;
        std::optional<std::filesystem::path> root;
        bool force;
    };

    void scheduleIndexing(Documents documents, std::optional<std::filesystem::path> root, bool force) override {
        std::lock_guard guard(mutex_);
        indexings_.push_back({std::move(documents), std::move(root), force});
    }
    void workspaceRootChanged(std::optional<std::filesystem::path> root) override {
        std::lock_guard guard(mutex_);
        rootChanges_.push_back(std::move(root));
    }

    std::vector<Indexing> indexings() const {
        std::lock_guard guard(mutex_);
        return indexings_;
    }
    std::vector<std::optional<std::filesystem::path>> rootChanges() const {
        std::lock_guard guard(mutex_);
        return rootChanges_;
    }

private:
    mutable std::mutex mutex_;
    std::vector<Indexing> indexings_;
    std::vector<std::optional<std::filesystem::path>> rootChanges_;
};

// A workspace folder with the whole model around it: a fake cloud drive, a fresh document cache, an
// index on a fixed clock that reports to a recording knowledge graph, and a tree engine whose main
// thread is the test's own. The day formatter keeps the zone of its first use, so every workspace
// test runs in the same one.
class WorkspaceHarness {
public:
    ScopedTimeZone zone{"Asia/Shanghai"};
    TemporaryDirectory dir;
    std::filesystem::path root = dir / "Workspace";
    platform::FakeCloudStatusProvider cloud;
    platform::FileCoordinator coordinator;
    CoordinatedFileIO io{cloud, coordinator};
    DocumentCache cache;
    RecordingKnowledgeGraph graph;
    corvane::ManualClock clock{corvane::Date::fromUnixSeconds(kTodayUnixSeconds)};
    FileIndexer indexer{graph, clock};
    platform::ManualMainThreadExecutor main;
    FileSystemEngine engine{indexer, io, cache, main};

    WorkspaceHarness() { std::filesystem::create_directories(root); }

    // Sets the root and runs the test's main thread until that load has been published.
    void load(const std::filesystem::path& folder) {
        const std::uint64_t epoch = engine.folderListingEpoch();
        engine.setRootURL(folder);
        ASSERT_TRUE(main.runUntil([&] { return engine.folderListingEpoch() != epoch; }, std::chrono::seconds(20)))
            << "the load never finished";
    }
    void load() { load(root); }
};

}  // namespace pimo::testing
