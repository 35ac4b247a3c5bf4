#pragma once
// What one start of the executable is, decided from its arguments, the name
// it was started under and the environment, before any window, engine,
// server or Qt application object exists. Pure functions; the entry point
// acts on their answers. All comparisons are exact (case-sensitive).

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace bw::StartupDispatch {

enum class Mode { selftest, tool, windowed };

struct Decision {
    Mode mode = Mode::windowed;
    std::vector<std::string> toolArguments{}; // for Mode::tool, the verb first
    friend bool operator==(const Decision&, const Decision&) = default;
};

// `arguments` is the whole argument vector, the executable path first. In order:
// "--selftest" first runs the self-tests (whatever follows); a verb first runs
// the tool with everything after the path; "--help"/"-h" or "--version" as the
// only argument run the tool's "help" or "version"; an executable whose file
// name is the tool's name runs the tool ("help" when alone, else everything
// after the path); anything else starts the windowed application.
Decision decide(const std::vector<std::string>& arguments, const std::function<bool(std::string_view)>& isVerb);

// The last component of a path, trailing slashes aside ("/x/brimwell/" → "brimwell").
std::string_view lastPathComponent(std::string_view path);

// The windowed start: a render run when "--render-ui" is the first argument.
enum class Render { none, run, usage };
struct RenderRequest {
    Render shape = Render::none;
    std::string directory{}; // Render::run
    bool marketing = false;  // Render::run with "--marketing" after the directory
    friend bool operator==(const RenderRequest&, const RenderRequest&) = default;
};
// Exactly "--render-ui <directory>" or "--render-ui <directory> --marketing";
// any other shape after "--render-ui" is a usage error.
RenderRequest renderRequest(const std::vector<std::string>& arguments);
inline constexpr std::string_view renderUsage = "Usage: Brimwell --render-ui <directory> [--marketing]";
inline constexpr std::string_view renderFailedPrefix = "UI render failed: ";

// A windowed start in the background: AppInfo::hiddenStartArgument as the only
// argument. The tray item shows; the main window waits to be opened.
bool hiddenStart(const std::vector<std::string>& arguments);

// True when the arguments hold "--render-ui" and "--marketing", anywhere.
bool marketing(const std::vector<std::string>& arguments);

// The windowed application runs on sample data when BRIMWELL_PREVIEW is
// exactly "1" (nullptr: unset).
bool previewEngine(const char* previewVariable);

} // namespace bw::StartupDispatch

namespace bw {

// The process-wide marketing-render flag, fixed at its first read. The entry
// point records the arguments before anything reads it.
struct RenderFlags {
    static void recordArguments(std::vector<std::string> arguments);
    static bool marketing();
};

} // namespace bw
