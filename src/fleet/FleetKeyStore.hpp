#pragma once
// Where the fleet keeps its 32-byte keys: "peer:<id>" keys with which this
// machine reads a paired one, "reader:<id>" keys with which paired machines
// read this one. FleetKeyStore is the interface every fleet part uses;
// FleetKeys (fleet/FleetKeys.hpp) is the desktop's secret store, and
// MemoryFleetKeyStore serves tests and previews with the same results.

#include "platform/Result.hpp"

#include <cstddef>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace bw {

struct FleetReader {
    std::string id;    // the account after "reader:"
    std::string label; // "Not used yet" until its first answered request, then "Paired reader"

    friend bool operator==(const FleetReader&, const FleetReader&) = default;
};

struct FleetKeyError {
    enum class Kind {
        keychain,      // the secret store answered with this code
        random,        // the system random source failed with this errno
        unsignedBuild, // this build may not hold fleet keys
        duplicate,     // an item for the account exists already
        invalidRecord, // a key of the wrong length, an answer of the wrong shape, an unusable file
    };
    Kind kind = Kind::invalidRecord;
    std::int32_t status = 0;

    static FleetKeyError keychain(std::int32_t code) { return {Kind::keychain, code}; }
    static FleetKeyError random(std::int32_t code) { return {Kind::random, code}; }
    static constexpr FleetKeyError unsignedBuild() { return {Kind::unsignedBuild, 0}; }
    static constexpr FleetKeyError duplicate() { return {Kind::duplicate, 0}; }
    static constexpr FleetKeyError invalidRecord() { return {Kind::invalidRecord, 0}; }

    friend bool operator==(const FleetKeyError&, const FleetKeyError&) = default;
};

namespace FleetKeyLabels {
inline constexpr std::string_view notUsedYet = "Not used yet";
inline constexpr std::string_view pairedReader = "Paired reader";
} // namespace FleetKeyLabels

inline constexpr std::size_t fleetKeySize = 32;

class FleetKeyStore {
public:
    virtual ~FleetKeyStore() = default;

    // The key stored for a whole account ("peer:…" or "reader:…"); nothing
    // when there is no item. A stored key that is not 32 bytes is invalidRecord.
    virtual Result<std::optional<std::string>, FleetKeyError> key(std::string_view account) = 0;
    // Stores a new 32-byte key; an existing item is never replaced (duplicate).
    virtual Result<void, FleetKeyError> save(std::string_view key, std::string_view account,
                                             std::string_view label) = 0;
    // Deletes the account's item; a missing item is no failure.
    virtual Result<void, FleetKeyError> remove(std::string_view account) = 0;
    // The readers with a label, sorted by id.
    virtual Result<std::vector<FleetReader>, FleetKeyError> listReaders() = 0;
    // Relabels "reader:<id>" from "Not used yet" to "Paired reader"; anything
    // else (no item, already marked) is left alone and is no failure.
    virtual Result<void, FleetKeyError> markReaderUsed(std::string_view id) = 0;
};

// Readers from (account, label) pairs: reader accounts with a non-empty label,
// sorted by id. Shared by the stores.
std::vector<FleetReader> fleetReadersOf(const std::vector<std::pair<std::string, std::string>>& items);

class MemoryFleetKeyStore final : public FleetKeyStore {
public:
    Result<std::optional<std::string>, FleetKeyError> key(std::string_view account) override;
    Result<void, FleetKeyError> save(std::string_view key, std::string_view account, std::string_view label) override;
    Result<void, FleetKeyError> remove(std::string_view account) override;
    Result<std::vector<FleetReader>, FleetKeyError> listReaders() override;
    Result<void, FleetKeyError> markReaderUsed(std::string_view id) override;

private:
    struct Item {
        std::string key;
        std::string label;
    };
    std::mutex mutex_;
    std::map<std::string, Item, std::less<>> items_;
};

} // namespace bw
