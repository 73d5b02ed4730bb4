#pragma once

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <set>

namespace pimo {

class CursorAgentRun;

// The runs whose processes are still there, so that a quit can end them all and wait for them.
// Any thread.
class CursorAgentRunSet {
public:
    void add(std::shared_ptr<CursorAgentRun> run);
    // Called when no process of `run` is left any more.
    void remove(const std::shared_ptr<CursorAgentRun>& run);
    // Stops every run and waits until no process of any is left, at most `bound`; whether none is.
    bool stopAllAndWait(std::chrono::milliseconds bound);

private:
    std::mutex mutex_;
    std::condition_variable emptied_;
    std::set<std::shared_ptr<CursorAgentRun>> runs_;
};

}  // namespace pimo
