#pragma once

namespace pimo::testing {

struct StandardizedPathCase {
    const char* input;
    const char* expected;
};

// Every spelling that the library (message history, session keys) and the application (workspace roots,
// coordination keys) compare; both go through the one rule.
// HOME is "/home/user" for these.
inline const StandardizedPathCase kStandardizedPathCases[] = {
    {"", ""},
    {"/", "/"},
    {"//", "/"},
    {"/w/a.md", "/w/a.md"},
    {"/a/b/", "/a/b"},
    {"/a//b///c", "/a/b/c"},
    {"//w///a.md//", "/w/a.md"},
    {"/a/./b/.", "/a/b"},
    {"/w/./a.md", "/w/a.md"},
    {"/a/b/../c", "/a/c"},
    {"/w/x/../a.md", "/w/a.md"},
    {"/a/b/../../..", "/"},
    {"/..", "/"},
    {"/../a", "/a"},
    // ".." stays in relative paths, whose parent is unknown.
    {"a/b/..", "a/b/.."},
    {"a/..", "a/.."},
    {"a/../b", "a/../b"},
    {"a/../../b", "a/../../b"},
    {"../b", "../b"},
    {"../a/./", "../a"},
    {"a/./b/", "a/b"},
    {"./a", "a"},
    {".", "."},
    {"~", "/home/user"},
    {"~/notes/../plan.md", "/home/user/plan.md"},
    {"~/notes/./a.md", "/home/user/notes/a.md"},
    {"~no-such-user-here/a", "~no-such-user-here/a"},
    {"a~/b", "a~/b"},
    {"/w/~/x", "/w/~/x"},
    {"/w/.planner/..x", "/w/.planner/..x"},
    {"/w/计划/./今天.md", "/w/计划/今天.md"},
};

}  // namespace pimo::testing
