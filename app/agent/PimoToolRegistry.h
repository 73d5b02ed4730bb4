#pragma once

#include <array>
#include <string>
#include <string_view>
#include <vector>

namespace pimo {

// The runs that offer tools to the model. The timed tasks run on the chat's agent, so they offer
// the chat's tools.
enum class ToolRun : unsigned { none = 0, chat = 1u << 0, handoff = 1u << 1 };

constexpr ToolRun operator|(ToolRun a, ToolRun b) {
    return static_cast<ToolRun>(static_cast<unsigned>(a) | static_cast<unsigned>(b));
}

// One tool the application can build: the name the model calls it by (and the tool assembly builds
// it under) and the runs that offer it.
struct PimoToolRegistration {
    std::string_view name;
    ToolRun runs;
};

// Every tool the application knows, registered once; a run's list of tool names is derived from
// here. A new tool is its class, its builder in the tool assembly and one row below.
class PimoToolRegistry {
public:
    // In the order in which a run lists its tools to the model.
    static constexpr std::array<PimoToolRegistration, 7> tools{{
        {"icloud_file", ToolRun::chat | ToolRun::handoff},
        {"search", ToolRun::chat | ToolRun::handoff},
        {"task_md", ToolRun::chat | ToolRun::handoff},
        {"cursor_agent", ToolRun::chat | ToolRun::handoff},
        {"copy_file", ToolRun::chat},
        {"task_archive", ToolRun::chat},
        {"knowledge_graph", ToolRun::none},
    }};

    // The names of the tools that `run` offers, in table order.
    static std::vector<std::string> names(ToolRun run);
};

}  // namespace pimo
