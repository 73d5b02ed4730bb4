#pragma once

#include <linux/capability.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <stdexcept>

namespace pimo::testing {

// While alive, the calling thread obeys file permission bits even when it runs as root (as CI
// does): it drops the capabilities that override them from its effective set, and raises them
// again at the end. Capabilities belong to the thread, so the rest of the process keeps them.
class FilePermissionsEnforced {
public:
    FilePermissionsEnforced() {
        if (::geteuid() != 0) return;
        if (!capabilities(false)) throw std::runtime_error("capget failed");
        const __u32 overriding = (1u << CAP_DAC_OVERRIDE) | (1u << CAP_DAC_READ_SEARCH) | (1u << CAP_FOWNER);
        saved_[0] = data_[0];
        saved_[1] = data_[1];
        data_[0].effective &= ~overriding;
        if (!capabilities(true)) throw std::runtime_error("capset failed");
        dropped_ = true;
    }
    ~FilePermissionsEnforced() {
        if (!dropped_) return;
        data_[0] = saved_[0];
        data_[1] = saved_[1];
        capabilities(true);
    }
    FilePermissionsEnforced(const FilePermissionsEnforced&) = delete;
    FilePermissionsEnforced& operator=(const FilePermissionsEnforced&) = delete;

private:
    bool capabilities(bool set) {
        __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
        return ::syscall(set ? SYS_capset : SYS_capget, &header, data_) == 0;
    }

    __user_cap_data_struct data_[2]{};
    __user_cap_data_struct saved_[2]{};
    bool dropped_ = false;
};

}  // namespace pimo::testing
