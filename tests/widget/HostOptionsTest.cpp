/*
 * HostOptions::parse turns a list of command-line arguments into one of three modes: host, one-off
 * render or help. The first test feeds accepted lists and reads the resulting fields. The second
 * runs a table of refused lists, each of which must fail with a BadArguments host error whose
 * localized text matches exactly. An empty list is accepted and means host mode with every switch
 * off.
 */
#include "widget/host/HostOptions.h"

#include <gtest/gtest.h>

#include "widget/host/HostError.h"

using namespace pimo::widget;

TEST(HostOptionsTest, ReadsBothModes) {
    // --plugins and --config each take the next argument as their value; --verbose and --wait are
    // bare switches.
    const auto host = HostOptions::parse({"--plugins", "/opt/p", "--config", "/tmp/w.json", "--verbose", "--wait"});
    ASSERT_TRUE(host);
    EXPECT_EQ(host.value().mode, HostOptions::Mode::Host);
    EXPECT_EQ(host.value().pluginFolder, "/opt/p");
    EXPECT_EQ(host.value().placementsFile, "/tmp/w.json");
    EXPECT_TRUE(host.value().verbose);
    EXPECT_TRUE(host.value().waitForOtherHost);

    // The family name is matched as lower-case text, so "large" maps to WidgetFamily::Large.
    const auto render = HostOptions::parse({"--render-once", "--family", "large", "--out", "a.png", "--kind", "K"});
    ASSERT_TRUE(render);
    EXPECT_EQ(render.value().mode, HostOptions::Mode::RenderOnce);
    EXPECT_EQ(render.value().family, WidgetFamily::Large);
    EXPECT_EQ(render.value().outputFile, "a.png");
    EXPECT_EQ(render.value().kind, "K");

    const auto plain = HostOptions::parse({});
    ASSERT_TRUE(plain);
    EXPECT_EQ(plain.value().mode, HostOptions::Mode::Host);
    EXPECT_FALSE(plain.value().verbose);
    EXPECT_FALSE(plain.value().waitForOtherHost);
    // value() is read without a check, so this line relies on --help alone parsing successfully.
    EXPECT_EQ(HostOptions::parse({"--help"}).value().mode, HostOptions::Mode::Help);
}

TEST(HostOptionsTest, RefusesWhatItCannotDo) {
    struct Case {
        QStringList arguments;
        const char* message;
    };
    // An empty value after a flag counts as missing. The render-only flags are refused without
    // --render-once, and --config is refused with it.
    const std::vector<Case> cases = {
        {{"--frobnicate"}, "未知的参数“--frobnicate”"},
        {{"--plugins"}, "--plugins 后面缺少取值"},
        {{"--out", ""}, "--out 后面缺少取值"},
        {{"--render-once", "--family", "huge", "--out", "a.png"}, "未知的尺寸“huge”（可用：small、medium、large）"},
        {{"--render-once", "--family", "small"}, "--render-once 需要 --family 与 --out"},
        {{"--render-once", "--out", "a.png"}, "--render-once 需要 --family 与 --out"},
        {{"--family", "small"}, "--family、--out 与 --kind 只能与 --render-once 一起使用"},
        {{"--render-once", "--family", "small", "--out", "a.png", "--config", "w.json"},
         "--render-once 不读取布置文件（--config）"},
    };
    for (const Case& c : cases) {
        const auto options = HostOptions::parse(c.arguments);
        ASSERT_FALSE(options) << c.arguments.join(' ').toStdString();
        EXPECT_TRUE(isHostError(options.error(), HostErrorCode::BadArguments));
        // The message is compared character for character, so any change to the parser's wording
        // must be made here too.
        EXPECT_EQ(options.error().localizedDescription, c.message);
    }
}
