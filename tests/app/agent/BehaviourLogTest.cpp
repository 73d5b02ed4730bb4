/*
 * Tests BehaviourLog's text helpers against a clock standing at half past midnight local time, so
 * counting days by UTC would be off by one. They cover counting back local days, picking recent
 * entry lines, the entry cap, splitting front matter and capping the body behind it.
 */
#include "app/agent/memory/BehaviourLog.h"

#include <gtest/gtest.h>

#include "tests/support/ScopedTimeZone.h"
#include "tests/support/base/ManualClock.h"

using namespace pimo;

namespace {

// 2024-03-01 00:30 in Shanghai, still 29 February in UTC.
const corvane::Date kFirstOfMarch = corvane::Date::fromUnixSeconds(1709224200);

class BehaviourLogTest : public ::testing::Test {
protected:
    pimo::testing::ScopedTimeZone zone_{"Asia/Shanghai"};
    corvane::ManualClock clock_{kFirstOfMarch};
};

TEST_F(BehaviourLogTest, LastDaysCountBackByLocalCalendarDays) {
    // Counted by UTC dates, the list would start at 2024-02-29 and end at 02-27; here the 2024
    // leap day sits in the middle.
    EXPECT_EQ(BehaviourLog::lastDays(3, clock_), (std::vector<std::string>{"2024-03-01", "2024-02-29", "2024-02-28"}));
    EXPECT_EQ(BehaviourLog::lastDays(0, clock_), std::vector<std::string>{});
}

TEST_F(BehaviourLogTest, ExcerptTakesOnlyEntryLinesOfTheRecentDays) {
    const std::string log =
        "---\n"
        "updated: 2024-03-01\n"
        "---\n"
        "# 行为日志 2024-03-01\n"
        "- 2024-03-01 09:00 打开今日计划\n"
        "  - 2024-03-01 缩进的续行\n"
        "-2024-03-01 没有空格\n"
        "* 2024-03-01 另一种列表\n"
        "- 完成了 2024-02-29 的回顾\n"
        "\n"
        "- 2024-02-28 前天的记录\n"
        "- 2024-02-27 三天前\n"
        "- 2024-02-22 上周\n";
    // Only lines starting with "- " that mention a day in the window anywhere are kept, joined
    // without a final newline. The heading, front matter, indented, unspaced and asterisk lines
    // and the 02-27 entry all fall out.
    EXPECT_EQ(BehaviourLog::behaviourLogExcerpt(log, 3, clock_),
              "- 2024-03-01 09:00 打开今日计划\n- 完成了 2024-02-29 的回顾\n- 2024-02-28 前天的记录");
    EXPECT_EQ(BehaviourLog::behaviourLogExcerpt("- 2024-02-22 上周\n- 2024-02-23 上周五", 3, clock_), "");
    EXPECT_EQ(BehaviourLog::behaviourLogExcerpt(log, 0, clock_), "");
}

TEST_F(BehaviourLogTest, ExcerptKeepsTheFirstEightyEntries) {
    std::string log;
    for (int i = 0; i < 200; ++i) log += "- 2024-03-01 第" + std::to_string(i) + "条\n";
    const std::string excerpt = BehaviourLog::behaviourLogExcerpt(log, 1, clock_);
    // Of 200 matching lines the first 80 stay, in order: 79 newlines between 第0条 and 第79条.
    EXPECT_EQ(std::count(excerpt.begin(), excerpt.end(), '\n'), 79);
    EXPECT_TRUE(excerpt.starts_with("- 2024-03-01 第0条\n"));
    EXPECT_TRUE(excerpt.ends_with("\n- 2024-03-01 第79条"));
}

TEST_F(BehaviourLogTest, FrontMatterNeedsExactFenceLines) {
    struct Case {
        const char* text;
        std::optional<std::string> frontMatter;
        std::string body;
    };
    // Fences must be exact LF-ended "---" lines: CR LF, a blank before or after, or no closing
    // fence leaves everything as body, and the newline after the closing fence belongs to neither
    // part.
    const Case cases[] = {
        {"---\ntitle: 计划\n---\n正文\n第二行", "---\ntitle: 计划\n---", "正文\n第二行"},
        {"---\ntitle: x\n---", "---\ntitle: x\n---", ""},
        {"---\ntitle: x\n---\n", "---\ntitle: x\n---", ""},
        {"---\n---\n\nbody", "---\n---", "\nbody"},
        {"---\r\ntitle: x\r\n---\r\nbody", std::nullopt, "---\r\ntitle: x\r\n---\r\nbody"},
        {"---\ntitle: never closed", std::nullopt, "---\ntitle: never closed"},
        {"---", std::nullopt, "---"},
        {" ---\na\n---\nb", std::nullopt, " ---\na\n---\nb"},
        {"---\na\n--- \nb", std::nullopt, "---\na\n--- \nb"},
        {"", std::nullopt, ""},
    };
    for (const auto& c : cases) {
        const auto split = BehaviourLog::splitFrontMatter(c.text);
        EXPECT_EQ(split.frontMatter, c.frontMatter) << c.text;
        EXPECT_EQ(split.body, c.body) << c.text;
    }
}

TEST_F(BehaviourLogTest, CappingCutsOnlyTheBody) {
    const std::string frontMatter = "---\ntitle: 个人画像\n---";
    const std::string fits(10, 'a');
    EXPECT_EQ(BehaviourLog::cappedKeepingFrontMatter(frontMatter + "\n" + fits, 10), frontMatter + "\n" + fits);
    EXPECT_EQ(BehaviourLog::cappedKeepingFrontMatter(frontMatter + "\n" + "一二三四五六七八九十壹", 10),
              frontMatter + "\n一二三四五六七八九十\n\n> …(truncated)");
    EXPECT_EQ(BehaviourLog::cappedKeepingFrontMatter(frontMatter, 0), frontMatter) << "only a front matter";
    // Characters count as grapheme clusters: the family emoji and the flag are one each, so a cap
    // of 2 keeps both and cuts only x.
    EXPECT_EQ(BehaviourLog::cappedKeepingFrontMatter("👩‍👩‍👧‍👦🇨🇳x", 2),
              "👩‍👩‍👧‍👦🇨🇳\n\n> …(truncated)");
    // With CR LF line ends there is no front matter: the whole text counts and is cut.
    EXPECT_EQ(BehaviourLog::cappedKeepingFrontMatter("---\r\na: 1\r\n---\r\nbody", 5), "---\r\na\n\n> …(truncated)");
}

}  // namespace
