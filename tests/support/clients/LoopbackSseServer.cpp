#include "tests/support/clients/LoopbackSseServer.h"

#include <httplib.h>

#include <strings.h>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <stdexcept>
#include <thread>

namespace corvane::testing {

ScriptedResponse ScriptedResponse::events(const std::vector<std::string>& payloads) {
    ScriptedResponse response;
    for (const auto& payload : payloads) response.parts.push_back("data: " + payload + "\n\n");
    return response;
}

ScriptedResponse ScriptedResponse::failure(int status, std::string body) {
    ScriptedResponse response;
    response.status = status;
    response.contentType = "application/json";
    response.parts = {std::move(body)};
    return response;
}

bool RecordedRequest::hasHeader(const std::string& name) const {
    for (const auto& [key, value] : headers)
        if (strcasecmp(key.c_str(), name.c_str()) == 0) return true;
    return false;
}

std::string RecordedRequest::header(const std::string& name) const {
    for (const auto& [key, value] : headers)
        if (strcasecmp(key.c_str(), name.c_str()) == 0) return value;
    return {};
}

struct LoopbackSseServer::Impl {
    httplib::Server server;
    std::thread thread;
    int port = 0;

    mutable std::mutex mutex;
    std::condition_variable stopping;
    bool stopped = false;
    std::deque<ScriptedResponse> script;
    std::vector<RecordedRequest> received;

    // Waits `delay`, or less when the server shuts down; false once it does.
    bool pause(std::chrono::milliseconds delay) {
        std::unique_lock lock(mutex);
        return !stopping.wait_for(lock, delay, [&] { return stopped; });
    }

    ScriptedResponse next(const httplib::Request& request) {
        std::lock_guard lock(mutex);
        RecordedRequest record{request.method, request.path, {}, request.body};
        for (const auto& [key, value] : request.headers) record.headers.emplace(key, value);
        received.push_back(std::move(record));
        if (script.empty()) return ScriptedResponse::failure(500, "no scripted response");
        auto response = std::move(script.front());
        script.pop_front();
        return response;
    }

    void answer(const httplib::Request& request, httplib::Response& response) {
        auto scripted = next(request);
        response.status = scripted.status;
        for (const auto& [name, value] : scripted.headers) response.set_header(name, value);
        auto shared = std::make_shared<ScriptedResponse>(std::move(scripted));
        response.set_chunked_content_provider(
            shared->contentType, [this, shared](size_t, httplib::DataSink& sink) { return writeParts(*shared, sink); });
    }

    bool writeParts(const ScriptedResponse& scripted, httplib::DataSink& sink) {
        for (std::size_t i = 0; i < scripted.parts.size(); ++i) {
            if (i > 0 && scripted.delayBetweenParts.count() > 0 && !pause(scripted.delayBetweenParts)) return false;
            const auto& part = scripted.parts[i];
            if (!sink.write(part.data(), part.size())) return false;
        }
        if (scripted.dropAfterParts) return false;
        sink.done();
        return true;
    }
};

LoopbackSseServer::LoopbackSseServer() : impl_(std::make_unique<Impl>()) {
    auto handler = [this](const httplib::Request& request, httplib::Response& response) {
        impl_->answer(request, response);
    };
    // One request per connection: a kept-alive connection would hold a worker, and so the
    // server's shutdown, for the keep-alive time.
    impl_->server.set_keep_alive_max_count(1);
    impl_->server.Post(".*", handler);
    impl_->server.Get(".*", handler);
    impl_->port = impl_->server.bind_to_any_port("127.0.0.1");
    if (impl_->port <= 0) throw std::runtime_error("the loopback server found no free port");
    impl_->thread = std::thread([this] { impl_->server.listen_after_bind(); });
    // stop() does nothing before the server runs, so wait for that (bounded) before handing it out.
    for (int i = 0; i < 500 && !impl_->server.is_running(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
}

LoopbackSseServer::~LoopbackSseServer() {
    {
        std::lock_guard lock(impl_->mutex);
        impl_->stopped = true;
    }
    impl_->stopping.notify_all();
    impl_->server.stop();
    impl_->thread.join();
}

int LoopbackSseServer::port() const { return impl_->port; }

std::string LoopbackSseServer::url(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(impl_->port) + path;
}

void LoopbackSseServer::enqueue(ScriptedResponse response) {
    std::lock_guard lock(impl_->mutex);
    impl_->script.push_back(std::move(response));
}

std::vector<RecordedRequest> LoopbackSseServer::requests() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->received;
}

}  // namespace corvane::testing
