#pragma once
// Time stamps of a file that its status snapshot does not carry.

#include "platform/Date.hpp"

#include <optional>
#include <string>

namespace bw::FileTimes {

// When the file's contents were last read (its access time), without
// following a final symbolic link; nothing when it cannot be read or the file
// system does not keep it.
std::optional<Date> accessDate(const std::string& path);

} // namespace bw::FileTimes
