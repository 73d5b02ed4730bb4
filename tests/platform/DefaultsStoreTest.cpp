#include "platform/DefaultsStore.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <nlohmann/json.hpp>
#include <thread>
#include <vector>

#include "corvane/base/Logger.h"
#include "tests/support/NestedJson.h"
#include "tests/support/TemporaryDirectory.h"
#include "tests/support/base/CaptureLogSink.h"

using namespace pimo::platform;
using corvane::Date;
using pimo::testing::nestedArrays;
using pimo::testing::readFile;
using pimo::testing::TemporaryDirectory;
using pimo::testing::writeFile;

TEST(DefaultsStoreTest, EveryKindSurvivesAReopenAndTheKindsStayApart) {
    TemporaryDirectory dir;
    const auto file = dir / "config" / "pimo" / "defaults.json";
    {
        DefaultsStore store(file);
        store.set("flag", true);
        store.set("count", std::int64_t{42});
        store.set("ratio", 1.0);
        store.set("name", std::string("深度求索"));
        store.set("when", Date{760000000.25});
        store.set("blob", Data{0x00, 0xff, 0x10});
    }
    struct stat info {};
    ASSERT_EQ(::stat(file.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);

    DefaultsStore reopened(file);
    EXPECT_EQ(reopened.boolValue("flag"), true);
    EXPECT_EQ(reopened.integerValue("count"), 42);
    EXPECT_EQ(reopened.doubleValue("ratio"), 1.0);
    EXPECT_EQ(reopened.stringValue("name"), "深度求索");
    EXPECT_EQ(reopened.dateValue("when"), Date{760000000.25});
    EXPECT_EQ(reopened.dataValue("blob"), (Data{0x00, 0xff, 0x10}));

    // A value of one kind never reads as another.
    EXPECT_FALSE(reopened.integerValue("flag"));
    EXPECT_FALSE(reopened.boolValue("count"));
    EXPECT_FALSE(reopened.doubleValue("count"));
    EXPECT_FALSE(reopened.integerValue("ratio"));
    EXPECT_FALSE(reopened.dataValue("name"));
    EXPECT_FALSE(reopened.stringValue("blob"));
    EXPECT_FALSE(reopened.doubleValue("when"));
    EXPECT_FALSE(reopened.value("missing"));

    const auto json = nlohmann::json::parse(readFile(file));
    EXPECT_EQ(json["when"], nlohmann::json({{"$date", 760000000.25}}));
    EXPECT_EQ(json["blob"], nlohmann::json({{"$data", "AP8Q"}}));
}

TEST(DefaultsStoreTest, RemovalIsPersistedAndUnknownEntriesAreKept) {
    TemporaryDirectory dir;
    const auto file = dir / "defaults.json";
    writeFile(file, R"({"keep": [1, 2], "odd": {"$date": "x"}, "gone": "x"})");
    {
        DefaultsStore store(file);
        EXPECT_FALSE(store.value("keep"));
        EXPECT_FALSE(store.value("odd"));
        store.remove("gone");
        store.set("new", std::int64_t{-3});
    }
    const auto json = nlohmann::json::parse(readFile(file));
    EXPECT_EQ(json["keep"], nlohmann::json::array({1, 2}));
    EXPECT_FALSE(json.contains("gone"));
    EXPECT_EQ(DefaultsStore(file).integerValue("new"), -3);
}

// A full disk or a folder gone: the caller hears that its change is not on disk (so it can hold on
// to what it would let go of), the change still reads back, and the next write that succeeds
// stores it with the rest.
TEST(DefaultsStoreTest, AChangeThatCannotBeWrittenIsReportedAndKeptInMemory) {
    TemporaryDirectory dir;
    const auto file = dir / "pimo" / "defaults.json";
    DefaultsStore store(file);
    EXPECT_TRUE(store.set("first", true));
    std::filesystem::remove_all(dir / "pimo");
    writeFile(dir / "pimo", "a file where the folder was");

    EXPECT_FALSE(store.set("second", std::int64_t{2}));
    EXPECT_FALSE(store.remove("first"));
    EXPECT_EQ(store.integerValue("second"), 2);
    EXPECT_FALSE(store.value("first"));
    EXPECT_TRUE(store.remove("never stored")) << "nothing to write";

    std::filesystem::remove(dir / "pimo");
    EXPECT_TRUE(store.set("third", true));
    const DefaultsStore reopened(file);
    EXPECT_EQ(reopened.integerValue("second"), 2);
    EXPECT_FALSE(reopened.value("first"));
}

TEST(DefaultsStoreTest, CorruptFileIsSetAsideAndReadsAsEmpty) {
    TemporaryDirectory dir;
    const auto file = dir / "defaults.json";
    auto capture = std::make_shared<corvane::CaptureLogSink>();
    corvane::Logger::addSink(capture);
    const auto nested = [](std::size_t depth) { return "{\"a\": " + nestedArrays(depth) + "}"; };
    // The deep file parses, but saving it again would recurse once per level and overflow the stack.
    const std::string corrupt[] = {"{\"a\": tru", "[1, 2]", "\xff\xfe garbage", nested(100'000)};
    for (const auto& contents : corrupt) {
        writeFile(file, contents);
        DefaultsStore store(file);
        EXPECT_FALSE(store.value("a")) << contents.substr(0, 20);
        EXPECT_FALSE(std::filesystem::exists(file)) << contents.substr(0, 20);
        store.set("a", true);
        EXPECT_EQ(DefaultsStore(file).boolValue("a"), true) << contents.substr(0, 20);
        std::filesystem::remove(file);
    }
    corvane::Logger::removeSink(capture);
    EXPECT_TRUE(capture->contains("cannot be parsed"));

    int keptAside = 0;
    for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
        if (entry.path().filename().string().rfind("defaults.json.corrupt-", 0) == 0) ++keptAside;
    }
    EXPECT_EQ(keptAside, 4);

    writeFile(file, nested(500));  // deep, within the bound: kept, and written back whole
    DefaultsStore(file).set("b", true);
    EXPECT_EQ(DefaultsStore(file).boolValue("b"), true);
    std::size_t depth = 0;
    for (auto level = nlohmann::json::parse(readFile(file))["a"]; level.is_array(); ++depth)
        level = level.empty() ? nlohmann::json() : nlohmann::json(level[0]);
    EXPECT_EQ(depth, 500u);
}

TEST(DefaultsStoreTest, InMemoryStoreWritesNothingAndIsSafeAcrossThreads) {
    DefaultsStore store;
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&store, t] {
            for (int i = 0; i < 100; ++i) {
                store.set("k" + std::to_string(t) + "." + std::to_string(i), std::int64_t{i});
                (void)store.integerValue("k0.0");
            }
        });
    }
    for (auto& thread : threads) thread.join();
    EXPECT_EQ(store.integerValue("k3.99"), 99);
    store.remove("k3.99");
    EXPECT_FALSE(store.value("k3.99"));
}

TEST(DefaultsStoreTest, StandardFileFollowsTheXdgConfigFolder) {
    ::setenv("XDG_CONFIG_HOME", "/tmp/xdg-config", 1);
    EXPECT_EQ(DefaultsStore::standardFilePath(), "/tmp/xdg-config/pimo/defaults.json");
    ::setenv("XDG_CONFIG_HOME", "relative/is/ignored", 1);
    ::setenv("HOME", "/home/user", 1);
    EXPECT_EQ(DefaultsStore::standardFilePath(), "/home/user/.config/pimo/defaults.json");
}
