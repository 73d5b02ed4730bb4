#pragma once

#include <cstddef>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <tuple>
#include <unordered_map>
#include <vector>

#include "app/workspace/PlanMarkdown.h"

namespace pimo {

// One count of how far a plan is done, through the plan files its items link to (see
// PlanMarkdown::planProgress for the rules). The rules define the count over every chain of links
// from the plan, which grows exponentially with the depth when files link to a file twice or
// through several branches; the walk reads each file once and counts each file once per depth and
// per set of files of its own link cycle on the chain above it, which is all its count depends on.
// So the result is the rules' one in time about linear in the files and links, except for groups
// of files that link to each other densely (whose chains are inherently too many to tell apart):
// after kMaximumSteps links the walk counts nothing further.
class PlanProgressWalk {
public:
    static constexpr std::size_t kMaximumSteps = 250'000;

    PlanProgressWalk(const PlanMarkdown::BodyOverrides& overrides, const std::optional<std::filesystem::path>& root);

    PlanMarkdown::Progress progressOf(const std::filesystem::path& url);

private:
    struct File {
        std::filesystem::path url;  // as the first link to it wrote it
        PlanMarkdown::Progress ownItems;
        std::vector<int> links;  // one per linked item that resolves, in line order
        int cycleGroup = -1;     // files in one group reach each other through links
    };
    // A file, the depth it is counted at, and the files of its group on the chain above it.
    using CountKey = std::tuple<int, int, std::vector<int>>;

    int fileAt(const std::filesystem::path& url);
    void readFilesWithinReach(int start);
    void readFile(int file, int depth, std::vector<int>& reachedNext, std::vector<bool>& reached);
    void groupCycles();
    PlanMarkdown::Progress count(int file, int depth);
    std::vector<int> chainWithinGroup(int group) const;

    const PlanMarkdown::BodyOverrides& overrides_;
    const std::optional<std::filesystem::path>& root_;
    std::vector<File> files_;
    std::unordered_map<std::string, int> fileIndex_;  // by standardised path
    std::vector<int> chain_;
    std::vector<bool> onChain_;
    std::map<CountKey, PlanMarkdown::Progress> counted_;
    std::size_t stepsLeft_ = kMaximumSteps;
};

}  // namespace pimo
