#pragma once

#include <string>

namespace corvane {

// Any other failure: an exception a tool threw, a JSON decoding failure, a stream whose producer
// vanished. `message` is what users see; `origin` names where it came from for developers
// (an exception type, a component).
struct OtherError {
    std::string message;
    std::string origin;

    std::string description() const { return message; }
    std::string debugDescription() const;

    bool operator==(const OtherError&) const = default;
};

}  // namespace corvane
