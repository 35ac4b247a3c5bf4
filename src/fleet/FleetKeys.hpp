#pragma once
// FleetKeys: the fleet's keys in the desktop's secret store, one item per key
// with the attributes "service" (the bundle identifier + ".fleet") and
// "account", the item's label, and the 32 raw key bytes as a binary secret.
// Keys are never written anywhere else, logged or shown. Every store call is
// bounded; with no secret service reachable every operation fails with
// `keychain(code)`.
//
// The store itself replaces an item with the same attributes, so `save`
// looks first, under a process mutex and a per-user file lock, and answers
// `duplicate` rather than overwrite.

#include "fleet/FleetKeyStore.hpp"
#include "platform/SecretStore.hpp"

#include <chrono>
#include <functional>
#include <string>

namespace bw {

class FleetKeys final : public FleetKeyStore {
public:
    struct Options {
        // Whether this build may hold fleet keys; builds are not code-signed
        // here, so every build is trusted unless a caller says otherwise.
        std::function<bool()> trustedBuild = [] { return true; };
        // The per-user folder of "fleet-keys.lock" (empty: the support folder).
        std::string lockFolder;
        // How long one call to the secret store may wait.
        std::chrono::milliseconds bound = std::chrono::seconds(5);
    };

    FleetKeys();
    explicit FleetKeys(Options options);

    // `count` bytes from getrandom; a failure is random(errno).
    static Result<std::string, FleetKeyError> randomBytes(std::size_t count);

    Result<std::optional<std::string>, FleetKeyError> key(std::string_view account) override;
    Result<void, FleetKeyError> save(std::string_view key, std::string_view account, std::string_view label) override;
    Result<void, FleetKeyError> remove(std::string_view account) override;
    Result<std::vector<FleetReader>, FleetKeyError> listReaders() override;
    Result<void, FleetKeyError> markReaderUsed(std::string_view id) override;

    // The "service" attribute of every fleet item.
    static std::string serviceName();

private:
    Result<void, FleetKeyError> trusted() const;

    Options options_;
    SecretStore store_;
};

} // namespace bw
