#include "platform/UserDefaults.hpp"

namespace bw {

Result<void, UserDefaultsError> UserDefaults::setValue(const std::string& key, const std::string& value) {
    auto stored =
        update(key, [&value](const std::optional<std::string>&) { return std::optional<std::string>(value); });
    if (!stored) return fail(stored.error());
    return {};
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
    auto next = decide(found == values_.end() ? std::nullopt : std::optional<std::string>(found->second));
    if (!next) return false;
    values_[key] = std::move(*next);
    return true;
}

} // namespace bw
