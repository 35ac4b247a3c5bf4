#pragma once
// The user defaults: a small store of values under text keys that survive
// restarts. A value is the text of one JSON value. The file store
// (model/FileUserDefaults.hpp) keeps them in one JSON file; MemoryUserDefaults
// keeps them in memory for tests and previews.

#include "platform/Result.hpp"

#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace bw {

enum class UserDefaultsError {
    unreadable,   // the store exists but cannot be read or understood
    invalidValue, // a value to store that is not one JSON value
    writeFailed,  // the new contents could not be written
    notKept,      // an unreadable store could not be kept beside the new one, so nothing was written
};

// What replaceUnreadable found and did.
struct UnreadableReplacement {
    bool stored = false;               // the value is now stored under the key
    std::optional<std::string> keptAs; // where the unreadable store was kept
};

class UserDefaults {
public:
    virtual ~UserDefaults() = default;

    // The value stored under `key`, or nothing.
    virtual Result<std::optional<std::string>, UserDefaultsError> value(const std::string& key) = 0;

    // Decides a new value from the current one and stores it, as one step that
    // no other writer (in this or another process) can interleave with.
    // `decide` returns the value to store, or nothing to leave the store as it
    // is. The result tells whether something was stored.
    using Decide = std::function<std::optional<std::string>(const std::optional<std::string>& current)>;
    virtual Result<bool, UserDefaultsError> update(const std::string& key, const Decide& decide) = 0;

    // Stores `value` under `key`.
    Result<void, UserDefaultsError> setValue(const std::string& key, const std::string& value);

    // Stores `value` under `key` over what cannot be read, as one step like
    // update: when the store cannot be read as a whole, or its value under
    // `key` fails `readable`, the store as it stands is first kept beside it
    // under a name that says it is damaged, never over an earlier one; the
    // value then joins the store's other values, or starts a new store when
    // none could be read. Nothing stored under `key` yet: the value is
    // stored. A value that `readable` accepts is left as it is. A store that
    // cannot keep what it replaces fails with notKept (the default).
    using Readable = std::function<bool(const std::string& value)>;
    virtual Result<UnreadableReplacement, UserDefaultsError>
    replaceUnreadable(const std::string& key, const Readable& readable, const std::string& value);
};

// A store in memory. It holds values as given (it does not check their JSON).
class MemoryUserDefaults final : public UserDefaults {
public:
    Result<std::optional<std::string>, UserDefaultsError> value(const std::string& key) override;
    Result<bool, UserDefaultsError> update(const std::string& key, const Decide& decide) override;
    // An unreadable value is kept in memory (keptAs "memory"), see kept().
    Result<UnreadableReplacement, UserDefaultsError> replaceUnreadable(const std::string& key, const Readable& readable,
                                                                       const std::string& value) override;

    // The unreadable values that replaceUnreadable kept, oldest first.
    std::vector<std::string> kept();

private:
    std::mutex mutex_;
    std::map<std::string, std::string> values_;
    std::vector<std::string> kept_;
};

} // namespace bw
