#pragma once
// The fleet's small files (the peer list, the replay log): a bounded read of
// a regular file that never follows a final symbolic link, private folders
// (0700) and atomic replacement through a ".fleet-<UUID>" temporary file
// (0600, created exclusively, synced, renamed over the target, folder synced).
// Errors are SocketError with a "fleet-file-…" tag, or FleetKeyError
// invalidRecord for a file that is not regular or is too large.

#include "agent/SocketError.hpp"
#include "fleet/FleetKeyStore.hpp"
#include "platform/Result.hpp"
#include "platform/UniqueFd.hpp"

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace bw {

using FleetFileError = std::variant<SocketError, FleetKeyError>;

namespace FleetFile {

// The file's bytes, or nothing when it does not exist.
Result<std::optional<std::string>, FleetFileError> read(const std::string& path, std::size_t limit);

// Creates the folder and missing parents (0700); an existing folder is kept as it is.
Result<void, FleetFileError> createDirectory(const std::string& folder);

// The tag of a replacement whose file was replaced but whose folder could
// not be flushed: the new contents are in place, though a crash may still
// lose them.
inline constexpr const char* folderSyncTag = "fleet-folder-sync";

// Replaces the file's contents atomically; the target ends up 0600.
Result<void, FleetFileError> replace(const std::string& path, std::string_view bytes);

// Whether a failed replacement left the new contents in place.
bool replacedAnyway(const FleetFileError& error);

// Opens (creating, 0600) the lock file and holds an exclusive flock on it
// until the descriptor is dropped. Failures carry the two tags given.
Result<UniqueFd, SocketError> lock(const std::string& path, const char* openTag, const char* lockTag);

// A fresh random UUID (version 4) in upper-case standard form.
std::string newUUID();

} // namespace FleetFile
} // namespace bw
