/*
 * Builds setValue and the default replaceUnreadable on the virtual update, so they are as atomic
 * as the store's own update. The in-memory store holds its one mutex for the whole of each call,
 * callbacks included, so a decide or readable callback must not call back into the same store.
 */
#include "platform/UserDefaults.hpp"

namespace bw {

Result<void, UserDefaultsError> UserDefaults::setValue(const std::string& key, const std::string& value) {
    auto stored =
        update(key, [&value](const std::optional<std::string>&) { return std::optional<std::string>(value); });
    if (!stored) return fail(stored.error());
    return {};
}

Result<UnreadableReplacement, UserDefaultsError>
UserDefaults::replaceUnreadable(const std::string& key, const Readable& readable, const std::string& value) {
    // Without a place to keep an unreadable value, only an absent one is replaced.
    std::optional<UserDefaultsError> refused;
    auto stored = update(key, [&](const std::optional<std::string>& current) -> std::optional<std::string> {
        if (!current) return value;
        // A callback can only store or decline, so the refusal leaves through the captured
        // variable and is checked once update has succeeded.
        if (!readable(*current)) refused = UserDefaultsError::notKept;
        return std::nullopt;
    });
    if (!stored)
        return fail(stored.error() == UserDefaultsError::unreadable ? UserDefaultsError::notKept : stored.error());
    if (refused) return fail(*refused);
    // *stored is true only when the key was absent; a value that readable accepts gives false and
    // stays.
    return UnreadableReplacement{*stored, std::nullopt};
}

Result<std::optional<std::string>, UserDefaultsError> MemoryUserDefaults::value(const std::string& key) {
    std::lock_guard lock(mutex_);
    auto found = values_.find(key);
    if (found == values_.end()) return std::optional<std::string>();
    return std::optional<std::string>(found->second);
}

Result<bool, UserDefaultsError> MemoryUserDefaults::update(const std::string& key, const Decide& decide) {
    std::lock_guard lock(mutex_);
    auto found = values_.find(key);
    // decide sees a copy of the current value, and returning nothing leaves the map untouched,
    // without even an empty entry for a new key.
    auto next = decide(found == values_.end() ? std::nullopt : std::optional<std::string>(found->second));
    if (!next) return false;
    values_[key] = std::move(*next);
    return true;
}

Result<UnreadableReplacement, UserDefaultsError>
MemoryUserDefaults::replaceUnreadable(const std::string& key, const Readable& readable, const std::string& value) {
    std::lock_guard lock(mutex_);
    auto found = values_.find(key);
    if (found != values_.end() && readable(found->second)) return UnreadableReplacement{};
    UnreadableReplacement replaced{true, std::nullopt};
    if (found != values_.end()) {
        // The old text is moved out, which is fine because the assignment below overwrites that
        // entry.
        kept_.push_back(std::move(found->second));
        replaced.keptAs = "memory";
    }
    values_[key] = value;
    return replaced;
}

std::vector<std::string> MemoryUserDefaults::kept() {
    std::lock_guard lock(mutex_);
    return kept_;
}

} // namespace bw
