#include "app/workspace/PlannerDocument.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <thread>
#include <unordered_set>

#include "platform/DateFormatter.h"
#include "tests/support/ScopedTimeZone.h"

using namespace pimo;

TEST(PlannerDocumentTest, BuildsEveryFieldFromTheFrontMatter) {
    // The shared day formatter keeps the zone of its first use, so every test here uses this one.
    pimo::testing::ScopedTimeZone zone("Asia/Shanghai");
    const auto document = PlannerDocument::make("/w/projects/launch.plan.md",
                                                "---\n"
                                                "title: 发布计划\n"
                                                "type: project-plan\n"
                                                "status: paused\n"
                                                "priority: high\n"
                                                "tags: [work, \"q3\"]\n"
                                                "created: 2025-03-01\n"
                                                "modified: 2025-03-02T10:00:00Z\n"
                                                "due: 2025-03-03T00:00:00.5+08:00\n"
                                                "handoff_status: \tclient_accepted\n"
                                                "---\n"
                                                "# 正文\n",
                                                WorkspaceDownloadStatus::synced);
    EXPECT_EQ(document.id, "/w/projects/launch.plan.md");
    EXPECT_EQ(document.title, "发布计划");
    EXPECT_EQ(document.type, DocumentType::projectPlan);
    EXPECT_EQ(document.status, DocumentStatus::paused);
    EXPECT_EQ(document.priority, Priority::high);
    EXPECT_EQ(document.tags, (std::vector<std::string>{"work", "q3"}));
    ASSERT_TRUE(document.created && document.modified && document.dueDate);
    EXPECT_EQ(document.created->unixSeconds(), 1740758400.0);  // local midnight
    EXPECT_EQ(document.modified->unixSeconds(), 1740909600.0);
    EXPECT_EQ(document.dueDate->unixSeconds(), 1740931200.5);
    EXPECT_EQ(document.handoffStatus, HandoffTaskStatus::client_accepted);
    EXPECT_EQ(document.body, "# 正文\n");
    EXPECT_EQ(document.iCloudDownloadStatus, WorkspaceDownloadStatus::synced);
}

TEST(PlannerDocumentTest, DefaultsWithoutFrontMatterAndTitleFromTheLastExtensionOnly) {
    const auto document = PlannerDocument::make("/w/a.b.md", "plain text", WorkspaceDownloadStatus::notDownloaded);
    EXPECT_EQ(document.title, "a.b");
    EXPECT_EQ(document.type, DocumentType::unknown);
    EXPECT_EQ(document.status, DocumentStatus::active);
    EXPECT_FALSE(document.priority);
    EXPECT_TRUE(document.tags.empty());
    EXPECT_FALSE(document.created || document.modified || document.dueDate || document.handoffStatus);
    EXPECT_EQ(document.body, "plain text");
    EXPECT_EQ(PlannerDocument::make("/w/README", "", WorkspaceDownloadStatus::local).title, "README");
}

TEST(PlannerDocumentTest, IdentityIsTheFileAlone) {
    const auto older = PlannerDocument::make("/w/a.md", "---\ntitle: Old\n---\n", WorkspaceDownloadStatus::local);
    const auto newer = PlannerDocument::make("/w/a.md", "---\ntitle: New\n---\nmore", WorkspaceDownloadStatus::synced);
    const auto other = PlannerDocument::make("/w/b.md", "---\ntitle: Old\n---\n", WorkspaceDownloadStatus::local);
    EXPECT_EQ(older, newer);
    EXPECT_NE(older, other);
    std::unordered_set<PlannerDocument> set{older, newer, other};
    EXPECT_EQ(set.size(), 2u);
}

TEST(PlannerDocumentTest, RawValuesAreExactAndPrioritiesSortHighFirst) {
    struct Case {
        const char* raw;
        std::optional<DocumentType> type;
    };
    const Case types[] = {{"plan", DocumentType::plan},
                          {"note", DocumentType::note},
                          {"task-list", DocumentType::taskList},
                          {"daily", DocumentType::daily},
                          {"review", DocumentType::review},
                          {"reference", DocumentType::reference},
                          {"project-plan", DocumentType::projectPlan},
                          {"handoff", DocumentType::handoff},
                          {"unknown", DocumentType::unknown},
                          {"taskList", std::nullopt},
                          {" plan", std::nullopt},
                          {"PLAN", std::nullopt}};
    for (const auto& c : types) {
        EXPECT_EQ(fromRawValue<DocumentType>(c.raw), c.type) << c.raw;
        if (c.type) {
            EXPECT_EQ(rawValue(*c.type), c.raw);
        }
    }
    EXPECT_EQ(rawValue(HandoffTaskStatus::mac_running), "mac_running");
    EXPECT_EQ(fromRawValue<HandoffTaskStatus>("client_rejected"), HandoffTaskStatus::client_rejected);
    EXPECT_EQ(fromRawValue<DocumentStatus>("archived"), DocumentStatus::archived);
    EXPECT_FALSE(fromRawValue<DocumentStatus>("Active"));

    std::vector<Priority> priorities{Priority::low, Priority::high, Priority::medium};
    std::sort(priorities.begin(), priorities.end());
    EXPECT_EQ(priorities, (std::vector<Priority>{Priority::high, Priority::medium, Priority::low}));
}

TEST(PlannerDocumentTest, DayFormatterIsSharedSafelyBetweenThreads) {
    pimo::testing::ScopedTimeZone zone("Asia/Shanghai");
    const auto& formatter = PlannerDocument::dateOnlyFormatter();
    EXPECT_EQ(&formatter, &PlannerDocument::dateOnlyFormatter());
    std::atomic<int> wrong{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < 200; ++i) {
                const std::string day = "2025-0" + std::to_string(1 + (t + i) % 9) + "-1" + std::to_string(i % 10);
                const auto date = formatter.parse(day);
                if (!date || formatter.format(*date) != day) ++wrong;
            }
        });
    }
    for (auto& thread : threads) thread.join();
    EXPECT_EQ(wrong, 0);
}
