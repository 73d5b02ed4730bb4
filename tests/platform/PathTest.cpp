#include "platform/Path.h"

#include <gtest/gtest.h>

#include "tests/support/ScopedEnvironmentVariable.h"
#include "tests/support/base/StandardizedPathCases.h"

TEST(StandardizedPathTest, ThePlatformKeepsTheLibrarysRule) {
    pimo::testing::ScopedEnvironmentVariable home("HOME", "/home/user");
    for (const auto& c : pimo::testing::kStandardizedPathCases)
        EXPECT_EQ(pimo::platform::standardizedPath(c.input).string(), c.expected) << c.input;
}
