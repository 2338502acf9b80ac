// SecretStore: the port to the desktop's password store, where the application keeps the
// credentials the user enters. An item is found by its service and account; its secret is
// bytes. The Linux backend is LibsecretSecretStore (the Secret Service: GNOME Keyring,
// KWallet); there is never a plain-file fallback.
//
// Calls block on the store and may be made from any thread. A missing item is never an
// error: lookup() gives no value and remove() succeeds.
#pragma once

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace velory::app {

// A refusal or failure of the store. `code` is the store's own status (libsecret's GError
// code); the message never holds the secret.
class SecretStoreError : public std::runtime_error {
public:
    SecretStoreError(std::int32_t code, const std::string& message) : std::runtime_error(message), code_(code) {}
    std::int32_t code() const { return code_; }

private:
    std::int32_t code_;
};

class SecretStore {
public:
    virtual ~SecretStore() = default;

    // Stores the secret under (service, account), replacing an item that has them in one
    // step: when the store refuses, the previous secret stays.
    virtual void store(const std::string& service, const std::string& account, const std::vector<std::uint8_t>& secret) = 0;
    virtual std::optional<std::vector<std::uint8_t>> lookup(const std::string& service, const std::string& account) = 0;
    virtual void remove(const std::string& service, const std::string& account) = 0;
};

}  // namespace velory::app
