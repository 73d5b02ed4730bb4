#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "corvane/runtime/LLMConfig.h"
#include "corvane/runtime/Tool.h"

namespace corvane {

// One kind of sub-agent that a delegation can start. Every field is given; none has a default.
struct SubAgentConfig {
    std::string type;                                           // the key the delegation tool offers it under
    std::string systemPrompt;                                   // its own prompt
    std::optional<std::string> globalRules;                     // rules placed before the prompt
    std::optional<std::vector<std::string>> allowedToolNames;   // when present, the only tools it may use
    std::int64_t maxSteps;                                      // the step limit of each run
    LLMConfig llmConfig;                                        // the settings of its model requests
    std::optional<std::filesystem::path> agentFolder;           // whose skills its prompt lists
    std::optional<std::vector<std::string>> allowedSkillNames;  // when present, the only skills listed
    std::vector<std::shared_ptr<Tool>> additionalTools;         // its tools beyond those the executor is given
};

}  // namespace corvane
