/*
 * Each function makes its own uname(2) call and copies one field of the result into a string;
 * nothing is cached.
 */
#include "platform/MachineInfo.hpp"

#include <sys/utsname.h>

namespace bw::MachineInfo {

std::optional<std::string> architecture() {
    struct utsname name {};
    if (::uname(&name) != 0) return std::nullopt;
    return std::string(name.machine);
}

std::optional<std::string> kernelRelease() {
    struct utsname name {};
    if (::uname(&name) != 0) return std::nullopt;
    return std::string(name.release);
}

} // namespace bw::MachineInfo
