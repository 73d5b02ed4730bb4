#pragma once

#include <array>
#include <cstddef>
#include <filesystem>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <unordered_map>
#include <vector>

namespace pimo::platform {

// Orders the process's own accesses to a file: any number of readers of a path at once, or one
// writer alone. Paths are compared in their standardised form, so "/w/./a.md" and "/w/a.md" share a
// lock. This coordinates the threads of this process only; other programs (a sync client, an
// editor) are not part of it, which is why every write is atomic as well.
//
// A thread must not ask for a path it already holds: the locks are not re-entrant.
class FileCoordinator {
    struct Entry;

public:
    // Held access; released when destroyed.
    class Access {
    public:
        Access(Access&& other) noexcept;
        Access& operator=(Access&&) = delete;
        Access(const Access&) = delete;
        ~Access();

    private:
        friend class FileCoordinator;
        struct Held {
            std::string key;
            bool exclusive;
            Entry* entry = nullptr;  // stays alive while it has users
        };
        Access(FileCoordinator& owner, std::vector<Held> held) : owner_(&owner), held_(std::move(held)) {}
        FileCoordinator* owner_;
        std::vector<Held> held_;
    };

    FileCoordinator() = default;
    FileCoordinator(const FileCoordinator&) = delete;
    FileCoordinator& operator=(const FileCoordinator&) = delete;

    // Blocks until the access is granted.
    Access coordinateReading(const std::filesystem::path& path);
    Access coordinateWriting(const std::filesystem::path& path);
    // Exclusive access to both ends of a move or copy, taken in one fixed order (by standardised
    // path) so that two moves in opposite directions cannot deadlock.
    Access coordinateMoving(const std::filesystem::path& source, const std::filesystem::path& destination);

    // How many paths are currently held or waited for; entries go away with their last user.
    std::size_t trackedPathCount() const;

private:
    struct Entry {
        std::shared_mutex lock;
        std::size_t users = 0;
    };

    // The paths are spread over independently locked tables, so threads working on different
    // files rarely wait for each other just to find their locks; each table is on cache lines of its
    // own, so that they do not slow each other down by writing to a line they share either.
    struct alignas(64) Table {
        mutable std::mutex mutex;
        std::unordered_map<std::string, std::unique_ptr<Entry>> entries;
    };

    Access acquire(std::vector<Access::Held> wanted);
    Entry& enter(const std::string& key);
    void leave(const std::string& key);
    void release(const std::vector<Access::Held>& held);
    Table& tableOf(const std::string& key);

    std::array<Table, 16> tables_;
};

}  // namespace pimo::platform
