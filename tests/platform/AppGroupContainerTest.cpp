#include "platform/AppGroupContainer.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "tests/support/ScopedEnvironmentVariable.h"

using namespace pimo::platform;
using pimo::testing::ScopedEnvironmentVariable;

TEST(AppGroupContainerTest, LivesInTheUsersDataFolder) {
    struct Case {
        std::optional<std::string> dataHome;
        std::optional<std::string> home;
        std::optional<std::string> container;
    };
    const Case cases[] = {
        {"/data", "/home/u", "/data/group.example"},
        {std::nullopt, "/home/u", "/home/u/.local/share/group.example"},
        {"relative/data", "/home/u", "/home/u/.local/share/group.example"},  // XDG paths must be absolute
        {"", "/home/u", "/home/u/.local/share/group.example"},
        {std::nullopt, std::nullopt, std::nullopt},
        {std::nullopt, "", std::nullopt},
    };
    for (const auto& c : cases) {
        ScopedEnvironmentVariable data("XDG_DATA_HOME", c.dataHome);
        ScopedEnvironmentVariable home("HOME", c.home);
        const auto container = appGroupContainerURL("group.example");
        EXPECT_EQ(container ? std::optional<std::string>(container->string()) : std::nullopt, c.container)
            << c.dataHome.value_or("(unset)") << " " << c.home.value_or("(unset)");
    }
}
