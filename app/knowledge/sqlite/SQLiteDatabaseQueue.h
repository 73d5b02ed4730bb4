#pragma once

#include <filesystem>
#include <mutex>

#include "app/knowledge/sqlite/SQLiteConnection.h"

namespace pimo {

// Serialises every access to one connection: one read or write runs at a time, and the caller
// waits until its own has run. Safe to use from any thread.
class SQLiteDatabaseQueue {
public:
    // Opens the connection; throws SQLiteError (see SQLiteConnection).
    explicit SQLiteDatabaseQueue(const std::filesystem::path& file) : connection_(file) {}
    // Opens `name` in the folder open at `folderDescriptor` (see SQLiteConnection).
    SQLiteDatabaseQueue(int folderDescriptor, const std::string& name) : connection_(folderDescriptor, name) {}

    // Runs `work(connection)` alone on the connection and returns its result.
    template <class Work>
    auto read(Work&& work) {
        std::lock_guard guard(mutex_);
        return work(connection_);
    }

    // Runs `work(connection)` in one transaction: committed when `work` returns, rolled back when
    // it throws (the exception goes on to the caller). The transaction takes the file's write lock
    // at once, so it never fails half-way because another connection started writing first.
    //
    // A write started inside another write on the same thread is a savepoint of the outer
    // transaction: when it throws, what it did is undone and the outer write goes on as before it;
    // when it returns, what it did is committed or rolled back with the outer transaction.
    template <class Work>
    auto write(Work&& work) {
        std::lock_guard guard(mutex_);
        if (depth_ > 0) {
            return enclosed(work, "SAVEPOINT nested_write", "RELEASE nested_write",
                            &SQLiteDatabaseQueue::rollbackNested);
        }
        return enclosed(work, "BEGIN IMMEDIATE", "COMMIT", &SQLiteDatabaseQueue::rollback);
    }

private:
    // Runs `work` between the statements `begin` and `end`, or calls `undo` when it throws.
    template <class Work>
    auto enclosed(Work& work, const char* begin, const char* end, void (SQLiteDatabaseQueue::*undo)() noexcept) {
        connection_.execute(begin);
        try {
            if constexpr (std::is_void_v<decltype(work(connection_))>) {
                inside(work);
                connection_.execute(end);
            } else {
                auto result = inside(work);
                connection_.execute(end);
                return result;
            }
        } catch (...) {
            (this->*undo)();
            throw;
        }
    }

    // Runs `work` with the writes it starts counted as nested.
    template <class Work>
    auto inside(Work& work) {
        struct Depth {
            int& depth;
            explicit Depth(int& d) : depth(++d) {}
            ~Depth() { --depth; }
        } depth(depth_);
        return work(connection_);
    }

    void rollback() noexcept;
    void rollbackNested() noexcept;

    std::recursive_mutex mutex_;
    int depth_ = 0;
    SQLiteConnection connection_;
};

}  // namespace pimo
