#pragma once

#include <functional>
#include <memory>
#include <string>

#include "app/agent/tools/PimoMacToolAssemblyContext.h"
#include "corvane/runtime/Tool.h"

namespace pimo {

// The runs that offer tools to the model. The timed tasks run on the chat's agent, so they offer
// the chat's tools.
enum class ToolRun : unsigned { none = 0, chat = 1u << 0, handoff = 1u << 1 };

constexpr ToolRun operator|(ToolRun a, ToolRun b) {
    return static_cast<ToolRun>(static_cast<unsigned>(a) | static_cast<unsigned>(b));
}

// One tool the application can build, as its feature registers it with the tool assembly: the
// name the model calls it by, the runs that offer it and how it is built for a run's context.
struct PimoToolRegistration {
    using Factory = std::function<std::shared_ptr<corvane::Tool>(const PimoMacToolAssemblyContext&)>;

    std::string name;
    ToolRun runs = ToolRun::none;
    Factory factory;

    bool isOfferedBy(ToolRun run) const { return (static_cast<unsigned>(runs) & static_cast<unsigned>(run)) != 0; }
};

}  // namespace pimo
