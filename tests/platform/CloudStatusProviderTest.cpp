#include <gtest/gtest.h>

#include <atomic>

#include "platform/LocalCloudStatusProvider.h"
#include "tests/support/TemporaryDirectory.h"
#include "tests/support/platform/FakeCloudStatusProvider.h"

using namespace pimo::platform;
using pimo::testing::readFile;
using pimo::testing::TemporaryDirectory;
using pimo::testing::writeFile;

TEST(CloudStatusProviderTest, LocalProviderSeesOnlyLocalItems) {
    TemporaryDirectory dir;
    writeFile(dir / "a.md", "x");
    LocalCloudStatusProvider provider;
    const auto values = provider.values(dir / "a.md");
    ASSERT_TRUE(values);
    EXPECT_FALSE(values->isUbiquitousItem);
    EXPECT_FALSE(values->downloadingStatus);
    EXPECT_FALSE(provider.values(dir / "missing.md"));
    EXPECT_TRUE(provider.values(dir.path()));
}

TEST(CloudStatusProviderTest, FakeDownloadReplacesThePlaceholderAndTellsObserversOfThatFile) {
    TemporaryDirectory dir;
    FakeCloudStatusProvider provider;
    provider.addNotDownloaded(dir / "plan.md", "# 计划");
    EXPECT_TRUE(std::filesystem::exists(dir / ".plan.md.icloud"));
    EXPECT_FALSE(std::filesystem::exists(dir / "plan.md"));
    const auto placeholder = provider.values(dir / "plan.md");
    ASSERT_TRUE(placeholder);
    EXPECT_EQ(placeholder->downloadingStatus, UbiquitousItemDownloadingStatus::notDownloaded);

    std::atomic<int> planUpdates{0};
    std::atomic<int> otherUpdates{0};
    auto plan = provider.observe(dir.path() / "." / "plan.md", [&] { ++planUpdates; });
    auto other = provider.observe(dir / "other.md", [&] { ++otherUpdates; });

    provider.startDownloading(dir / "plan.md");
    EXPECT_EQ(provider.downloadRequests(), std::vector<std::filesystem::path>{dir / "plan.md"});
    ASSERT_TRUE(provider.completeDownload(dir / "plan.md"));
    EXPECT_FALSE(provider.completeDownload(dir / "plan.md"));
    EXPECT_EQ(readFile(dir / "plan.md"), "# 计划");
    EXPECT_FALSE(std::filesystem::exists(dir / ".plan.md.icloud"));
    const auto downloaded = provider.values(dir / "plan.md");
    ASSERT_TRUE(downloaded);
    EXPECT_EQ(downloaded->downloadingStatus, UbiquitousItemDownloadingStatus::current);
    EXPECT_EQ(planUpdates, 1);
    EXPECT_EQ(otherUpdates, 0);

    plan.cancel();
    provider.setValues(dir / "plan.md", {true, UbiquitousItemDownloadingStatus::downloaded, true});
    EXPECT_EQ(planUpdates, 1);
}
