#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <string>

namespace corvane {

// Runs `work` on a new detached thread named `name` (shown in debuggers, first 15 bytes). An
// exception that escapes `work` is logged and swallowed; a detached task must report its failures
// through its own channel (a stream end), because nothing waits for it.
void spawnDetached(std::string name, std::function<void()> work);

// Waits until no detached task is running, or `limit` has passed. True when none is left. For
// orderly shutdown and test teardown.
bool waitForDetachedTasks(std::chrono::milliseconds limit);

// How many detached tasks are running now.
std::size_t liveDetachedTaskCount();

}  // namespace corvane
