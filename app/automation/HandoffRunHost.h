#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "app/workspace/HandoffTaskStatus.h"

namespace pimo {

class CloudSyncManager;

// What a handoff run needs of the scheduler that queued its file: the set of files running now, the
// file's identity and change signature, its profile and status as the scan reads them, and the
// record that lets later scans skip a file the run left unchanged. Called on the main thread.
class HandoffRunHost {
public:
    virtual ~HandoffRunHost() = default;

    virtual CloudSyncManager* cloudManager() const = 0;
    virtual void insertRunningFilePath(const std::string& standardizedPath) = 0;
    virtual void removeRunningFilePath(const std::string& standardizedPath) = 0;
    virtual std::string fileId(const std::filesystem::path& file) const = 0;
    virtual std::string changeSignature(const std::filesystem::path& file, std::string_view text) const = 0;
    virtual bool isDevProfile(std::string_view text, std::string_view fileName) const = 0;
    virtual std::optional<HandoffTaskStatus> parseStatus(std::string_view text) const = 0;
    virtual void recordLastRun(const std::string& fileId, const std::string& signature, bool failed) = 0;
};

}  // namespace pimo
