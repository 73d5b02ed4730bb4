#pragma once

#include <stdexcept>

namespace pimo {

// Stored JSON that has the right JSON types but not the shape this application writes (a schedule
// naming several cases, an identifier that is no UUID). Decoders throw it next to the JSON library's
// own exceptions; the loaders of the stores catch both.
struct DecodingError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

}  // namespace pimo
