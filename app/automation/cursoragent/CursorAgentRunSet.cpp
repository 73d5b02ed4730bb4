/*
 * Keeps the runs whose processes remain in a set under one mutex. stopAllAndWait() stops each run
 * and then waits on emptied_, bounded, until remove() has emptied the set and notified it.
 */
#include "app/automation/cursoragent/CursorAgentRunSet.h"

#include "app/automation/cursoragent/CursorAgentRun.h"

namespace pimo {

void CursorAgentRunSet::add(std::shared_ptr<CursorAgentRun> run) {
    std::lock_guard lock(mutex_);
    runs_.insert(std::move(run));
}

void CursorAgentRunSet::remove(const std::shared_ptr<CursorAgentRun>& run) {
    std::lock_guard lock(mutex_);
    runs_.erase(run);
    if (runs_.empty()) emptied_.notify_all();
}

bool CursorAgentRunSet::stopAllAndWait(std::chrono::milliseconds bound) {
    std::unique_lock lock(mutex_);
    for (const auto& run : runs_) run->stop();
    return emptied_.wait_for(lock, bound, [this] { return runs_.empty(); });
}

}  // namespace pimo
