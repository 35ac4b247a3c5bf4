#pragma once
// The user defaults in one JSON file: an object whose members are the keys and
// their values. Writers hold an exclusive flock on the file's folder while they
// read, change and replace the file; the file is replaced atomically, so
// readers need no lock. A file that is not a JSON object is never overwritten,
// except by replaceUnreadable, which keeps it beside the new one first.

#include "platform/UserDefaults.hpp"

#include <cstddef>
#include <ctime>
#include <string>

namespace bw {

class FileUserDefaults final : public UserDefaults {
public:
    // A larger file is damaged, never read: every agent request reads the store.
    static constexpr std::size_t sizeLimit = 1u << 20;

    explicit FileUserDefaults(std::string path) : path_(std::move(path)) {}

    // The standard store: $XDG_CONFIG_HOME/Brimwell/defaults.json (default
    // ~/.config), the environment read now.
    static FileUserDefaults standard();
    static std::string standardPath();

    const std::string& path() const { return path_; }

    // Removes, under the writers' lock, the temporary files that writers
    // killed before their rename left beside the file, when they were made
    // before `startedAt` (AtomicFile::removeLeftovers). A missing folder holds
    // none. Answers how many were removed, or the errno.
    Result<std::size_t, int> removeLeftovers(const struct timespec& startedAt) const;

    Result<std::optional<std::string>, UserDefaultsError> value(const std::string& key) override;
    Result<bool, UserDefaultsError> update(const std::string& key, const Decide& decide) override;
    // The unreadable file is kept as `path` + ".damaged" (or ".damaged-2" …);
    // a file that cannot be opened or is not a regular file is not replaced
    // (unreadable), nor is anything written when every name is taken.
    Result<UnreadableReplacement, UserDefaultsError> replaceUnreadable(const std::string& key, const Readable& readable,
                                                                       const std::string& value) override;

private:
    std::string path_;
};

} // namespace bw
