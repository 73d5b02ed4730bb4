#pragma once

#include <sys/resource.h>

#include <csignal>
#include <stdexcept>

namespace pimo::testing {

// While alive, no file of the process grows past `bytes`, root's neither: a write that would goes
// as far as the limit and the next one fails with EFBIG, as on a disk that fills up. The signal the
// kernel sends with it is ignored meanwhile. The limit and the signal's handling belong to the
// whole process, so use it only where no other thread writes files.
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes) {
        if (::getrlimit(RLIMIT_FSIZE, &saved_) != 0) throw std::runtime_error("getrlimit failed");
        previousHandler_ = std::signal(SIGXFSZ, SIG_IGN);
        rlimit limited = saved_;
        limited.rlim_cur = bytes;
        if (::setrlimit(RLIMIT_FSIZE, &limited) != 0) {
            std::signal(SIGXFSZ, previousHandler_);
            throw std::runtime_error("setrlimit failed");
        }
    }
    ~FileSizeLimit() {
        ::setrlimit(RLIMIT_FSIZE, &saved_);
        std::signal(SIGXFSZ, previousHandler_);
    }
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

private:
    rlimit saved_{};
    void (*previousHandler_)(int) = nullptr;
};

}  // namespace pimo::testing
