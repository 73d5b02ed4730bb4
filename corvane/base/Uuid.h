#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace corvane {

// A random version-4 UUID in its canonical upper-case text form
// ("E621E1F8-C36C-495A-93FC-0C247A3E6E5F").
std::string makeUuidString();

// The canonical upper-case form of a UUID written as 8-4-4-4-12 hexadecimal digits in either case;
// nothing for any other text.
std::optional<std::string> canonicalUuidString(std::string_view text);

}  // namespace corvane
