// The three credential operations over the SecretStore port: every item belongs to the
// service "com.zem.velory" and is found by its account; its secret is the credential's
// UTF-8 bytes, nothing added. A missing item is never an error. The calls block on the
// store; AppState makes them on the GUI thread from its setters and its start-up.
#pragma once

#include "velory/platform/SecretStore.h"

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace velory::app {

inline constexpr std::string_view kKeychainService = "com.zem.velory";
inline constexpr std::string_view kGroqAccount = "groq_api_key";
inline constexpr std::string_view kOpenAIAccount = "openai_api_key";
// The account of the proxy service key. Stored keys are found by it: never change it.
inline constexpr std::string_view kServiceKeyAccount = "service_key";

class KeychainError : public std::runtime_error {
public:
    enum class Kind : std::uint8_t { unexpectedStatus, duplicateItem, itemNotFound };

    // "Keychain error: <status>"
    static KeychainError unexpectedStatus(std::int32_t status);
    // "Keychain item already exists."
    static KeychainError duplicateItem();
    // "Keychain item not found."
    static KeychainError itemNotFound();

    Kind kind() const { return kind_; }
    std::int32_t status() const { return status_; }

private:
    KeychainError(Kind kind, std::int32_t status, const std::string& description);
    Kind kind_;
    std::int32_t status_;
};

// Stores the data under the account, replacing the item in one step, so a refused store
// keeps the previous secret. A refusal logs "Keychain save failed: <status>" (category
// "Keychain") and throws unexpectedStatus.
void saveKeychainItem(SecretStore& store, std::string_view account, const std::vector<std::uint8_t>& data);
// Removes the account's item; none there is success. Throws unexpectedStatus.
void deleteKeychainItem(SecretStore& store, std::string_view account);
// The account's data, or none when there is no item. Throws unexpectedStatus.
std::optional<std::vector<std::uint8_t>> loadKeychainItem(SecretStore& store, std::string_view account);

}  // namespace velory::app
