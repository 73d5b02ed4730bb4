#include "platform/Path.h"

#include <gtest/gtest.h>

#include <cstdlib>

using pimo::platform::standardizedPath;

TEST(StandardizedPathTest, ReducesPathsLexically) {
    ::setenv("HOME", "/home/user", 1);
    struct Case {
        const char* input;
        const char* expected;
    };
    const Case cases[] = {
        {"", ""},
        {"/", "/"},
        {"//", "/"},
        {"/a/b/", "/a/b"},
        {"/a//b///c", "/a/b/c"},
        {"/a/./b/.", "/a/b"},
        {"/a/b/../c", "/a/c"},
        {"/a/b/../../..", "/"},
        {"/..", "/"},
        {"/../a", "/a"},
        {"a/b/..", "a"},
        {"a/../../b", "../b"},
        {"../a/./", "../a"},
        {"./a", "a"},
        {".", "."},
        {"a/..", "."},
        {"~", "/home/user"},
        {"~/notes/../plan.md", "/home/user/plan.md"},
        {"~other/x", "~other/x"},
        {"/w/~/x", "/w/~/x"},
        {"/w/.planner/..x", "/w/.planner/..x"},
        {"/w/计划/./今天.md", "/w/计划/今天.md"},
    };
    for (const auto& c : cases) EXPECT_EQ(standardizedPath(c.input).string(), c.expected) << c.input;
}
