/*
 * Passes save, delete and load on to a SecretStore under one fixed service name, and turns a
 * SecretStoreError into a KeychainError with the same code, so that callers handle one error type.
 * Exceptions of other types pass through unchanged.
 */
#include "velory/app/Keychain.h"

#include "VeloryCore/support/Log.h"

namespace velory::app {

KeychainError::KeychainError(Kind kind, std::int32_t status, const std::string& description)
    : std::runtime_error(description), kind_(kind), status_(status) {}

KeychainError KeychainError::unexpectedStatus(std::int32_t status) {
    return KeychainError(Kind::unexpectedStatus, status, "Keychain error: " + std::to_string(status));
}

KeychainError KeychainError::duplicateItem() {
    // No store code lies behind this kind, so the status is 0; tell the errors apart by kind(),
    // not by status().
    return KeychainError(Kind::duplicateItem, 0, "Keychain item already exists.");
}

KeychainError KeychainError::itemNotFound() { return KeychainError(Kind::itemNotFound, 0, "Keychain item not found."); }

void saveKeychainItem(SecretStore& store, std::string_view account, const std::vector<std::uint8_t>& data) {
    try {
        store.store(std::string(kKeychainService), std::string(account), data);
    } catch (const SecretStoreError& error) {
        // Only the code is logged; the account and the secret must stay out of the log.
        log::logger("Keychain")->error("Keychain save failed: {}", error.code());
        throw KeychainError::unexpectedStatus(error.code());
    }
}

void deleteKeychainItem(SecretStore& store, std::string_view account) {
    try {
        store.remove(std::string(kKeychainService), std::string(account));
    } catch (const SecretStoreError& error) {
        throw KeychainError::unexpectedStatus(error.code());
    }
}

std::optional<std::vector<std::uint8_t>> loadKeychainItem(SecretStore& store, std::string_view account) {
    try {
        // An empty optional from the store is handed on as it is, so callers can tell no item from
        // a failed lookup, which throws.
        return store.lookup(std::string(kKeychainService), std::string(account));
    } catch (const SecretStoreError& error) {
        throw KeychainError::unexpectedStatus(error.code());
    }
}

}  // namespace velory::app
