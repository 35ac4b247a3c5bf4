#pragma once
// Extended attribute names of a file, links not followed, and which file
// systems can carry names outside the kernel's namespaces.

#include "platform/Result.hpp"

#include <cstddef>
#include <string>
#include <string_view>

namespace bw::ExtendedAttributes {

// llistxattr(2): with no buffer (size 0) the size of the NUL-separated name
// list, else the bytes written to `buffer`. Errors are errno values.
Result<std::size_t, int> listNames(const std::string& path, char* buffer, std::size_t size);

// True when the kernel confines every attribute name on a file system of this
// type to its namespaces (user., trusted., security., system.). FUSE file
// systems ("fuse", "fuse.<name>", "fuseblk") hand any name to their daemon,
// so names of other systems' conventions can appear only there.
bool namespacedOnly(std::string_view fsType);

} // namespace bw::ExtendedAttributes
