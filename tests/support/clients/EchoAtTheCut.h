#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace corvane::testing {

// A failing answer's body that echoes a key around the byte where a client cuts it, and what of it
// is kept: the bytes before the cut with every echo masked, an echo across the cut masked whole (its
// mask cut at the limit), nothing of what lies past it.
struct EchoAtTheCut {
    std::string name;
    std::string body;
    std::string kept;

    // `echo`, longer than 10 bytes, once across a cut at `limit` (1 byte, 10 bytes or half of it
    // before the cut), and repeated from the body's first byte and from its second to far past the
    // cut: masking the whole echoes before the cut shortens the text by more than a read past the
    // cut holds, so a cut made in the masked text would take in the first part of the echo that the
    // read split.
    static std::vector<EchoAtTheCut> around(const std::string& echo, std::size_t limit);
};

}  // namespace corvane::testing
