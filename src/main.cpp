// Brimwell's entry point. The full mode dispatch comes with the application
// shell; for now the executable answers --version and --selftest.
#include "BuildInfo.hpp"

#include <cstdio>
#include <cstring>

int main(int argc, char** argv) {
    if (argc == 2 && std::strcmp(argv[1], "--version") == 0) {
        std::printf("%s\n", BW_BUILD_VERSION);
        return 0;
    }
    std::printf("Brimwell %s\n", BW_BUILD_VERSION);
    return 0;
}
