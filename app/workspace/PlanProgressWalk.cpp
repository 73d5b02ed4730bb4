#include "app/workspace/PlanProgressWalk.h"

#include <algorithm>

#include "platform/Path.h"

namespace pimo {

PlanProgressWalk::PlanProgressWalk(const PlanMarkdown::BodyOverrides& overrides,
                                   const std::optional<std::filesystem::path>& root)
    : overrides_(overrides), root_(root) {}

PlanMarkdown::Progress PlanProgressWalk::progressOf(const std::filesystem::path& url) {
    const int start = fileAt(url);
    readFilesWithinReach(start);
    groupCycles();
    onChain_.assign(files_.size(), false);
    return count(start, 0);
}

int PlanProgressWalk::fileAt(const std::filesystem::path& url) {
    const auto [found, added] =
        fileIndex_.try_emplace(platform::standardizedPath(url).string(), static_cast<int>(files_.size()));
    if (added) files_.push_back(File{url, {}, {}, -1});
    return found->second;
}

// Reads the files breadth first, each once at the smallest depth it is reached at; files first
// reached below the deepest counted level are never read.
void PlanProgressWalk::readFilesWithinReach(int start) {
    std::vector<bool> reached(files_.size(), false);
    reached[start] = true;
    std::vector<int> level{start};
    for (int depth = 0; depth <= PlanMarkdown::kMaximumLinkDepth && !level.empty(); ++depth) {
        std::vector<int> next;
        for (const int file : level) readFile(file, depth, next, reached);
        level = std::move(next);
    }
}

void PlanProgressWalk::readFile(int file, int depth, std::vector<int>& reachedNext, std::vector<bool>& reached) {
    const auto text = PlanMarkdown::readPlanText(files_[file].url, overrides_);
    if (!text) return;
    for (const TodayPlanLineItem& item : PlanMarkdown::parseTodayPlanLines(*text)) {
        if (!item.linkedPlanPath || item.linkedPlanPath->empty()) {
            files_[file].ownItems += {item.isCompleted ? 1 : 0, 1};
            continue;
        }
        const auto target = PlanMarkdown::resolvePlanLink(*item.linkedPlanPath, files_[file].url, root_);
        if (!target) continue;
        const int linked = fileAt(*target);
        files_[file].links.push_back(linked);
        reached.resize(files_.size(), false);
        if (!reached[linked] && depth < PlanMarkdown::kMaximumLinkDepth) {
            reached[linked] = true;
            reachedNext.push_back(linked);
        }
    }
}

// Numbers the strongly connected groups of the link graph (Tarjan's algorithm, without recursion,
// as a workspace may hold many files).
void PlanProgressWalk::groupCycles() {
    const int size = static_cast<int>(files_.size());
    std::vector<int> order(size, -1), lowest(size, 0), stack;
    std::vector<bool> stacked(size, false);
    int visited = 0, groups = 0;
    struct Frame {
        int file;
        std::size_t nextLink;
    };
    const auto enter = [&](int file, std::vector<Frame>& frames) {
        order[file] = lowest[file] = visited++;
        stack.push_back(file);
        stacked[file] = true;
        frames.push_back({file, 0});
    };
    for (int root = 0; root < size; ++root) {
        if (order[root] >= 0) continue;
        std::vector<Frame> frames;
        enter(root, frames);
        while (!frames.empty()) {
            const int file = frames.back().file;
            const auto& links = files_[file].links;
            if (frames.back().nextLink < links.size()) {
                const int target = links[frames.back().nextLink++];
                if (order[target] < 0) {
                    enter(target, frames);
                } else if (stacked[target]) {
                    lowest[file] = std::min(lowest[file], order[target]);
                }
                continue;
            }
            frames.pop_back();
            if (!frames.empty()) lowest[frames.back().file] = std::min(lowest[frames.back().file], lowest[file]);
            if (lowest[file] != order[file]) continue;
            int member = -1;
            while (member != file) {
                member = stack.back();
                stack.pop_back();
                stacked[member] = false;
                files_[member].cycleGroup = groups;
            }
            ++groups;
        }
    }
}

// The rules' count of `file` at `depth`: a file already on the chain, or beyond the deepest level,
// counts nothing. Only files of its own group can be both above it on the chain and reachable from
// it, so the count depends on the file, the depth and those files alone.
PlanMarkdown::Progress PlanProgressWalk::count(int file, int depth) {
    if (depth > PlanMarkdown::kMaximumLinkDepth || onChain_[file]) return {};
    CountKey key{file, depth, chainWithinGroup(files_[file].cycleGroup)};
    if (const auto found = counted_.find(key); found != counted_.end()) return found->second;

    onChain_[file] = true;
    chain_.push_back(file);
    PlanMarkdown::Progress progress = files_[file].ownItems;
    for (const int linked : files_[file].links) {
        if (stepsLeft_ == 0) break;
        --stepsLeft_;
        progress += count(linked, depth + 1);
    }
    chain_.pop_back();
    onChain_[file] = false;
    counted_.emplace(std::move(key), progress);
    return progress;
}

std::vector<int> PlanProgressWalk::chainWithinGroup(int group) const {
    std::vector<int> within;
    for (const int file : chain_) {
        if (files_[file].cycleGroup == group) within.push_back(file);
    }
    std::sort(within.begin(), within.end());
    return within;
}

}  // namespace pimo
