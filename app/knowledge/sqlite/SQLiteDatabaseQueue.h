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
    // A write started inside another write on the same thread joins the outer transaction: it is
    // committed or rolled back with it. (An outer write that catches the failure of an inner one
    // and returns would commit what the inner one had done so far.)
    template <class Work>
    auto write(Work&& work) {
        std::lock_guard guard(mutex_);
        if (depth_ > 0) return work(connection_);
        connection_.execute("BEGIN IMMEDIATE");
        try {
            if constexpr (std::is_void_v<decltype(work(connection_))>) {
                inside(work);
                connection_.execute("COMMIT");
            } else {
                auto result = inside(work);
                connection_.execute("COMMIT");
                return result;
            }
        } catch (...) {
            rollback();
            throw;
        }
    }

private:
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

    std::recursive_mutex mutex_;
    int depth_ = 0;
    SQLiteConnection connection_;
};

}  // namespace pimo
