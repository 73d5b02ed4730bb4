#pragma once

#include <string>

namespace pimo {

// What a handoff run needs of the scheduler that queued its file: the set of files running now,
// which its scans skip, and the record that lets later scans skip a file the run left unchanged.
// Called on the main thread.
class HandoffRunHost {
public:
    virtual ~HandoffRunHost() = default;

    virtual void setFileRunning(const std::string& standardizedPath, bool running) = 0;
    virtual void recordLastRun(const std::string& fileId, const std::string& signature, bool failed) = 0;
};

}  // namespace pimo
