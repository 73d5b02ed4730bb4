#include "bench/support/WorkspaceGenerator.h"

#include <array>
#include <cstdio>
#include <fstream>
#include <random>
#include <string>
#include <vector>

namespace pimo::bench {

namespace {

constexpr std::array kTypes{"plan", "note", "task-list", "reference", "project-plan", "review"};
constexpr std::array kStatuses{"active", "paused", "completed", "archived"};
constexpr std::array kPriorities{"high", "medium", "low"};
constexpr std::array kTags{"work", "home", "发布", "学习", "health", "项目", "reading", "q3"};
constexpr std::array kChineseTasks{"整理本周的会议纪要", "复盘上线过程中的问题", "给团队写一份周报", "预约体检",
                                   "阅读三十页技术书",   "更新项目路线图",       "准备下周的分享",   "清理收件箱"};
constexpr std::array kEnglishTasks{"Review the pull request queue",       "Draft the release notes",
                                   "Call the landlord about the heating", "Plan the sprint demo",
                                   "Write unit tests for the parser",     "Book flights for the conference"};
constexpr std::array kParagraphs{
    "今天的重点是把发布前的检查清单过一遍，确认每一项都有负责人，并且把风险记录下来。",
    "The migration plan needs another pass: the rollback steps are vague and nobody owns the monitoring.",
    "读书笔记：好的计划不是把时间排满，而是给意外留出空间。每天只安排三件最重要的事情。",
    "Notes from the weekly sync. Budget is approved; hiring starts next month; the roadmap slips by two weeks.",
};

struct Writer {
    std::mt19937 random;
    std::size_t bytes = 0;

    template <class Array>
    const char* pick(const Array& values) {
        return values[random() % values.size()];
    }

    void write(const std::filesystem::path& file, const std::string& text) {
        std::filesystem::create_directories(file.parent_path());
        std::ofstream(file, std::ios::binary) << text;
        bytes += text.size();
    }

    std::string taskLine(bool chinese, const std::string& link) {
        std::string line = random() % 3 == 0 ? "- [x] " : "- [ ] ";
        line += chinese ? pick(kChineseTasks) : pick(kEnglishTasks);
        if (random() % 4 == 0) line += " @priority(" + std::to_string(random() % 5 + 1) + ")";
        if (random() % 5 == 0)
            line += " @due(2025-0" + std::to_string(random() % 9 + 1) + "-1" + std::to_string(random() % 9) + ")";
        if (random() % 6 == 0) line += " @tag(" + std::string(pick(kTags)) + ")";
        if (!link.empty()) line += " @plan(" + link + ")";
        return line + "\n";
    }

    std::string note(const std::string& title, const char* type, const std::string& link) {
        std::string text = "---\ntitle: " + title + "\ntype: " + type + "\nstatus: " + pick(kStatuses) +
                           "\npriority: " + pick(kPriorities) + "\ntags: [" + pick(kTags) + ", " + pick(kTags) +
                           "]\ncreated: 2025-0" + std::to_string(random() % 9 + 1) + "-0" +
                           std::to_string(random() % 9 + 1) + "\nmodified: 2025-03-01T09:30:00+08:00\n---\n";
        text += "# " + title + "\n\n## 描述\n" + pick(kParagraphs) + "\n\n## 任务\n";
        const int tasks = static_cast<int>(random() % 8) + 2;
        for (int i = 0; i < tasks; ++i) text += taskLine(random() % 2 == 0, i == 0 ? link : "");
        text += "\n## 笔记\n";
        const int paragraphs = static_cast<int>(random() % 3) + 1;
        for (int i = 0; i < paragraphs; ++i) text += std::string(pick(kParagraphs)) + "\n\n";
        return text;
    }
};

std::string twoDigits(int value) {
    char buffer[8];
    std::snprintf(buffer, sizeof buffer, "%02d", value);
    return buffer;
}

}  // namespace

std::size_t generateWorkspace(const std::filesystem::path& root, std::size_t noteCount, std::uint32_t seed) {
    Writer writer{std::mt19937(seed)};
    const std::size_t dailyCount = std::min<std::size_t>(noteCount / 10, 365);
    for (std::size_t day = 0; day < dailyCount; ++day) {
        const int month = static_cast<int>(day / 31) + 1;
        const std::string date = "2025-" + twoDigits(month) + "-" + twoDigits(static_cast<int>(day % 31) + 1);
        writer.write(root / "Daily" / "2025" / twoDigits(month) / (date + ".md"), writer.note(date, "daily", ""));
    }
    for (std::size_t i = 0; i < noteCount - dailyCount; ++i) {
        const std::filesystem::path folder = root / ("Area " + std::to_string(i % 10)) /
                                             ("Project " + std::to_string(i / 10 % 10)) /
                                             ("Topic " + std::to_string(i / 100 % 5));
        const std::string name = "note-" + std::to_string(i);
        const std::string link = i % 7 == 0 ? "note-" + std::to_string(i + 10) + ".md" : "";
        writer.write(folder / (name + ".md"), writer.note("笔记 " + name, writer.pick(kTypes), link));
    }
    return writer.bytes;
}

}  // namespace pimo::bench
