#pragma once
// Where a test writes the pictures it draws of the shell.

#include <cstdlib>
#include <string>

namespace bw::test {

// BW_SHELL_IMAGES when set (the pictures are to be looked at), else
// `fallback` (a temporary folder removed afterwards).
inline std::string shellImageFolder(const std::string& fallback) {
    const char* wanted = std::getenv("BW_SHELL_IMAGES");
    return wanted && *wanted ? std::string(wanted) : fallback;
}

} // namespace bw::test
