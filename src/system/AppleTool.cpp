/*
 * Runs a tool through FixedCommand with a small fixed environment and hands back what it printed.
 * capture reports a finished run whatever its status, and read builds on it to accept only status
 * 0. An empty result does not say which failure caused it.
 */
#include "system/AppleTool.hpp"

#include "system/FixedCommand.hpp"

namespace bw::AppleTool {

std::optional<Capture> capture(const std::string& tool, const std::vector<std::string>& arguments, double timeout,
                               const std::optional<std::string>& developerDirectory, bool includeErrors,
                               std::int64_t limit, std::stop_token stop) {
    // Written as a negation so that NaN is refused too; a test for timeout <= 0 would let it
    // through.
    if (!(timeout > 0)) return std::nullopt;
    CommandEnvironment environment{{"PATH", "/usr/bin:/bin"}};
    if (developerDirectory) environment["DEVELOPER_DIR"] = *developerDirectory;
    FixedCommand command{tool, arguments, includeErrors ? ErrorStream::merged : ErrorStream::discard};
    auto run = command.run(timeout, environment, limit, std::move(stop), terminationGrace);
    if (!run) return std::nullopt;
    return Capture{std::move(run->stdout), run->status};
}

std::optional<std::string> read(const std::string& tool, const std::vector<std::string>& arguments, double timeout,
                                const std::optional<std::string>& developerDirectory, std::stop_token stop) {
    auto captured = capture(tool, arguments, timeout, developerDirectory, false, defaultLimit, std::move(stop));
    // A tool ended by a signal has that signal's nonzero number as its status, so it is refused
    // here as well.
    if (!captured || captured->status != 0) return std::nullopt;
    return std::move(captured->output);
}

} // namespace bw::AppleTool
