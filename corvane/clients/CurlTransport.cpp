#include "corvane/clients/CurlTransport.h"

#include <cerrno>
#include <chrono>
#include <memory>
#include <string>

#include "corvane/base/Text.h"
#include "corvane/clients/CurlLibrary.h"

namespace corvane {
namespace {

constexpr long kMaxRedirects = 16;

using Kind = TransportError::Kind;

// The easy handle of the calling thread, reset for each transfer; cleaned up when the thread ends.
CURL* threadHandle(const CurlLibrary& curl) {
    thread_local std::unique_ptr<CURL, decltype(curl.easyCleanup)> handle(curl.easyInit(), curl.easyCleanup);
    if (handle) curl.easyReset(handle.get());
    return handle.get();
}

struct HeaderList {
    const CurlLibrary& curl;
    curl_slist* list = nullptr;
    ~HeaderList() { curl.slistFreeAll(list); }
    void add(const std::string& line) { list = curl.slistAppend(list, line.c_str()); }
};

// The request's headers without the streaming marker. An empty value is written "Name;", the form
// in which libcurl sends an empty header instead of dropping it.
void fillHeaders(HeaderList& headers, const HttpRequest& request) {
    const auto marker = text::asciiLowercased(HttpRequest::streamingMarkerName);
    for (const auto& [name, value] : request.headers) {
        if (text::asciiLowercased(name) == marker) continue;
        headers.add(value.empty() ? name + ";" : name + ": " + value);
    }
    headers.add("Expect:");  // no "100-continue" round trip before large bodies
}

using SteadyClock = std::chrono::steady_clock;

bool isRedirectStatus(long status) {
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

struct Transfer {
    const CurlLibrary& library;
    CURL* curl;
    HttpResponseHandler& handler;
    std::stop_token cancellation;
    std::chrono::seconds idleTimeout;
    bool hasLocation = false;  // the response carries a Location header
    bool redirecting = false;  // a redirect answer: its body is dropped, its target read at the end
    bool statusDelivered = false;
    bool stoppedByHandler = false;
    bool cancelled = false;
    bool idleTimedOut = false;
    bool headersComplete = false;  // the blank line after the last response's headers arrived
    curl_off_t bytesMoved = 0;     // sent and received so far, to notice activity
    SteadyClock::time_point lastActivity = SteadyClock::now();

    // Hands the status to the handler once, unless the answer is a redirect with a target.
    void deliverStatus() {
        if (statusDelivered || redirecting) return;
        long status = 0;
        library.easyGetinfo(curl, CURLINFO_RESPONSE_CODE, &status);
        if (status <= 0) return;
        if (isRedirectStatus(status) && hasLocation) {
            redirecting = true;
            return;
        }
        statusDelivered = true;
        handler.onStatus(static_cast<int>(status));
    }
};

size_t onWrite(char* data, size_t size, size_t count, void* user) {
    auto& transfer = *static_cast<Transfer*>(user);
    const auto bytes = size * count;
    transfer.deliverStatus();
    if (transfer.redirecting) return bytes;
    if (transfer.handler.onBody(std::string_view(data, bytes))) return bytes;
    transfer.stoppedByHandler = true;
    return bytes == 0 ? 1 : 0;  // any count but the one given ends the transfer
}

size_t onHeader(char* data, size_t size, size_t count, void* user) {
    auto& transfer = *static_cast<Transfer*>(user);
    const std::string_view line(data, size * count);
    if (line.starts_with("HTTP/")) transfer.headersComplete = transfer.hasLocation = false;  // a new response
    if (line == "\r\n" || line == "\n") transfer.headersComplete = true;
    if (text::asciiLowercased(line.substr(0, 9)) == "location:") transfer.hasLocation = true;
    return size * count;
}

// Called about once a second even while nothing arrives: the place for cancellation and for the
// idle time-out (libcurl's own low-speed check averages over several seconds).
int onProgress(void* user, curl_off_t, curl_off_t received, curl_off_t, curl_off_t sent) {
    auto& transfer = *static_cast<Transfer*>(user);
    if (transfer.cancellation.stop_requested()) {
        transfer.cancelled = true;
        return 1;
    }
    const auto now = SteadyClock::now();
    if (received + sent != transfer.bytesMoved) {
        transfer.bytesMoved = received + sent;
        transfer.lastActivity = now;
    }
    if (now - transfer.lastActivity < transfer.idleTimeout) return 0;
    transfer.idleTimedOut = true;
    return 1;
}

Kind kindOf(CURLcode code, const Transfer& transfer) {
    switch (code) {
        case CURLE_OPERATION_TIMEDOUT: return Kind::timedOut;
        case CURLE_COULDNT_CONNECT: {
            long osError = 0;
            transfer.library.easyGetinfo(transfer.curl, CURLINFO_OS_ERRNO, &osError);
            return osError == ENETUNREACH || osError == ENETDOWN ? Kind::notConnectedToInternet
                                                                 : Kind::cannotConnectToHost;
        }
        case CURLE_COULDNT_RESOLVE_HOST:
        case CURLE_COULDNT_RESOLVE_PROXY: return Kind::cannotFindHost;
        case CURLE_SSL_CONNECT_ERROR: return Kind::secureConnectionFailed;
        case CURLE_RECV_ERROR:
        case CURLE_SEND_ERROR:
        case CURLE_PARTIAL_FILE:
        case CURLE_GOT_NOTHING:
        case CURLE_HTTP2:
        case CURLE_HTTP2_STREAM: return Kind::networkConnectionLost;
        case CURLE_WEIRD_SERVER_REPLY: return Kind::badServerResponse;
        case CURLE_UNSUPPORTED_PROTOCOL: {
            // Also what an answer without an HTTP status line gives, once connected.
            char* address = nullptr;
            transfer.library.easyGetinfo(transfer.curl, CURLINFO_PRIMARY_IP, &address);
            return address && *address ? Kind::badServerResponse : Kind::other;
        }
        default: return Kind::other;  // certificate failures among them: never worth a retry
    }
}

// Redirects are not left to libcurl: it would send every custom header (an "x-api-key" among
// them) to whatever host a redirect names. post() follows them itself, within the origin.
void configure(const std::string& url, const HttpRequest& request, const HeaderList& headers, Transfer& transfer,
               char* errorBuffer) {
    const auto setopt = transfer.library.easySetopt;
    CURL* const curl = transfer.curl;
    setopt(curl, CURLOPT_URL, url.c_str());
    setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
    setopt(curl, CURLOPT_POST, 1L);
    setopt(curl, CURLOPT_POSTFIELDS, request.body.data());
    setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body.size()));
    setopt(curl, CURLOPT_HTTPHEADER, headers.list);
    setopt(curl, CURLOPT_FOLLOWLOCATION, 0L);
    setopt(curl, CURLOPT_NOSIGNAL, 1L);
    setopt(curl, CURLOPT_CONNECTTIMEOUT, static_cast<long>(request.idleTimeout.count()));
    setopt(curl, CURLOPT_TIMEOUT, static_cast<long>(request.totalTimeout.count()));
    setopt(curl, CURLOPT_HEADERFUNCTION, onHeader);
    setopt(curl, CURLOPT_HEADERDATA, &transfer);
    setopt(curl, CURLOPT_WRITEFUNCTION, onWrite);
    setopt(curl, CURLOPT_WRITEDATA, &transfer);
    setopt(curl, CURLOPT_NOPROGRESS, 0L);
    setopt(curl, CURLOPT_XFERINFOFUNCTION, onProgress);
    setopt(curl, CURLOPT_XFERINFODATA, &transfer);
    setopt(curl, CURLOPT_ERRORBUFFER, errorBuffer);
}

}  // namespace

namespace {

// One exchange with `url`: nothing when it ended or the handler stopped it, else its failure; a
// redirect answer leaves its (resolved) target in `redirect` instead of reaching the handler.
std::optional<Error> transferOnce(const std::string& url, const HttpRequest& request, const HeaderList& headers,
                                  Transfer& transfer, std::optional<std::string>& redirect) {
    char errorBuffer[CURL_ERROR_SIZE] = {};
    configure(url, request, headers, transfer, errorBuffer);

    const CURLcode code = transfer.library.easyPerform(transfer.curl);
    if (transfer.cancelled) return AgentError::cancelled();
    if (transfer.idleTimedOut)
        return TransportError{Kind::timedOut, CURLE_OPERATION_TIMEDOUT,
                              "nothing arrived for " + std::to_string(request.idleTimeout.count()) + " s"};
    if (code == CURLE_WRITE_ERROR && transfer.stoppedByHandler) return std::nullopt;
    if (code == CURLE_OK && !transfer.headersComplete)  // libcurl accepts a connection cut inside the headers
        return TransportError{Kind::networkConnectionLost, CURLE_PARTIAL_FILE,
                              "the connection closed inside the response headers"};
    if (code == CURLE_OK) {
        transfer.deliverStatus();  // a body without bytes never reached the write callback
        char* target = nullptr;
        if (transfer.redirecting) {
            transfer.library.easyGetinfo(transfer.curl, CURLINFO_REDIRECT_URL, &target);
            redirect = target ? target : "";  // a target libcurl cannot resolve is no origin of ours
        }
        return std::nullopt;
    }
    return TransportError{kindOf(code, transfer), static_cast<int>(code),
                          errorBuffer[0] ? errorBuffer : transfer.library.easyStrerror(code)};
}

TransportError refusedRedirect(const std::string& target) {
    return TransportError{
        Kind::other, CURLE_TOO_MANY_REDIRECTS,
        "服务器要求把请求转到另一个地址（" + CurlTransport::originOf(target).value_or("?") + "），为保护密钥未跟随"};
}

}  // namespace

std::optional<Error> CurlTransport::post(const HttpRequest& request, HttpResponseHandler& handler,
                                         std::stop_token cancellation) {
    const CurlLibrary* library = CurlLibrary::get();
    if (!library) return TransportError{Kind::other, CURLE_FAILED_INIT, "libcurl could not be loaded"};
    CURL* curl = threadHandle(*library);
    if (!curl) return TransportError{Kind::other, CURLE_FAILED_INIT, "libcurl could not create a handle"};

    HeaderList headers{*library};
    fillHeaders(headers, request);
    std::string url = request.url;
    for (long redirects = 0;; ++redirects) {
        Transfer transfer{*library, curl, handler, cancellation, request.idleTimeout};
        std::optional<std::string> redirect;
        auto failure = transferOnce(url, request, headers, transfer, redirect);
        if (failure || !redirect) return failure;
        if (redirects == kMaxRedirects)
            return TransportError{Kind::other, CURLE_TOO_MANY_REDIRECTS, "more than 16 redirects"};
        if (!sameOrigin(request.url, *redirect)) return refusedRedirect(*redirect);
        url = std::move(*redirect);
    }
}

namespace {

using ParsedURL = std::unique_ptr<CURLU, decltype(&curl_url_cleanup)>;

// Nothing when `text` is no URL (or libcurl cannot be loaded).
ParsedURL parseURL(const std::string& text) {
    const CurlLibrary* library = CurlLibrary::get();
    if (!library) return ParsedURL(nullptr, nullptr);
    ParsedURL url(library->url(), library->urlCleanup);
    if (url && library->urlSet(url.get(), CURLUPART_URL, text.c_str(), 0) != CURLUE_OK) url.reset();
    return url;
}

// A part of a parsed URL; nothing when it has none.
std::optional<std::string> partOf(const ParsedURL& url, CURLUPart which, unsigned flags) {
    const CurlLibrary& library = *CurlLibrary::get();  // it parsed `url`
    char* value = nullptr;
    if (library.urlGet(url.get(), which, &value, flags) != CURLUE_OK || !value) return std::nullopt;
    std::string result(value);
    library.free(value);
    return result;
}

}  // namespace

bool CurlTransport::parsesAsURL(const std::string& text) { return parseURL(text) != nullptr; }

std::optional<std::string> CurlTransport::originOf(const std::string& text) {
    const auto url = parseURL(text);
    if (!url) return std::nullopt;
    const auto part = [&](CURLUPart which, unsigned flags) {
        return text::asciiLowercased(partOf(url, which, flags).value_or(""));
    };
    const auto scheme = part(CURLUPART_SCHEME, 0), host = part(CURLUPART_HOST, 0);
    if (scheme.empty() || host.empty()) return std::nullopt;
    return scheme + "://" + host + ":" + part(CURLUPART_PORT, CURLU_DEFAULT_PORT);
}

bool CurlTransport::sameOrigin(const std::string& a, const std::string& b) {
    const auto origin = originOf(a);
    return origin && origin == originOf(b);
}

std::optional<std::string> CurlTransport::hostOf(const std::string& text) {
    const auto url = parseURL(text);
    if (!url) return std::nullopt;
    auto host = partOf(url, CURLUPART_HOST, 0);
    if (host && host->empty()) return std::nullopt;
    return host;
}

}  // namespace corvane
