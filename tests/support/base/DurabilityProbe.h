#pragma once

#include <sys/types.h>

#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

namespace pimo::testing {

// Watches the calls that make a file write durable (fsync, linkat and renameat) in a test binary
// whose calls to them are routed here at link time (pimo_route_durability_calls in cmake/), and can
// make the fsync of a file's data fail. While no probe lives, the calls go straight to the system.
// One probe at a time.
class DurabilityProbe {
public:
    // With `failDataSyncWith`, every fsync of a regular file fails with that errno instead of
    // syncing; folders still sync.
    explicit DurabilityProbe(int failDataSyncWith = 0);
    ~DurabilityProbe();
    DurabilityProbe(const DurabilityProbe&) = delete;
    DurabilityProbe& operator=(const DurabilityProbe&) = delete;

    // What was done, in order, as seen from the file `target` as it is now:
    //   "sync data"            fsync of the file now at `target`, at its present size
    //   "sync another file"    fsync of any other file (or of the target's file before it was complete)
    //   "fail data sync"       an fsync this probe made fail
    //   "sync folder"          fsync of the folder holding `target`; "sync another folder" for others
    //   "link <name>"          a successful linkat giving a file the name; "rename <name> to <name>"
    // where a name other than the target's is shown as "temporary".
    std::vector<std::string> steps(const std::filesystem::path& target) const;

    // Called by the wrapped system calls.
    int sync(int fd);
    void linked(const char* name);
    void renamed(const char* from, const char* to);

private:
    struct Step {
        enum class Kind { syncFile, syncFolder, failedSync, link, rename } kind;
        dev_t device = 0;
        ino_t inode = 0;
        off_t size = 0;
        std::string from;
        std::string to;
    };

    int failDataSyncWith_;
    mutable std::mutex mutex_;
    std::vector<Step> steps_;
};

}  // namespace pimo::testing
