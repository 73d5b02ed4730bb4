#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

namespace pimo::platform {

// A byte blob, kept apart from text.
using Data = std::vector<std::uint8_t>;

// The same bytes, viewed or copied across the two forms (JSON is stored as data).
inline std::string_view bytesOf(const Data& data) { return {reinterpret_cast<const char*>(data.data()), data.size()}; }
inline Data dataOf(std::string_view bytes) { return Data(bytes.begin(), bytes.end()); }

}  // namespace pimo::platform
