#pragma once

#include <optional>
#include <string_view>

namespace pimo {

// Enumerations whose cases are written as texts (in front matter and JSON records) specialise
// RawValues<E> with `table`, an array of {case, text} in the enumeration's declared order.
template <class E>
struct RawValues;

template <class E>
struct RawValueEntry {
    E value;
    std::string_view raw;
};

// The case whose text equals `raw` exactly (case-sensitive, no trimming).
template <class E>
constexpr std::optional<E> fromRawValue(std::string_view raw) {
    for (const auto& entry : RawValues<E>::table) {
        if (entry.raw == raw) return entry.value;
    }
    return std::nullopt;
}

template <class E>
constexpr std::string_view rawValue(E value) {
    for (const auto& entry : RawValues<E>::table) {
        if (entry.value == value) return entry.raw;
    }
    return {};
}

}  // namespace pimo
