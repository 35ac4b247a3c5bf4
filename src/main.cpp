// Brimwell's entry point: the self-tests, the command-line tool (verbs, a
// lone --help, -h or --version, and every start under the name "brimwell"),
// or the windowed start (ui/GUI.hpp), which also answers "--render-ui".
#include "app/StartupDispatch.hpp"
#include "cli/CLICommand.hpp"
#include "cli/CLIRun.hpp"
#include "model/Selftest.hpp"
#include "ui/GUI.hpp"
#include "ui/SelftestRegistration.hpp"

#include <csignal>
#include <string>
#include <vector>

int main(int argc, char** argv) {
    // A write to a closed socket or pipe must fail with EPIPE, never end the
    // program; in every mode, before anything else.
    std::signal(SIGPIPE, SIG_IGN);
    // Decided before any Qt application object exists: the tool never makes
    // one, so verbs and mcp work without a display.
    const std::vector<std::string> arguments(argv, argv + argc);
    bw::RenderFlags::recordArguments(arguments);
    const auto decision = bw::StartupDispatch::decide(arguments, bw::CLI::isVerb);
    switch (decision.mode) {
    case bw::StartupDispatch::Mode::selftest: return bw::runSelftests(argc, argv);
    case bw::StartupDispatch::Mode::tool: return bw::CLI::run(decision.toolArguments);
    case bw::StartupDispatch::Mode::windowed: break;
    }
    return bw::GUI::run(argc, argv, arguments);
}
