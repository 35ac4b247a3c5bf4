/*
 * Wraps llistxattr with errno results and tells FUSE types from other file systems by name.
 */
#include "platform/ExtendedAttributes.hpp"

#include "platform/RetryEINTR.hpp"

#include <cerrno>
#include <sys/xattr.h>

namespace bw::ExtendedAttributes {

Result<std::size_t, int> listNames(const std::string& path, char* buffer, std::size_t size) {
    const ssize_t n = retryEINTR([&] { return ::llistxattr(path.c_str(), buffer, size); });
    if (n < 0) return fail(errno);
    return static_cast<std::size_t>(n);
}

bool namespacedOnly(std::string_view fsType) {
    // The dot matters: "fuse.sshfs" counts as FUSE, but "fusectl" does not.
    return !(fsType == "fuse" || fsType == "fuseblk" || fsType.starts_with("fuse."));
}

} // namespace bw::ExtendedAttributes
