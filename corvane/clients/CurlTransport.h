#pragma once

#include <optional>
#include <stop_token>
#include <string>

#include "corvane/clients/HttpRequest.h"
#include "corvane/clients/HttpResponseHandler.h"
#include "corvane/runtime/Error.h"

namespace corvane {

// Sends HTTP requests with libcurl's easy interface, one handle per thread that sends (reused
// across that thread's attempts, so a retry can use the same connection).
//
// - The streaming marker header is removed; every other header goes out in the given order.
// - Redirects are followed within the request's origin (scheme, host and port), the POST kept;
//   the handler sees only the final response, its status before any body byte. A redirect to
//   another origin - another host, or https to plain http - is refused with a transport error:
//   the request's credentials never leave the origin they were configured for.
// - TLS peers and host names are always verified; there is deliberately no way to turn that off.
// - Proxies come from the usual environment variables.
// - Cancellation: libcurl calls the transfer callback at least about once a second, also while the
//   server sends nothing, and that callback ends the transfer once `cancellation` fires. This is
//   our form of the per-line check: it also stops a silent stream within about a second.
// - Time-outs: the request's idle time-out (no byte for that long, 120 s by default) and total
//   time-out (600 s by default) both end the transfer as timedOut.
class CurlTransport {
public:
    // Blocks until the body has ended, the handler stopped it, or the transfer failed. Nothing
    // when it ended or the handler stopped it; AgentError::cancelled when `cancellation` fired;
    // otherwise a TransportError (badServerResponse for a reply that is not HTTP).
    static std::optional<Error> post(const HttpRequest& request, HttpResponseHandler& handler,
                                     std::stop_token cancellation = {});

    // Whether `text` is an absolute URL that a request can be sent to.
    static bool parsesAsURL(const std::string& text);
    // The host of such a URL, as written; nothing when `text` is no URL or has no host.
    static std::optional<std::string> hostOf(const std::string& text);
    // "scheme://host:port" of such a URL, lower-cased and with the scheme's default port filled in.
    static std::optional<std::string> originOf(const std::string& text);
    // Whether both are URLs of the same origin.
    static bool sameOrigin(const std::string& a, const std::string& b);
};

}  // namespace corvane
