#include "bench/support/StatCallCounter.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>

namespace {

std::atomic<std::uint64_t> statCalls{0};

int countedStatCall(long result) {
    statCalls.fetch_add(1, std::memory_order_relaxed);
    return static_cast<int>(result);
}

}  // namespace

namespace pimo::bench {

std::uint64_t statCallCount() { return statCalls.load(std::memory_order_relaxed); }

}  // namespace pimo::bench

// The C library's entry points, replaced for the whole program. On x86-64 the C library's struct
// stat is the kernel's, so each one is the system call itself.
extern "C" {

int stat(const char* path, struct stat* info) noexcept {
    return countedStatCall(::syscall(SYS_newfstatat, AT_FDCWD, path, info, 0));
}
int lstat(const char* path, struct stat* info) noexcept {
    return countedStatCall(::syscall(SYS_newfstatat, AT_FDCWD, path, info, AT_SYMLINK_NOFOLLOW));
}
int fstat(int fd, struct stat* info) noexcept { return countedStatCall(::syscall(SYS_fstat, fd, info)); }
int fstatat(int folder, const char* path, struct stat* info, int flags) noexcept {
    return countedStatCall(::syscall(SYS_newfstatat, folder, path, info, flags));
}
int stat64(const char* path, struct stat64* info) noexcept {
    return countedStatCall(::syscall(SYS_newfstatat, AT_FDCWD, path, info, 0));
}
int lstat64(const char* path, struct stat64* info) noexcept {
    return countedStatCall(::syscall(SYS_newfstatat, AT_FDCWD, path, info, AT_SYMLINK_NOFOLLOW));
}
int fstat64(int fd, struct stat64* info) noexcept { return countedStatCall(::syscall(SYS_fstat, fd, info)); }
int fstatat64(int folder, const char* path, struct stat64* info, int flags) noexcept {
    return countedStatCall(::syscall(SYS_newfstatat, folder, path, info, flags));
}
int statx(int folder, const char* path, int flags, unsigned int mask, struct statx* info) noexcept {
    return countedStatCall(::syscall(SYS_statx, folder, path, flags, mask, info));
}

}  // extern "C"
