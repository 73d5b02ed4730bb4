#pragma once

#include <filesystem>
#include <mutex>

#include "app/knowledge/SQLiteConnection.h"

namespace pimo {

// Serialises every access to one connection: one read or write runs at a time, and the caller
// waits until its own has run. Safe to use from any thread.
class SQLiteDatabaseQueue {
public:
    // Opens the connection; throws SQLiteError (see SQLiteConnection).
    explicit SQLiteDatabaseQueue(const std::filesystem::path& file) : connection_(file) {}

    // Runs `work(connection)` alone on the connection and returns its result.
    template <class Work>
    auto read(Work&& work) {
        std::lock_guard guard(mutex_);
        return work(connection_);
    }

    // Runs `work(connection)` in one transaction: committed when `work` returns, rolled back when
    // it throws (the exception goes on to the caller). The transaction takes the file's write lock
    // at once, so it never fails half-way because another connection started writing first.
    template <class Work>
    auto write(Work&& work) {
        std::lock_guard guard(mutex_);
        connection_.executeScript("BEGIN IMMEDIATE");
        try {
            if constexpr (std::is_void_v<decltype(work(connection_))>) {
                work(connection_);
                connection_.executeScript("COMMIT");
            } else {
                auto result = work(connection_);
                connection_.executeScript("COMMIT");
                return result;
            }
        } catch (...) {
            rollback();
            throw;
        }
    }

private:
    void rollback() noexcept;

    std::mutex mutex_;
    SQLiteConnection connection_;
};

}  // namespace pimo
