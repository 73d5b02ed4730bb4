#pragma once

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "app/workspace/FileSystemItem.h"
#include "tests/support/TemporaryDirectory.h"
#include "tests/support/platform/FakeCloudStatusProvider.h"

namespace pimo::testing {

// 2025-03-01 09:30 in Shanghai, the day every workspace test lives on.
inline constexpr double kTodayUnixSeconds = 1740792600.0;

// Today's plan of the fixture workspace: two plain items (one done), a link to a checklist (three of
// four done), a link into a pair of plans that link to each other (two of three done), a link to
// nothing and a link that leaves the workspace.
inline constexpr const char* kTodayPlan =
    "---\n"
    "title: 发布日计划\n"
    "type: plan\n"
    "tags: [发布, focus]\n"
    "---\n"
    "# 3月1日\n"
    "\n"
    "## 描述\n"
    "今天把 1.0 发布收尾。\n"
    "### 备注\n"
    "保持专注\n"
    "## 任务\n"
    "- [x] 写发布说明 @priority(1)\n"
    "  - [ ] 回归测试 @due(2025-03-01) @tag(qa)\n"
    "- [ ] 子计划 @plan(sub/checklist.md)\n"
    "- [ ] 循环 @plan(../Cycle/A.md)\n"
    "- [ ] 缺失 @plan(missing.md)\n"
    "- [ ] 外部 @plan(/etc/hostname)\n";

// Builds the workspace every tree, index and snapshot test reads: nested folders, hidden entries, a
// simulated cloud placeholder, symbolic-link loops, plans linking in a cycle, and Markdown files
// with ".MD" and ".markdown" extensions.
inline void buildFixtureWorkspace(const std::filesystem::path& root, platform::FakeCloudStatusProvider& cloud) {
    writeFile(root / "a.md", "---\ntitle: Alpha note\ntype: note\ntags: [Inbox]\n---\nfirst body\n");
    writeFile(root / "B.md", "---\ntype: task-list\n---\n- [ ] buy milk\n");
    writeFile(root / "10.md", "ten\n");
    writeFile(root / "9.md", "nine\n");
    writeFile(root / "Daily" / "2025" / "03" / "2025-03-01.md",
              "---\ntitle: 3月1日\ntype: daily\n---\n- [x] 晨跑\n- [ ] 复盘\n");
    writeFile(root / "Plans" / "2025-03-01 发布计划.md", kTodayPlan);
    writeFile(root / "Plans" / "Zeta.MD", "---\ntype: plan\n---\n- [ ] shout\n");
    writeFile(root / "Plans" / "sub" / "checklist.md", "- [x] one\n- [x] two\n- [X] three\n- [ ] four\nnot an item\n");
    writeFile(root / "Cycle" / "A.md", "---\ntype: plan\n---\n- [x] a1\n- [ ] to b @plan(B.md)\n");
    writeFile(root / "Cycle" / "B.md", "---\ntype: plan\n---\n- [x] b1\n- [ ] b2\n- [ ] back @plan(A.md)\n");
    writeFile(root / "Notes" / "readme.markdown", "# not a planner document\n");
    writeFile(root / "Notes" / "photo.png", "png");
    std::filesystem::create_directories(root / "Notes" / "Empty");
    writeFile(root / ".planner" / "agent" / "memory.md", "hidden\n");
    writeFile(root / ".hidden.md", "hidden\n");
    cloud.addNotDownloaded(root / "Remote.md", "---\ntitle: Remote\n---\n");
    cloud.addNotDownloaded(root / "Notes" / "clip.png", "png");
    std::filesystem::create_directory_symlink(".", root / "loop");
    std::filesystem::create_directory_symlink("..", root / "Notes" / "up");
}

inline const char* statusName(WorkspaceDownloadStatus status) {
    switch (status) {
        case WorkspaceDownloadStatus::local: return "local";
        case WorkspaceDownloadStatus::synced: return "synced";
        case WorkspaceDownloadStatus::downloading: return "downloading";
        case WorkspaceDownloadStatus::notDownloaded: return "notDownloaded";
    }
    return "?";
}

// One line per item, indented by depth: folders end in "/", documents show their title.
inline void describeTree(const std::vector<FileSystemItem>& items, std::string& out, int depth = 0) {
    for (const FileSystemItem& item : items) {
        out += std::string(static_cast<std::size_t>(depth) * 2, ' ');
        if (const FolderItem* folder = item.folder()) {
            out += folder->name + "/ " + statusName(folder->iCloudDownloadStatus) + "\n";
            describeTree(folder->children, out, depth + 1);
        } else if (const PlannerDocument* document = item.document()) {
            out += document->id.filename().string() + " \"" + document->title + "\" " +
                   statusName(document->iCloudDownloadStatus) + "\n";
        } else {
            const WorkspaceAuxiliaryFile* file = item.auxiliaryFile();
            out += file->name + " file " + statusName(file->downloadStatus) + "\n";
        }
    }
}

inline std::string describeTree(const std::vector<FileSystemItem>& items) {
    std::string out;
    describeTree(items, out);
    return out;
}

}  // namespace pimo::testing
