#pragma once

#include <string>
#include <vector>

#include "corvane/skills/AgentSkill.h"

namespace corvane {

// What an agent folder holds, as text.
struct AgentFolderContents {
    std::string prompt;              // the prompt file's whole text, untrimmed; empty when none gave text
    std::string rules;               // the joined rules; empty when there are none
    std::vector<AgentSkill> skills;  // in the order of the skill listing

    bool operator==(const AgentFolderContents&) const = default;
};

}  // namespace corvane
