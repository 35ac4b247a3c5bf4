/*
 * Reads a required path from the environment and ends the program when there is none; an empty
 * value counts as unset.
 */
#include "BuildPaths.hpp"

#include <cstdio>
#include <cstdlib>

namespace bw::test {

std::string buildPath(const char* variable) {
    const char* value = std::getenv(variable);
    if (value == nullptr || *value == '\0') {
        std::fprintf(stderr, "%s is not set: run this test through ctest, or set it as tests/CMakeLists.txt does\n",
                     variable);
        std::abort();
    }
    return value;
}

} // namespace bw::test
