#include "tests/support/clients/EchoAtTheCut.h"

#include <algorithm>
#include <string_view>

namespace corvane::testing {
namespace {

constexpr std::string_view kMask = "****";

EchoAtTheCut across(const std::string& echo, std::size_t limit, std::size_t before) {
    const std::string padding(limit - before, 'p');
    const std::string tail(3000, 't');
    return {"across the cut, " + std::to_string(before) + " bytes in", padding + echo + tail,
            (padding + std::string(kMask)).substr(0, limit)};
}

// A read past the cut by the longest echo of the key takes at most 12 bytes for each of its
// characters (a padded reference counts without its padding), so it stops within these echoes.
EchoAtTheCut repeated(const std::string& echo, std::size_t limit, const std::string& lead) {
    std::string body = lead, kept = lead;
    while (body.size() < limit + 13 * echo.size()) body += echo;
    for (std::size_t at = lead.size(); at < limit; at += echo.size()) kept += kMask;
    return {"repeated from byte " + std::to_string(lead.size()), body, kept.substr(0, limit)};
}

}  // namespace

std::vector<EchoAtTheCut> EchoAtTheCut::around(const std::string& echo, std::size_t limit) {
    return {across(echo, limit, 1), across(echo, limit, 10), across(echo, limit, std::min(echo.size() / 2, limit)),
            repeated(echo, limit, ""), repeated(echo, limit, "x")};
}

}  // namespace corvane::testing
