#include "velory/platform/simulated/SimulatedSecretStore.h"

namespace velory::app {

void SimulatedSecretStore::refuseStores(int count) {
    std::lock_guard lock(mutex_);
    refusedStores_ = count;
}

void SimulatedSecretStore::refuseEverything(bool refuse) {
    std::lock_guard lock(mutex_);
    refuseEverything_ = refuse;
}

int SimulatedSecretStore::storeCount() const {
    std::lock_guard lock(mutex_);
    return stores_;
}

int SimulatedSecretStore::removeCount() const {
    std::lock_guard lock(mutex_);
    return removes_;
}

std::map<std::pair<std::string, std::string>, std::vector<std::uint8_t>> SimulatedSecretStore::items() const {
    std::lock_guard lock(mutex_);
    return items_;
}

void SimulatedSecretStore::store(const std::string& service, const std::string& account,
                                 const std::vector<std::uint8_t>& secret) {
    std::lock_guard lock(mutex_);
    ++stores_;
    if (refuseEverything_ || refusedStores_ > 0) {
        if (refusedStores_ > 0) --refusedStores_;
        throw SecretStoreError(kRefusedCode, "The collection is locked");
    }
    items_[{service, account}] = secret;
}

std::optional<std::vector<std::uint8_t>> SimulatedSecretStore::lookup(const std::string& service,
                                                                      const std::string& account) {
    std::lock_guard lock(mutex_);
    if (refuseEverything_) throw SecretStoreError(kRefusedCode, "The collection is locked");
    auto it = items_.find({service, account});
    if (it == items_.end()) return std::nullopt;
    return it->second;
}

void SimulatedSecretStore::remove(const std::string& service, const std::string& account) {
    std::lock_guard lock(mutex_);
    ++removes_;
    if (refuseEverything_) throw SecretStoreError(kRefusedCode, "The collection is locked");
    items_.erase({service, account});
}

}  // namespace velory::app
