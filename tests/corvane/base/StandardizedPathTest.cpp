/*
 * Checks standardizedPath against the shared table of spellings, and the fast test
 * isStandardizedAbsolutePath against standardizedPath. It also covers lookup of a named user's
 * home and home expansion from several threads at once.
 */
#include "corvane/base/StandardizedPath.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "tests/support/ScopedEnvironmentVariable.h"
#include "tests/support/base/StandardizedPathCases.h"

using corvane::standardizedPath;

TEST(StandardizedPathTest, SpellingsOfOnePathMeet) {
    // HOME is pinned so the table's "~" spellings expand to a known directory; the scoped variable
    // restores it afterwards.
    pimo::testing::ScopedEnvironmentVariable home("HOME", "/home/user");
    for (const auto& c : pimo::testing::kStandardizedPathCases)
        EXPECT_EQ(standardizedPath(c.input), c.expected) << c.input;
}

TEST(StandardizedPathTest, AnAbsolutePathIsStandardExactlyWhenStandardizingKeepsIt) {
    for (const auto& c : pimo::testing::kStandardizedPathCases) {
        const std::string_view input = c.input;
        // The root alone is left to the full standardising.
        EXPECT_EQ(isStandardizedAbsolutePath(input), input.size() > 1 && input.front() == '/' && input == c.expected)
            << c.input;
    }
    // Extra paths: some already standard, and ones with a trailing slash, an empty, "." or ".."
    // segment, the bare root and a relative path, each judged by the same rule as the table.
    for (const char* path : {"/a", "/a/b c/d.md", "/.a/..b/c.", "/a/b/", "/a//b", "/a/./b", "/a/../b", "/", "a/b"}) {
        const bool standard = isStandardizedAbsolutePath(path);
        EXPECT_EQ(standard, std::string_view(path) != "/" && path[0] == '/' && standardizedPath(path) == path) << path;
    }
}

TEST(StandardizedPathTest, TheHomeOfANamedUserIsLookedUp) {
    // root exists on every system this runs on.
    EXPECT_EQ(standardizedPath("~root/x/../y"), "/root/y");
}

TEST(StandardizedPathTest, ManyThreadsExpandHomesAtOnce) {
    std::vector<std::thread> threads;
    std::vector<std::string> results(8);
    for (std::size_t i = 0; i < results.size(); ++i) {
        threads.emplace_back([&, i] {
            // Results are only checked to be non-empty, so this catches crashes or failed lookups
            // under concurrency, not wrong paths.
            for (int n = 0; n < 200; ++n) results[i] = standardizedPath(i % 2 ? "~root/a" : "~/a");
        });
    }
    for (auto& t : threads) t.join();
    for (std::size_t i = 0; i < results.size(); ++i) EXPECT_FALSE(results[i].empty()) << i;
}
