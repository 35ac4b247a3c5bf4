// Brimwell's entry point. The full mode dispatch comes with the application
// shell; for now the executable answers --version and --selftest.
#include "model/AppInfo.hpp"
#include "model/Selftest.hpp"

#include <csignal>
#include <cstdio>
#include <cstring>

int main(int argc, char** argv) {
    // A write to a closed socket or pipe must fail with EPIPE, never end the
    // program; in every mode, before anything else.
    std::signal(SIGPIPE, SIG_IGN);
    if (argc == 2 && std::strcmp(argv[1], "--version") == 0) {
        std::printf("%s\n", bw::AppInfo::version().c_str());
        return 0;
    }
    if (argc == 2 && std::strcmp(argv[1], "--selftest") == 0) {
        // Subsystems register their checks here as they arrive.
        return bw::Selftest::run();
    }
    std::printf("%s %s\n", bw::AppInfo::name.data(), bw::AppInfo::version().c_str());
    return 0;
}
