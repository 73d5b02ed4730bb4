#include "bench/support/HandoffFolderGenerator.h"

#include <array>
#include <fstream>
#include <random>
#include <string>

namespace pimo::bench {

namespace {

constexpr std::array kHandoffStatuses{"queued",          "mac_running",     "done",     "failed", "deny",
                                      "client_accepted", "client_rejected", "archived", "paused", ""};
constexpr std::array kHandoffKinds{"dev", "build", "release", "phase-1", ""};
constexpr std::array kHandoffTags{"[pmio-dev, ui]", "[build]", "packaging", "[docs]", ""};
constexpr std::array kPhases{"dev", "merged", ""};
constexpr std::array kFolders{"", "", "", "ios/", "mac/", "2025/q3/"};
constexpr std::array kBodyLines{
    "- 在设置页增加导出入口，并补充对应的单元测试。\n",
    "- Run the packaging runbook and attach the notarisation log to the task.\n",
    "- 合并 feature 分支前先在本地跑完整的测试，确认没有回归。\n",
    "- Update the changelog and bump the build number before tagging the release.\n",
};

}  // namespace

std::size_t generateHandoffFolder(const std::filesystem::path& root, std::size_t fileCount, std::uint32_t seed) {
    std::mt19937 random(seed);
    const auto pick = [&](const auto& values) { return std::string(values[random() % values.size()]); };
    std::size_t bytes = 0;
    for (std::size_t i = 0; i < fileCount; ++i) {
        std::string text = "---\ntitle: 任务 " + std::to_string(i) + "\n";
        if (const std::string status = pick(kHandoffStatuses); !status.empty())
            text += "handoff_status: " + status + "\n";
        if (const std::string kind = pick(kHandoffKinds); !kind.empty()) text += "handoff_kind: " + kind + "\n";
        if (const std::string tags = pick(kHandoffTags); !tags.empty()) text += "tags: " + tags + "\n";
        if (const std::string phase = pick(kPhases); !phase.empty()) text += "phase: " + phase + "\n";
        if (random() % 2 == 0) text += "feature_branch: feature/task-" + std::to_string(i) + "\n";
        text += "---\n\n# 任务 " + std::to_string(i) + "\n\n";
        const std::size_t size = 2048 + random() % (18 * 1024);
        while (text.size() < size) text += kBodyLines[random() % kBodyLines.size()];

        const std::string name = "task-" + std::to_string(i) + (random() % 3 == 0 ? "-dev" : "") + ".md";
        const std::filesystem::path file = root / "handoff" / (pick(kFolders) + name);
        std::filesystem::create_directories(file.parent_path());
        std::ofstream(file, std::ios::binary) << text;
        bytes += text.size();
    }
    return bytes;
}

}  // namespace pimo::bench
