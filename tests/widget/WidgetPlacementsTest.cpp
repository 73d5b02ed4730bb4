/*
 * Checks how WidgetPlacements finds and reads the placements file. It covers the path under
 * XDG_CONFIG_HOME, the single medium TodayPlanWidget returned when no file exists, the placements
 * read from valid JSON, and the BadPlacements error for each file it refuses, whose message wraps
 * a reason with the file's path. The table-driven tests rewrite one file in a temporary directory
 * and load it again for every case.
 */
#include "widget/host/WidgetPlacements.h"

#include <gtest/gtest.h>

#include "tests/support/ScopedEnvironmentVariable.h"
#include "tests/support/TemporaryDirectory.h"
#include "widget/host/HostError.h"

using namespace pimo::widget;
using pimo::testing::ScopedEnvironmentVariable;
using pimo::testing::TemporaryDirectory;
using pimo::testing::writeFile;

namespace {

// The placement expected when there is no file: a medium TodayPlanWidget with no position
// (nullopt).
const WidgetPlacement kDefault{"TodayPlanWidget", WidgetFamily::Medium, std::nullopt};

}  // namespace

TEST(WidgetPlacementsTest, TheFileLivesInPimosConfigFolder) {
    ScopedEnvironmentVariable config("XDG_CONFIG_HOME", "/home/u/.cfg");
    EXPECT_EQ(WidgetPlacements::defaultFile(), "/home/u/.cfg/pimo/widgets.json");
}

TEST(WidgetPlacementsTest, WithoutAFileOneMediumTodayPlanWidget) {
    TemporaryDirectory dir;
    // A missing file is not an error: load succeeds and gives the default list.
    const auto placements = WidgetPlacements::load(QString::fromStdString((dir / "none.json").string()));
    ASSERT_TRUE(placements);
    EXPECT_EQ(placements.value(), std::vector<WidgetPlacement>{kDefault});
}

TEST(WidgetPlacementsTest, ReadsEachPlacement) {
    TemporaryDirectory dir;
    const auto file = dir / "widgets.json";
    struct Case {
        const char* contents;
        std::vector<WidgetPlacement> placements;
    };
    // Unknown keys such as "note" and "version" are ignored. The x and y values become a QPoint
    // only when both are given; without them the position stays nullopt.
    const std::vector<Case> cases = {
        {R"({"widgets":[]})", {}},
        {R"({"widgets":[{"kind":"TodayPlanWidget","family":"small"},{"kind":"K","family":"large","x":-20,"y":40}]})",
         {{"TodayPlanWidget", WidgetFamily::Small, std::nullopt}, {"K", WidgetFamily::Large, QPoint(-20, 40)}}},
        {R"({"widgets":[{"kind":"TodayPlanWidget","family":"medium","note":"kept"}],"version":2})", {kDefault}},
    };
    for (const Case& c : cases) {
        writeFile(file, c.contents);
        const auto placements = WidgetPlacements::load(QString::fromStdString(file.string()));
        ASSERT_TRUE(placements) << c.contents;
        EXPECT_EQ(placements.value(), c.placements) << c.contents;
    }
}

TEST(WidgetPlacementsTest, RefusesAFileItCannotUse) {
    TemporaryDirectory dir;
    const auto file = dir / "widgets.json";
    struct Case {
        std::string contents;
        QString reason;
    };
    // For malformed JSON the parser's own message comes through as the reason, while each
    // structural problem has a reason of its own. A lone x, a fraction and 1e12 share one reason.
    // 100,000 nested brackets must be refused as too deep rather than parsed.
    const std::vector<Case> cases = {
        {"{", "unterminated object"},
        {"[]", "缺少小组件列表（widgets）"},
        {R"({"widgets":{}})", "缺少小组件列表（widgets）"},
        {R"({"widgets":[{"family":"small"}]})", "每个小组件都要有种类（kind）"},
        {R"({"widgets":["TodayPlanWidget"]})", "每个小组件都要有种类（kind）"},
        {R"({"widgets":[{"kind":"K","family":"huge"}]})", "未知的尺寸“huge”（可用：small、medium、large）"},
        {R"({"widgets":[{"kind":"K","family":"small","x":10}]})", "位置 x 与 y 要一起给出，且都是整数"},
        {R"({"widgets":[{"kind":"K","family":"small","x":1.5,"y":2}]})", "位置 x 与 y 要一起给出，且都是整数"},
        {R"({"widgets":[{"kind":"K","family":"small","x":1e12,"y":2}]})", "位置 x 与 y 要一起给出，且都是整数"},
        {R"({"widgets":)" + std::string(100'000, '[') + std::string(100'000, ']') + "}", "too deeply nested document"},
    };
    for (const Case& c : cases) {
        writeFile(file, c.contents);
        const auto placements = WidgetPlacements::load(QString::fromStdString(file.string()));
        ASSERT_FALSE(placements) << c.contents.substr(0, 60);
        EXPECT_TRUE(isHostError(placements.error(), HostErrorCode::BadPlacements));
        // Every refusal wraps its reason in one sentence that names the file, so each case checks
        // its reason inside that frame.
        EXPECT_EQ(placements.error().localizedDescription, QStringLiteral("小组件布置文件 %1 有误：%2")
                                                               .arg(QString::fromStdString(file.string()), c.reason)
                                                               .toStdString());
    }
}
