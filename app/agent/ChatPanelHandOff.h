#pragma once

#include <filesystem>
#include <functional>
#include <optional>

namespace pimo {

// The chat panel's part in a workspace switch, which the panel's view model registers with the
// planner agent. Called on the main thread after every configuration and after a root change.
class ChatPanelHandOff {
public:
    virtual ~ChatPanelHandOff() = default;

    // Shows the conversation of the root's workspace: stops a running run, files the current
    // messages under the old workspace and loads the new one's into the chat memory. Nothing
    // happens when the root's workspace is already shown. `done` runs on the main thread when the
    // switch is complete; it never fails.
    virtual void activateWorkspace(const std::optional<std::filesystem::path>& root, std::function<void()> done) = 0;
};

}  // namespace pimo
