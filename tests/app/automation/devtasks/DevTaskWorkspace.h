#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "corvane/base/Date.h"
#include "corvane/runtime/ToolResult.h"
#include "tests/support/AccessProbe.h"
#include "tests/support/ScopedTimeZone.h"
#include "tests/support/TemporaryDirectory.h"
#include "tests/support/base/ManualClock.h"

namespace pimo::testing {

// 2025-03-01 09:30:05 in Shanghai.
inline const corvane::Date kDevTaskNow = corvane::Date::fromUnixSeconds(1740792605.0);

inline corvane::ToolResult success(std::string content) { return corvane::ToolResult::success(std::move(content)); }
inline corvane::ToolResult failure(std::string_view message) { return corvane::ToolResult::failure(message); }

// A workspace for the development-task file tools, with a folder "Outside" beside it that nothing
// done through the workspace may touch, and links inside the workspace that lead there: the folder
// link "escape", the file link "leak.md". The probe watches Outside from the end of the set-up.
class DevTaskWorkspace : public ::testing::Test {
protected:
    static constexpr const char* kSecret = "outside the workspace\n";

    ScopedTimeZone zone_{"Asia/Shanghai"};
    TemporaryDirectory dir_;
    std::filesystem::path root_ = std::filesystem::canonical(dir_.path()) / "Workspace";
    std::filesystem::path outside_ = std::filesystem::canonical(dir_.path()) / "Outside";
    corvane::ManualClock clock_{kDevTaskNow};

    DevTaskWorkspace() {
        std::filesystem::create_directories(root_);
        writeFile(outside_ / "secret.md", kSecret);
        std::filesystem::create_directory_symlink(outside_, root_ / "escape");
        std::filesystem::create_symlink(outside_ / "secret.md", root_ / "leak.md");
        probe_ = std::make_unique<AccessProbe>(outside_);
    }

    // The refusal of a path that leads out of the workspace, showing `shown`.
    std::string outOfBounds(const std::string& shown) const {
        return "Error: 路径越界：只允许访问工作区目录 " + root_.string() + " 内的文件（路径解析结果：" + shown + "）";
    }
    // Nothing outside was opened, read, written, made or removed.
    void expectOutsideUntouched() {
        EXPECT_EQ(probe_->events(), std::vector<std::string>{});
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(outside_))
            names.push_back(entry.path().filename());
        EXPECT_EQ(names, std::vector<std::string>{"secret.md"});
        EXPECT_EQ(readFile(outside_ / "secret.md"), kSecret);
    }

private:
    std::unique_ptr<AccessProbe> probe_;
};

}  // namespace pimo::testing
