#include "platform/LibSecretStore.h"

#include <libsecret/secret.h>

#include <condition_variable>
#include <functional>
#include <mutex>
#include <set>
#include <thread>

#include "platform/SecretStoreError.h"

namespace pimo::platform {

namespace {

constexpr std::chrono::seconds kShutdownGrace{2};

bool isNoServiceError(const GError* error) {
    if (error->domain == G_IO_ERROR) return true;  // no session bus to connect to
    if (error->domain != G_DBUS_ERROR) return false;
    switch (error->code) {
        case G_DBUS_ERROR_SERVICE_UNKNOWN:
        case G_DBUS_ERROR_NAME_HAS_NO_OWNER:
        case G_DBUS_ERROR_NO_SERVER:
        case G_DBUS_ERROR_DISCONNECTED:
        case G_DBUS_ERROR_NO_REPLY:
        case G_DBUS_ERROR_TIMEOUT:
        case G_DBUS_ERROR_UNKNOWN_METHOD:
        case G_DBUS_ERROR_UNKNOWN_OBJECT:
        case G_DBUS_ERROR_UNKNOWN_INTERFACE:
        case G_DBUS_ERROR_SPAWN_EXEC_FAILED:
        case G_DBUS_ERROR_SPAWN_FORK_FAILED:
        case G_DBUS_ERROR_SPAWN_CHILD_EXITED:
        case G_DBUS_ERROR_SPAWN_CHILD_SIGNALED:
        case G_DBUS_ERROR_SPAWN_FAILED:
        case G_DBUS_ERROR_SPAWN_SETUP_FAILED:
        case G_DBUS_ERROR_SPAWN_CONFIG_INVALID:
        case G_DBUS_ERROR_SPAWN_SERVICE_INVALID:
        case G_DBUS_ERROR_SPAWN_SERVICE_NOT_FOUND:
        case G_DBUS_ERROR_SPAWN_PERMISSIONS_INVALID:
        case G_DBUS_ERROR_SPAWN_FILE_INVALID:
        case G_DBUS_ERROR_SPAWN_NO_MEMORY: return true;
        default: return false;
    }
}

// A request cancelled by its own deadline never reaches its caller, so a cancellation seen here
// without one means the keyring gave up waiting for the user to unlock it.
Error describe(const GError* error) {
    if (g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED)) return secret_store_error::makeLocked();
    if (g_error_matches(error, SECRET_ERROR, SECRET_ERROR_IS_LOCKED)) return secret_store_error::makeLocked();
    if (isNoServiceError(error)) return secret_store_error::makeUnavailable();
    return secret_store_error::makeFailed(error->message);
}

}  // namespace

struct LibSecretStore::Request {
    enum class Kind { lookup, store, remove };

    Request(Kind k, SecretKey key, std::string label = {}, std::string secret = {})
        : kind(k), key(std::move(key)), label(std::move(label)), secret(std::move(secret)) {}
    ~Request() { g_object_unref(cancellable); }

    const Kind kind;
    const SecretKey key;
    const std::string label;
    const std::string secret;
    GCancellable* const cancellable = g_cancellable_new();

    std::mutex mutex;
    std::condition_variable finished;
    bool done = false;
    std::optional<Error> error;
    std::optional<std::string> value;
};

// Owns the thread on which every libsecret call runs, with its own main context, so the calls'
// replies arrive whatever the calling threads do. The opened service is kept and reused; after a
// failure it is dropped, so the next call reconnects (the keyring may have restarted).
struct LibSecretStore::Worker {
    Worker() {
        thread = std::thread([this] {
            g_main_context_push_thread_default(context);
            g_main_loop_run(loop);
            if (service) g_object_unref(service);
            while (g_main_context_iteration(context, FALSE)) {
            }
            g_main_context_pop_thread_default(context);
        });
    }

    ~Worker() {
        {
            std::unique_lock lock(mutex);
            for (const auto& request : inFlight) cancel(request);
            idle.wait_for(lock, kShutdownGrace, [&] { return inFlight.empty(); });
        }
        invoke([this] { g_main_loop_quit(loop); });
        thread.join();
        g_main_loop_unref(loop);
        g_main_context_unref(context);
    }

    void invoke(std::function<void()> work) {
        g_main_context_invoke_full(
            context, G_PRIORITY_DEFAULT,
            [](gpointer data) -> gboolean {
                (*static_cast<std::function<void()>*>(data))();
                return G_SOURCE_REMOVE;
            },
            new std::function<void()>(std::move(work)),
            [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
    }

    void submit(const std::shared_ptr<Request>& request) {
        {
            std::lock_guard lock(mutex);
            inFlight.insert(request);
        }
        invoke([this, request] { start(request); });
    }

    // Cancelling on the worker keeps libsecret's cancellation handlers (which dismiss an open
    // unlock prompt) on the thread that runs its replies.
    void cancel(const std::shared_ptr<Request>& request) {
        invoke([request] { g_cancellable_cancel(request->cancellable); });
    }

    struct Call {
        Worker* worker;
        std::shared_ptr<Request> request;
    };

    void start(const std::shared_ptr<Request>& request) {
        if (service) {
            run(request);
            return;
        }
        secret_service_open(SECRET_TYPE_SERVICE, nullptr, SECRET_SERVICE_NONE, request->cancellable, &Worker::opened,
                            new Call{this, request});
    }

    static void opened(GObject*, GAsyncResult* result, gpointer data) {
        std::unique_ptr<Call> call(static_cast<Call*>(data));
        GError* error = nullptr;
        SecretService* service = secret_service_open_finish(result, &error);
        if (!service) return call->worker->fail(call->request, error);
        if (call->worker->service) {
            g_object_unref(service);
        } else {
            call->worker->service = service;
        }
        call->worker->run(call->request);
    }

    void run(const std::shared_ptr<Request>& request) {
        SecretSchema* schema =
            secret_schema_new(request->key.service.c_str(), SECRET_SCHEMA_NONE, "service",
                              SECRET_SCHEMA_ATTRIBUTE_STRING, "account", SECRET_SCHEMA_ATTRIBUTE_STRING, nullptr);
        GHashTable* attributes = secret_attributes_build(schema, "service", request->key.service.c_str(), "account",
                                                         request->key.account.c_str(), nullptr);
        auto* call = new Call{this, request};
        switch (request->kind) {
            case Request::Kind::lookup:
                secret_service_lookup(service, schema, attributes, request->cancellable, &Worker::lookedUp, call);
                break;
            case Request::Kind::store: {
                SecretValue* value =
                    secret_value_new(request->secret.data(), static_cast<gssize>(request->secret.size()), "text/plain");
                secret_service_store(service, schema, attributes, nullptr, request->label.c_str(), value,
                                     request->cancellable, &Worker::stored, call);
                secret_value_unref(value);
                break;
            }
            case Request::Kind::remove:
                secret_service_clear(service, schema, attributes, request->cancellable, &Worker::removed, call);
                break;
        }
        g_hash_table_unref(attributes);
        secret_schema_unref(schema);
    }

    static void lookedUp(GObject* source, GAsyncResult* result, gpointer data) {
        std::unique_ptr<Call> call(static_cast<Call*>(data));
        GError* error = nullptr;
        SecretValue* value = secret_service_lookup_finish(SECRET_SERVICE(source), result, &error);
        if (error) return call->worker->fail(call->request, error);
        std::optional<std::string> secret;
        if (value) {
            gsize length = 0;
            const gchar* bytes = secret_value_get(value, &length);
            secret.emplace(bytes, length);
            secret_value_unref(value);
        }
        call->worker->finish(call->request, std::nullopt, std::move(secret));
    }

    static void stored(GObject* source, GAsyncResult* result, gpointer data) {
        std::unique_ptr<Call> call(static_cast<Call*>(data));
        GError* error = nullptr;
        if (!secret_service_store_finish(SECRET_SERVICE(source), result, &error)) {
            return call->worker->fail(call->request, error);
        }
        call->worker->finish(call->request, std::nullopt, std::nullopt);
    }

    static void removed(GObject* source, GAsyncResult* result, gpointer data) {
        std::unique_ptr<Call> call(static_cast<Call*>(data));
        GError* error = nullptr;
        // FALSE without an error only says that no item matched.
        secret_service_clear_finish(SECRET_SERVICE(source), result, &error);
        if (error) return call->worker->fail(call->request, error);
        call->worker->finish(call->request, std::nullopt, std::nullopt);
    }

    void fail(const std::shared_ptr<Request>& request, GError* error) {
        if (service) {
            g_object_unref(service);
            service = nullptr;
        }
        Error failure = describe(error);
        g_error_free(error);
        finish(request, std::move(failure), std::nullopt);
    }

    void finish(const std::shared_ptr<Request>& request, std::optional<Error> error, std::optional<std::string> value) {
        {
            std::lock_guard lock(request->mutex);
            request->done = true;
            request->error = std::move(error);
            request->value = std::move(value);
        }
        request->finished.notify_all();
        {
            std::lock_guard lock(mutex);
            inFlight.erase(request);
        }
        idle.notify_all();
    }

    GMainContext* const context = g_main_context_new();
    GMainLoop* const loop = g_main_loop_new(context, FALSE);
    SecretService* service = nullptr;  // touched on the worker thread only

    std::mutex mutex;
    std::condition_variable idle;
    std::set<std::shared_ptr<Request>> inFlight;
    std::thread thread;
};

LibSecretStore::LibSecretStore(std::chrono::milliseconds deadline)
    : deadline_(deadline), worker_(std::make_unique<Worker>()) {}

LibSecretStore::~LibSecretStore() = default;

Expected<std::optional<std::string>> LibSecretStore::lookup(const SecretKey& key) {
    return perform(std::make_shared<Request>(Request::Kind::lookup, key));
}

Expected<void> LibSecretStore::store(const SecretKey& key, std::string_view label, std::string_view secret) {
    auto result =
        perform(std::make_shared<Request>(Request::Kind::store, key, std::string(label), std::string(secret)));
    if (!result) return result.error();
    return {};
}

Expected<void> LibSecretStore::remove(const SecretKey& key) {
    auto result = perform(std::make_shared<Request>(Request::Kind::remove, key));
    if (!result) return result.error();
    return {};
}

Expected<std::optional<std::string>> LibSecretStore::perform(std::shared_ptr<Request> request) {
    worker_->submit(request);
    std::unique_lock lock(request->mutex);
    if (!request->finished.wait_for(lock, deadline_, [&] { return request->done; })) {
        lock.unlock();
        worker_->cancel(request);
        return secret_store_error::makeTimedOut(deadline_);
    }
    if (request->error) return *request->error;
    return request->value;
}

}  // namespace pimo::platform
