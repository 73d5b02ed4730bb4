#pragma once

#include <string_view>

namespace corvane {

// Receives one HTTP response from the transport, on the transport's thread.
class HttpResponseHandler {
public:
    virtual ~HttpResponseHandler() = default;

    // The final status, after every redirect; called once, before any body byte.
    virtual void onStatus(int status) = 0;
    // Body bytes as they arrive. Returning false stops the transfer early, which is not a failure.
    virtual bool onBody(std::string_view bytes) = 0;
};

}  // namespace corvane
