/*
 * Sorts a start by tests on the argument vector, the first match deciding and the windowed
 * application left as the fallback. Separate tests then tell a windowed start's render, hidden and
 * sample-data forms apart. Only the marketing flag keeps state: the arguments recorded under a
 * mutex, and a result computed once from them.
 */
#include "app/StartupDispatch.hpp"

#include "model/AppInfo.hpp"

#include <algorithm>
#include <mutex>

namespace bw::StartupDispatch {

std::string_view lastPathComponent(std::string_view path) {
    while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
    // A path of slashes alone has shrunk to "/" by here; the cut below would make it empty.
    if (path == "/") return path;
    const auto slash = path.rfind('/');
    return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

Decision decide(const std::vector<std::string>& arguments, const std::function<bool(std::string_view)>& isVerb) {
    const auto tool = [](std::vector<std::string> args) { return Decision{Mode::tool, std::move(args)}; };
    // Built on demand, as begin() + 1 is not valid for an empty vector; both callers have two or
    // more arguments by then.
    const auto afterPath = [&] { return std::vector<std::string>(arguments.begin() + 1, arguments.end()); };
    if (arguments.size() >= 2 && arguments[1] == "--selftest") return {Mode::selftest, {}};
    if (arguments.size() >= 2 && isVerb(arguments[1])) return tool(afterPath());
    if (arguments.size() == 2) {
        if (arguments[1] == "--help" || arguments[1] == "-h") return tool({"help"});
        if (arguments[1] == "--version") return tool({"version"});
    }
    // Given "--version extra", with "--version" no verb, the size test above fails: under the
    // tool's name both words go to the tool, under another name the start is windowed.
    if (!arguments.empty() && lastPathComponent(arguments[0]) == AppInfo::cliName) {
        return arguments.size() == 1 ? tool({"help"}) : tool(afterPath());
    }
    return {Mode::windowed, {}};
}

RenderRequest renderRequest(const std::vector<std::string>& arguments) {
    if (arguments.size() < 2 || arguments[1] != "--render-ui") return {};
    if (arguments.size() == 3) return {Render::run, arguments[2], false};
    if (arguments.size() == 4 && arguments[3] == "--marketing") return {Render::run, arguments[2], true};
    return {Render::usage, {}, false};
}

bool hiddenStart(const std::vector<std::string>& arguments) {
    return arguments.size() == 2 && arguments[1] == AppInfo::hiddenStartArgument;
}

bool marketing(const std::vector<std::string>& arguments) {
    const auto has = [&](std::string_view word) {
        return std::find(arguments.begin(), arguments.end(), word) != arguments.end();
    };
    return has("--render-ui") && has("--marketing");
}

bool previewEngine(const char* previewVariable) {
    return previewVariable != nullptr && std::string_view(previewVariable) == "1";
}

} // namespace bw::StartupDispatch

namespace bw {
namespace {

std::mutex flagsMutex;
std::vector<std::string> recordedArguments;

} // namespace

void RenderFlags::recordArguments(std::vector<std::string> arguments) {
    std::lock_guard lock(flagsMutex);
    recordedArguments = std::move(arguments);
}

bool RenderFlags::marketing() {
    // Computed at the first call and kept, so a call before recordArguments would fix false for
    // the whole process.
    static const bool value = [] {
        std::lock_guard lock(flagsMutex);
        return StartupDispatch::marketing(recordedArguments);
    }();
    return value;
}

} // namespace bw
