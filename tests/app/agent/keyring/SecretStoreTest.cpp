/*
 * Runs the same SecretStore tests against an in-memory store and the Secret Service store, then
 * checks how LibSecretStore fails when no service owns the bus name and when one owns it but never
 * replies. The parameterized fixture removes the single deepseek item before and after each test,
 * so runs cannot see each other's items. SilentSecretService holds its own session-bus connection
 * and registers an OpenSession method there. It dispatches that method to a main context nobody
 * iterates, so a caller's only way out is its own deadline.
 */
#include "platform/SecretStore.h"

#include <gio/gio.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/LibSecretStore.h"
#include "platform/SecretStoreError.h"
#include "tests/support/platform/InMemorySecretStore.h"
#include "tests/support/platform/ThrowAwayKeyring.h"

using namespace pimo::platform;
using namespace std::chrono_literals;

namespace {

// The one item the parameterized tests use; SetUp and TearDown both remove it.
const SecretKey kDeepSeek{"com.quorvel.llm", "profile.deepseek"};

// Folds the three results of lookup into one comparable string: the localized error text behind a
// prefix, the stored value, or "(none)" when no item is stored.
std::string lookedUp(SecretStore& store, const SecretKey& key) {
    auto result = store.lookup(key);
    if (!result) return "error: " + result.error().localizedDescription;
    return result.value() ? *result.value() : "(none)";
}

// name becomes the test-name suffix through the instantiation's name generator; make builds a new
// store for each test.
struct StoreKind {
    const char* name;
    std::unique_ptr<SecretStore> (*make)();
};

class SecretStoreTest : public ::testing::TestWithParam<StoreKind> {
protected:
    void SetUp() override {
        PIMO_REQUIRE_THROW_AWAY_KEYRING();
        // remove must succeed even when nothing is stored. It clears an item left by an aborted
        // run, and a store that cannot even remove stops the test here.
        store = GetParam().make();
        ASSERT_TRUE(store->remove(kDeepSeek));
    }
    void TearDown() override {
        // store stays null when SetUp returned before creating it. The result is ignored so that
        // cleanup adds no failure of its own.
        if (store) (void)store->remove(kDeepSeek);
    }
    std::unique_ptr<SecretStore> store;
};

TEST_P(SecretStoreTest, StoresReadsReplacesAndClearsAProfile) {
    // Empty at the start because SetUp removed the item.
    EXPECT_EQ(lookedUp(*store, kDeepSeek), "(none)");

    const std::string first = R"({"apiKey":"sk-first","model":"深度求索","baseURL":""})";
    ASSERT_TRUE(store->store(kDeepSeek, "Pimo profile.deepseek", first));
    EXPECT_EQ(lookedUp(*store, kDeepSeek), first);

    const std::string second = R"({"apiKey":"sk-second","model":"","baseURL":""})";
    // A second store under the same key replaces the value rather than adding an item beside it.
    ASSERT_TRUE(store->store(kDeepSeek, "Pimo profile.deepseek", second));
    EXPECT_EQ(lookedUp(*store, kDeepSeek), second);

    // Items of other accounts and services are apart.
    const SecretKey legacy{"com.quorvel.llm", "apiKey.deepseek"};
    // Each key shares one of its two parts with kDeepSeek, so a hit on either would show that
    // lookup matches on service or account alone.
    const SecretKey otherService{"com.quorvel.other", "profile.deepseek"};
    EXPECT_EQ(lookedUp(*store, legacy), "(none)");
    EXPECT_EQ(lookedUp(*store, otherService), "(none)");

    ASSERT_TRUE(store->remove(kDeepSeek));
    EXPECT_EQ(lookedUp(*store, kDeepSeek), "(none)");
    // Removal is idempotent: a second remove of the same key still reports success.
    EXPECT_TRUE(store->remove(kDeepSeek)) << "removing what is not there succeeds";
}

TEST_P(SecretStoreTest, ServesSeveralThreadsAtOnce) {
    std::vector<std::thread> threads;
    // Pre-sized, so each thread writes only its own element and no lock is needed. A thread whose
    // store fails leaves its slot empty, and the check after the joins then fails.
    std::vector<std::string> results(6);
    for (std::size_t i = 0; i < results.size(); ++i) {
        // i is captured by value because the loop variable changes while the threads run.
        threads.emplace_back([&, i] {
            const SecretKey key{"com.quorvel.llm.test", "thread." + std::to_string(i)};
            if (!store->store(key, "Pimo test", "secret-" + std::to_string(i))) return;
            results[i] = lookedUp(*store, key);
            (void)store->remove(key);
        });
    }
    for (auto& thread : threads) thread.join();
    for (std::size_t i = 0; i < results.size(); ++i) EXPECT_EQ(results[i], "secret-" + std::to_string(i));
}

// The InMemory cases check the interface contract; the SecretService cases check the same contract
// through the real bus.
INSTANTIATE_TEST_SUITE_P(
    Stores, SecretStoreTest,
    ::testing::Values(StoreKind{"InMemory", [] { return std::unique_ptr<SecretStore>(new InMemorySecretStore); }},
                      StoreKind{"SecretService", [] { return std::unique_ptr<SecretStore>(new LibSecretStore); }}),
    [](const auto& info) { return std::string(info.param.name); });

// A service that owns its bus name and takes every call but never answers one: the calls are
// dispatched to a main context that nobody runs.
class SilentSecretService {
public:
    SilentSecretService() {
        GError* error = nullptr;
        gchar* address = g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, &error);
        if (!address) throw std::runtime_error(error->message);
        // A connection of its own, not the shared bus singleton, so closing it in the destructor
        // drops both the name and the object without touching other users of the bus.
        connection_ =
            g_dbus_connection_new_for_address_sync(address,
                                                   GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                                                        G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
                                                   nullptr, nullptr, &error);
        g_free(address);
        if (!connection_) throw std::runtime_error(error->message);

        GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(
            "<node><interface name='org.freedesktop.Secret.Service'>"
            "<method name='OpenSession'><arg type='s' direction='in'/><arg type='v' direction='in'/>"
            "<arg type='v' direction='out'/><arg type='o' direction='out'/></method>"
            "</interface></node>",
            nullptr);
        static const GDBusInterfaceVTable vtable{};
        // The object is registered while unrun_ is the thread-default context, so incoming calls
        // are dispatched there; nothing iterates unrun_ before the destructor, so every call waits
        // with no reply.
        g_main_context_push_thread_default(unrun_);
        registration_ = g_dbus_connection_register_object(connection_, "/org/freedesktop/secrets", node->interfaces[0],
                                                          &vtable, nullptr, nullptr, nullptr);
        g_main_context_pop_thread_default(unrun_);
        g_dbus_node_info_unref(node);

        // The process id keeps the names of test processes running side by side apart.
        name_ = "org.kestrow.pimo.test.silent" + std::to_string(::getpid());
        GVariant* reply = g_dbus_connection_call_sync(
            connection_, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "RequestName",
            g_variant_new("(su)", name_.c_str(), 4u), nullptr, G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, &error);
        if (!reply) throw std::runtime_error(error->message);
        g_variant_unref(reply);
    }
    ~SilentSecretService() {
        // The object is unregistered and the connection closed before unrun_ is drained. Only then
        // are the queued dispatches run out, so they are gone before the context is released.
        g_dbus_connection_unregister_object(connection_, registration_);
        g_dbus_connection_close_sync(connection_, nullptr, nullptr);
        g_object_unref(connection_);
        while (g_main_context_iteration(unrun_, FALSE)) {
        }
        g_main_context_unref(unrun_);
    }
    const std::string& name() const { return name_; }

private:
    GMainContext* unrun_ = g_main_context_new();
    GDBusConnection* connection_ = nullptr;
    guint registration_ = 0;
    std::string name_;
};

TEST(SecretStoreTest, NoSecretServiceOnTheBusGivesTheChineseMessage) {
    PIMO_REQUIRE_THROW_AWAY_KEYRING();
    // Points the store at a bus name that nobody owns.
    pimo::testing::ScopedSecretServiceName nobody("org.kestrow.pimo.test.nobody");
    constexpr auto kDeadline = 60s;
    // A call that waited for the deadline would fail as timed out, not as unavailable.
    LibSecretStore store(kDeadline);
    auto saved = store.store(kDeepSeek, "Pimo", "sk-never-written");
    ASSERT_FALSE(saved);
    // Both store and lookup must report unavailable, not a generic failure.
    EXPECT_TRUE(secret_store_error::is(saved.error(), secret_store_error::unavailable));
    EXPECT_EQ(saved.error().localizedDescription,
              "无法连接系统密钥环：当前会话中没有可用的 Secret Service（如 GNOME 密钥环或 KWallet）。"
              "为保护 API 密钥，Pimo 不会以明文保存它；请启动并解锁密钥环后重试。");
    auto read = store.lookup(kDeepSeek);
    ASSERT_FALSE(read);
    EXPECT_TRUE(secret_store_error::is(read.error(), secret_store_error::unavailable));
}

// The bus itself gives up on a call after 25 s; the store's own deadline, far shorter, cuts it off
// first, also for the next call and when the store closes.
TEST(SecretStoreTest, AServiceThatNeverAnswersIsCutOffAtTheDeadline) {
    // Used only as a bound: the waits below must stay well under the bus's own time-out.
    constexpr auto kBusTimeout = 25s;
    PIMO_REQUIRE_THROW_AWAY_KEYRING();
    SilentSecretService silent;
    pimo::testing::ScopedSecretServiceName silentName(silent.name());
    const auto started = std::chrono::steady_clock::now();
    {
        LibSecretStore store(300ms);
        auto saved = store.store(kDeepSeek, "Pimo", "sk-never-written");
        const auto waited = std::chrono::steady_clock::now() - started;
        ASSERT_FALSE(saved);
        EXPECT_TRUE(secret_store_error::is(saved.error(), secret_store_error::timedOut));
        EXPECT_EQ(saved.error().localizedDescription,
                  "系统密钥环在 1 秒内没有响应，可能正在等待解锁。请解锁密钥环后重试。");
        // At least the store's deadline, and under half the bus time-out, so the failure cannot
        // come from the bus giving up.
        EXPECT_GE(waited, 300ms);
        EXPECT_LT(waited, kBusTimeout / 2);
        // The first call is still pending at the silent service, yet this lookup fails as well
        // instead of waiting behind it.
        EXPECT_FALSE(store.lookup(kDeepSeek)) << "the next call is cut off too";
    }
    // Measured after the block, so the time also covers the store's destruction with a call still
    // unanswered.
    EXPECT_LT(std::chrono::steady_clock::now() - started, kBusTimeout)
        << "closing the store does not wait for the service";
}

}  // namespace
