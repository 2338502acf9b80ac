#include "velory/platform/secret/LibsecretSecretStore.h"

#include "VeloryCore/support/OnDemandLibrary.h"

#include <libsecret/secret.h>

#include <memory>

namespace velory::app {
namespace {

const SecretSchema* schema() {
    static const SecretSchema value = {"com.zem.velory.Password",
                                       SECRET_SCHEMA_DONT_MATCH_NAME,
                                       {{"service", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                        {"account", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                        {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING}},
                                       0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
    return &value;
}

struct HashTableDeleter {
    void operator()(GHashTable* table) const { g_hash_table_unref(table); }
};
struct SecretValueDeleter {
    void operator()(SecretValue* value) const { secret_value_unref(value); }
};
struct ErrorDeleter {
    void operator()(GError* error) const { g_error_free(error); }
};
using HashTablePtr = std::unique_ptr<GHashTable, HashTableDeleter>;
using SecretValuePtr = std::unique_ptr<SecretValue, SecretValueDeleter>;
using ErrorPtr = std::unique_ptr<GError, ErrorDeleter>;

// The table points into the strings; they must outlive it.
HashTablePtr attributes(const std::string& service, const std::string& account) {
    HashTablePtr table(g_hash_table_new(g_str_hash, g_str_equal));
    g_hash_table_insert(table.get(), const_cast<char*>("service"), const_cast<char*>(service.c_str()));
    g_hash_table_insert(table.get(), const_cast<char*>("account"), const_cast<char*>(account.c_str()));
    return table;
}

[[noreturn]] void throwError(GError* raw) {
    ErrorPtr error(raw);
    throw SecretStoreError(error->code, error->message ? error->message : "Secret Service error");
}

// Runs `call`, reporting a libsecret that cannot be loaded as the store's own failure.
template <typename Call>
auto withLibsecret(Call&& call) {
    try {
        return call();
    } catch (const OnDemandLibraryError& error) {
        throw SecretStoreError(-1, error.what());
    }
}

void storeItem(const std::string& service, const std::string& account, const std::vector<std::uint8_t>& secret) {
    const auto table = attributes(service, account);
    SecretValuePtr value(secret_value_new(reinterpret_cast<const gchar*>(secret.data()),
                                          static_cast<gssize>(secret.size()), "application/octet-stream"));
    const std::string label = "velory: " + account;
    GError* error = nullptr;
    if (!secret_password_storev_binary_sync(schema(), table.get(), SECRET_COLLECTION_DEFAULT, label.c_str(),
                                            value.get(), nullptr, &error)) {
        if (error) throwError(error);
        throw SecretStoreError(-1, "The Secret Service did not store the item.");
    }
}

std::optional<std::vector<std::uint8_t>> lookupItem(const std::string& service, const std::string& account) {
    const auto table = attributes(service, account);
    GError* error = nullptr;
    SecretValuePtr value(secret_password_lookupv_binary_sync(schema(), table.get(), nullptr, &error));
    if (error) throwError(error);
    if (!value) return std::nullopt;
    gsize length = 0;
    const gchar* bytes = secret_value_get(value.get(), &length);
    const auto* begin = reinterpret_cast<const std::uint8_t*>(bytes);
    return std::vector<std::uint8_t>(begin, begin + length);
}

void removeItem(const std::string& service, const std::string& account) {
    const auto table = attributes(service, account);
    GError* error = nullptr;
    // FALSE without an error: nothing matched, which is success.
    secret_password_clearv_sync(schema(), table.get(), nullptr, &error);
    if (error) throwError(error);
}

}  // namespace

void LibsecretSecretStore::store(const std::string& service, const std::string& account,
                                 const std::vector<std::uint8_t>& secret) {
    withLibsecret([&] { storeItem(service, account, secret); });
}

std::optional<std::vector<std::uint8_t>> LibsecretSecretStore::lookup(const std::string& service,
                                                                      const std::string& account) {
    return withLibsecret([&] { return lookupItem(service, account); });
}

void LibsecretSecretStore::remove(const std::string& service, const std::string& account) {
    withLibsecret([&] { removeItem(service, account); });
}

}  // namespace velory::app
