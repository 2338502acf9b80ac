// The guard of every test that writes to a real Secret Service: such a test deletes and
// replaces the stored keys, so it runs only against the private, unlocked gnome-keyring that
// scripts/test-session starts, never against the user's own.
//
// scripts/test-session exports VELORY_TEST_SESSION_BUS (the address of its private session
// bus) and VELORY_TEST_KEYRING_MARKER (a value new for every run, stored in its keyring as the
// item velory-test-session=marker). Inside the session the test then requires that the bus it
// talks to is that bus (the bus's GUID, which its address carries) and that the Secret Service
// on it holds the marker: a keyring the bus started by itself on the user's files would not.
// A failed check fails the test. Outside the session (plain ctest on a desktop) the test
// refuses to run, as a skip that says why.
//
//     TEST(..., ...) { VELORY_REQUIRE_PRIVATE_SECRET_SERVICE(); ... }
#pragma once

#include <gio/gio.h>
#include <gtest/gtest.h>
#include <libsecret/secret.h>

#include <cstdlib>
#include <optional>
#include <string>

namespace velory::app::test {

struct SecretServiceVerdict {
    bool insideTestSession = false;
    std::optional<std::string> refusal;  // why not; none: the private Secret Service
};

inline std::string busGuid(const std::string& address) {
    const auto at = address.find("guid=");
    if (at == std::string::npos) return {};
    const auto start = at + 5;
    return address.substr(start, address.find_first_of(",;", start) - start);
}

inline SecretServiceVerdict privateSecretService() {
    SecretServiceVerdict verdict;
    const char* sessionBus = std::getenv("VELORY_TEST_SESSION_BUS");
    const char* marker = std::getenv("VELORY_TEST_KEYRING_MARKER");
    if (!sessionBus || !marker) {
        verdict.refusal = "refused: outside scripts/test-session the Secret Service may be the user's own keyring";
        return verdict;
    }
    verdict.insideTestSession = true;
    const std::string expectedGuid = busGuid(sessionBus);
    if (expectedGuid.empty()) {
        verdict.refusal = std::string("VELORY_TEST_SESSION_BUS names no bus GUID: ") + sessionBus;
        return verdict;
    }

    GError* error = nullptr;
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
    if (!bus) {
        verdict.refusal = std::string("no session bus: ") + (error ? error->message : "unknown error");
        g_clear_error(&error);
        return verdict;
    }
    const std::string guid = g_dbus_connection_get_guid(bus) ? g_dbus_connection_get_guid(bus) : "";
    g_object_unref(bus);
    if (guid != expectedGuid) {
        verdict.refusal = "the session bus (GUID " + guid + ") is not the test session's (GUID " + expectedGuid + ")";
        return verdict;
    }

    // Only on the private bus: a lookup elsewhere could ask the user to unlock a keyring.
    static const SecretSchema schema = {
        "org.freedesktop.Secret.Generic",
        SECRET_SCHEMA_DONT_MATCH_NAME,
        {{"velory-test-session", SECRET_SCHEMA_ATTRIBUTE_STRING}, {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING}},
        0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
    gchar* stored = secret_password_lookup_sync(&schema, nullptr, &error, "velory-test-session", "marker", nullptr);
    const bool marked = stored && std::string(stored) == marker;
    if (!marked) {
        verdict.refusal = std::string("the Secret Service on the test session's bus does not hold this run's marker") +
                          (error ? std::string(": ") + error->message : std::string());
    }
    secret_password_free(stored);
    g_clear_error(&error);
    return verdict;
}

}  // namespace velory::app::test

// Fails the test inside scripts/test-session unless the Secret Service is the session's
// private one; refuses (skips) outside it. Use at the top of the test or of SetUp().
#define VELORY_REQUIRE_PRIVATE_SECRET_SERVICE()                                                   \
    do {                                                                                        \
        const ::velory::app::test::SecretServiceVerdict velorySecretServiceVerdict =             \
            ::velory::app::test::privateSecretService();                                        \
        if (velorySecretServiceVerdict.refusal && !velorySecretServiceVerdict.insideTestSession) \
            GTEST_SKIP() << *velorySecretServiceVerdict.refusal;                                \
        if (velorySecretServiceVerdict.refusal) FAIL() << *velorySecretServiceVerdict.refusal;  \
    } while (false)
