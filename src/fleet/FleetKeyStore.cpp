/*
 * Holds keys and labels in a map behind one mutex, for as long as the object lives, and turns
 * (account, label) pairs into a sorted reader list. The store methods lock before they touch the
 * map and look items up by the whole account, prefix included. listReaders passes on accounts and
 * labels, not keys, and leaves the filtering to fleetReadersOf.
 */
#include "fleet/FleetKeyStore.hpp"

#include <algorithm>

namespace bw {

std::vector<FleetReader> fleetReadersOf(const std::vector<std::pair<std::string, std::string>>& items) {
    constexpr std::string_view prefix = "reader:";
    std::vector<FleetReader> readers;
    for (const auto& [account, label] : items) {
        // Of "peer:ab", "reader:ab" and an unlabelled "reader:cd", only the second passes, with
        // the id "ab".
        if (!account.starts_with(prefix) || label.empty()) continue;
        readers.push_back({account.substr(prefix.size()), label});
    }
    std::stable_sort(readers.begin(), readers.end(), [](const auto& a, const auto& b) { return a.id < b.id; });
    return readers;
}

Result<std::optional<std::string>, FleetKeyError> MemoryFleetKeyStore::key(std::string_view account) {
    std::lock_guard lock(mutex_);
    auto found = items_.find(account);
    // Absence is a success with an empty optional, which callers can tell from a failure.
    if (found == items_.end()) return std::optional<std::string>();
    if (found->second.key.size() != fleetKeySize) return fail(FleetKeyError::invalidRecord());
    return std::optional<std::string>(found->second.key);
}

Result<void, FleetKeyError> MemoryFleetKeyStore::save(std::string_view key, std::string_view account,
                                                      std::string_view label) {
    if (key.size() != fleetKeySize) return fail(FleetKeyError::invalidRecord());
    std::lock_guard lock(mutex_);
    // emplace leaves an existing entry as it was, so the duplicate test and the insertion are one
    // step.
    if (!items_.emplace(std::string(account), Item{std::string(key), std::string(label)}).second)
        return fail(FleetKeyError::duplicate());
    return {};
}

Result<void, FleetKeyError> MemoryFleetKeyStore::remove(std::string_view account) {
    std::lock_guard lock(mutex_);
    if (auto found = items_.find(account); found != items_.end()) items_.erase(found);
    return {};
}

Result<std::vector<FleetReader>, FleetKeyError> MemoryFleetKeyStore::listReaders() {
    std::lock_guard lock(mutex_);
    std::vector<std::pair<std::string, std::string>> all;
    for (const auto& [account, item] : items_) all.emplace_back(account, item.label);
    return fleetReadersOf(all);
}

Result<void, FleetKeyError> MemoryFleetKeyStore::markReaderUsed(std::string_view id) {
    std::lock_guard lock(mutex_);
    auto found = items_.find("reader:" + std::string(id));
    // Testing the old label makes a repeated call change nothing and leaves other labels alone.
    if (found != items_.end() && found->second.label == FleetKeyLabels::notUsedYet)
        found->second.label = std::string(FleetKeyLabels::pairedReader);
    return {};
}

} // namespace bw
