/*
 * Builds item identities from stat results and decides when one can be trusted. A coarse real-time
 * clock read taken before stat-ing gives a lower bound. Any item whose change or modification time
 * reaches that bound is refused, since a write within that tick could leave the time stamps as
 * they were.
 */
#include "app/knowledge/KnowledgeGraphItemIdentity.h"

namespace pimo {

namespace {

std::int64_t nanoseconds(const timespec& time) {
    // 2 s and 500 ns gives 2 000 000 500.
    return static_cast<std::int64_t>(time.tv_sec) * 1'000'000'000 + static_cast<std::int64_t>(time.tv_nsec);
}

}  // namespace

KnowledgeGraphItemIdentity KnowledgeGraphItemIdentity::of(const struct stat& status) {
    return {static_cast<std::uint64_t>(status.st_dev), static_cast<std::uint64_t>(status.st_ino),
            static_cast<std::int64_t>(status.st_size), nanoseconds(status.st_mtim), nanoseconds(status.st_ctim)};
}

timespec KnowledgeGraphItemIdentity::now() {
    timespec time{};
    ::clock_gettime(CLOCK_REALTIME_COARSE, &time);
    return time;
}

std::optional<KnowledgeGraphItemIdentity> KnowledgeGraphItemIdentity::trusted(const struct stat& status,
                                                                              const timespec& before) {
    // Every change made from `before` on stamps the item with `before` or later.
    const std::int64_t start = nanoseconds(before);
    // With before at 10.000 s, a ctime of 10.000 s is refused and 9.996 s is accepted.
    if (nanoseconds(status.st_ctim) >= start || nanoseconds(status.st_mtim) >= start) return std::nullopt;
    return of(status);
}

}  // namespace pimo
