#pragma once

#include <gio/gio.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>

namespace pimo::testing {

namespace detail {

inline bool secretServiceHasOwner(GDBusConnection* bus) {
    GVariant* reply =
        g_dbus_connection_call_sync(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                                    "NameHasOwner", g_variant_new("(s)", "org.freedesktop.secrets"),
                                    G_VARIANT_TYPE("(b)"), G_DBUS_CALL_FLAGS_NONE, 2000, nullptr, nullptr);
    if (!reply) return false;
    gboolean owned = FALSE;
    g_variant_get(reply, "(b)", &owned);
    g_variant_unref(reply);
    return owned;
}

}  // namespace detail

// What keeps these tests from running here, or nothing. They write real items into the session's
// keyring, so they refuse a user's own keyring: the session must have a HOME under the temporary
// folder (and so must XDG_DATA_HOME when set, since the keyring daemon keeps its files there), as
// ./pimo test gives it. They also wait (up to
// 5 s) for the session's keyring daemon to take its bus name: a call made before that would have
// the bus start a second daemon, one that keeps its files in the real HOME.
inline std::optional<std::string> throwAwayKeyringMissing() {
    const char* home = std::getenv("HOME");
    const std::string temp = std::filesystem::temp_directory_path().string() + "/";
    const auto isTemporary = [&](const char* path) { return path && std::string(path).rfind(temp, 0) == 0; };
    if (!isTemporary(home)) return "HOME is not a temporary folder";
    if (const char* data = std::getenv("XDG_DATA_HOME"); data && !isTemporary(data)) {
        return "XDG_DATA_HOME is not a temporary folder";
    }
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
    if (!bus) return "no session bus";
    bool owned = false;
    for (int attempt = 0; attempt < 100 && !(owned = detail::secretServiceHasOwner(bus)); ++attempt) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    g_object_unref(bus);
    if (!owned) return "no keyring daemon owns org.freedesktop.secrets";
    return std::nullopt;
}

#define PIMO_REQUIRE_THROW_AWAY_KEYRING()                                                   \
    do {                                                                                    \
        if (auto missing = ::pimo::testing::throwAwayKeyringMissing())                      \
            FAIL() << *missing                                                              \
                   << ": run inside ./pimo test or dbus-run-session with a temporary HOME " \
                      "and an unlocked gnome-keyring";                                      \
    } while (0)

// Points libsecret at another bus name until destroyed. Set it before a store is made.
class ScopedSecretServiceName {
public:
    explicit ScopedSecretServiceName(const std::string& name) { ::setenv("SECRET_SERVICE_BUS_NAME", name.c_str(), 1); }
    ~ScopedSecretServiceName() { ::unsetenv("SECRET_SERVICE_BUS_NAME"); }
    ScopedSecretServiceName(const ScopedSecretServiceName&) = delete;
    ScopedSecretServiceName& operator=(const ScopedSecretServiceName&) = delete;
};

}  // namespace pimo::testing
