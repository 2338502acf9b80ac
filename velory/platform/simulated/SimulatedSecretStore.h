// SimulatedSecretStore: a SecretStore in memory that tests drive. It keeps items by service
// and account, counts the calls, and refuses the next stores or every call when told to, the
// way a locked or broken keyring would (the previous secret stays). Any thread.
#pragma once

#include "velory/platform/SecretStore.h"

#include <map>
#include <mutex>
#include <utility>

namespace velory::app {

class SimulatedSecretStore final : public SecretStore {
public:
    // GError code the refusals carry.
    static constexpr std::int32_t kRefusedCode = 2;

    void refuseStores(int count);
    void refuseEverything(bool refuse);
    int storeCount() const;
    int removeCount() const;
    std::map<std::pair<std::string, std::string>, std::vector<std::uint8_t>> items() const;

    void store(const std::string& service, const std::string& account, const std::vector<std::uint8_t>& secret) override;
    std::optional<std::vector<std::uint8_t>> lookup(const std::string& service, const std::string& account) override;
    void remove(const std::string& service, const std::string& account) override;

private:
    mutable std::mutex mutex_;
    std::map<std::pair<std::string, std::string>, std::vector<std::uint8_t>> items_;
    int refusedStores_ = 0;
    bool refuseEverything_ = false;
    int stores_ = 0;
    int removes_ = 0;
};

}  // namespace velory::app
