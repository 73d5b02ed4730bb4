#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "corvane/base/Date.h"
#include "platform/Data.h"

namespace pimo::platform {

// One stored value. The kinds never mix: a Boolean does not read as a number, an integer does not
// read as a double, and text does not read as data.
using DefaultsValue = std::variant<bool, std::int64_t, double, std::string, corvane::Date, Data>;

// The application's small settings: typed values under text keys. A file-backed store keeps them
// as JSON (readable, mode 0600) and rewrites the file atomically after every change; the in-memory
// store is for tests. A file that cannot be parsed is moved aside (".corrupt-<time>" is appended to
// its name), logged, and the store starts empty. Safe to use from several threads.
//
// File format: one JSON object; Booleans, integers, doubles and texts are plain JSON values, a date
// is {"$date": seconds since 2001-01-01 UTC} and data is {"$data": base64}. Entries of any other
// shape are kept as they are but read as absent.
class DefaultsStore {
public:
    // An in-memory store.
    DefaultsStore();
    // A store backed by `file`, read now; the file and its folder are created on the first change.
    explicit DefaultsStore(std::filesystem::path file);
    ~DefaultsStore();
    DefaultsStore(const DefaultsStore&) = delete;
    DefaultsStore& operator=(const DefaultsStore&) = delete;

    // Where the application keeps its store: $XDG_CONFIG_HOME/pimo/defaults.json (~/.config when unset).
    static std::filesystem::path standardFilePath();

    std::optional<DefaultsValue> value(std::string_view key) const;
    // Whether the change is on disk (always, for the in-memory store).
    bool set(std::string_view key, DefaultsValue value);
    bool remove(std::string_view key);

    std::optional<bool> boolValue(std::string_view key) const { return typed<bool>(key); }
    std::optional<std::int64_t> integerValue(std::string_view key) const { return typed<std::int64_t>(key); }
    std::optional<double> doubleValue(std::string_view key) const { return typed<double>(key); }
    std::optional<std::string> stringValue(std::string_view key) const { return typed<std::string>(key); }
    std::optional<corvane::Date> dateValue(std::string_view key) const { return typed<corvane::Date>(key); }
    std::optional<Data> dataValue(std::string_view key) const { return typed<Data>(key); }

private:
    template <class T>
    std::optional<T> typed(std::string_view key) const {
        auto stored = value(key);
        if (stored && std::holds_alternative<T>(*stored)) return std::get<T>(std::move(*stored));
        return std::nullopt;
    }

    struct State;
    bool persistLocked();

    mutable std::mutex mutex_;
    std::unique_ptr<State> state_;
};

}  // namespace pimo::platform
