#pragma once

#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "corvane/clients/SseLineReader.h"
#include "tests/support/clients/LoopbackSseServer.h"

// Vendor-shaped fixtures of the client tests, named by their path under tests/fixtures/: golden
// request bodies (compared as JSON, so key order carries no meaning) and recorded event streams.
namespace corvane::testing {

inline std::string clientFixture(const std::string& name) {
    std::ifstream in(std::string(PIMO_FIXTURES_DIR) + "/" + name, std::ios::binary);
    if (!in) throw std::runtime_error("missing fixture " + name);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

inline nlohmann::json clientFixtureJson(const std::string& name) { return nlohmann::json::parse(clientFixture(name)); }

// A recorded event stream as the server's answer, written in pieces of `pieceSize` bytes, so the
// client reads lines and characters split across network chunks as it would from a vendor.
inline ScriptedResponse transcript(const std::string& name, std::size_t pieceSize = 97) {
    const auto bytes = clientFixture(name);
    ScriptedResponse response;
    for (std::size_t at = 0; at < bytes.size(); at += pieceSize) response.parts.push_back(bytes.substr(at, pieceSize));
    return response;
}

// The data payloads of a recorded event stream, for feeding an event reader directly.
inline std::vector<std::string> transcriptPayloads(const std::string& name) {
    std::vector<std::string> payloads;
    SseLineReader reader([&](std::string_view payload) { payloads.emplace_back(payload); });
    reader.feed(clientFixture(name));
    reader.finish();
    return payloads;
}

}  // namespace corvane::testing
