// LibsecretSecretStore: the SecretStore on libsecret, talking to the Secret Service of the
// session bus (GNOME Keyring, KWallet). Items live in the default collection with the
// attributes "service" and "account" under the schema "com.zem.velory.Password"; lookups
// match the two attributes only. A store replaces the matching item in place (the same
// item keeps its object path) and never deletes first.
//
// Stateless; every member blocks on D-Bus and may be called from any thread. Failures throw
// SecretStoreError with the GError's code and message.
#pragma once

#include "velory/platform/SecretStore.h"

namespace velory::app {

class LibsecretSecretStore final : public SecretStore {
public:
    void store(const std::string& service, const std::string& account, const std::vector<std::uint8_t>& secret) override;
    std::optional<std::vector<std::uint8_t>> lookup(const std::string& service, const std::string& account) override;
    void remove(const std::string& service, const std::string& account) override;
};

}  // namespace velory::app
