#pragma once
// The application's fixed identity, its version and the per-user support
// folder with the agent socket and the journal in it. Nothing is cached: every
// call reads the environment afresh, and asking creates nothing on disk.

#include "BuildInfo.hpp"

#include <optional>
#include <string>
#include <string_view>

namespace bw {

struct AppInfo {
    static constexpr std::string_view name = "Brimwell";
    static constexpr std::string_view cliName = "brimwell";
    // A build setting; the key-store service name adds a dotted suffix to it.
    static constexpr std::string_view bundleID = BW_BUNDLE_ID;
    // The one argument of a start in the background (the command-line tool's
    // and the MCP server's --launch): the main window waits until it is opened.
    static constexpr std::string_view hiddenStartArgument = "--hidden";

    // The version the build was given, or "0.0.0-dev" when it was given none.
    static std::string version();
    static std::string versionFrom(std::string_view buildVersion);

    // The application bundle (a folder named *.app) that encloses the running
    // executable. Linux programs are not installed as bundles, so this is
    // normally absent; the rule is kept for an executable that does sit at
    // X.app/Contents/MacOS/<name>.
    static std::optional<std::string> appBundle();
    // The rule for a given executable path: resolve every symbolic link, go up
    // three levels, and take that folder when its extension is exactly "app"
    // (case-sensitive) and it is a folder.
    static std::optional<std::string> enclosingBundle(const std::string& executablePath);

    // The support folder: BRIMWELL_SUPPORT_DIR when the variable is present,
    // taken unchanged (no tilde expansion, no normalisation, no product folder;
    // a relative or empty value is taken relative to the current working
    // folder). Otherwise $XDG_DATA_HOME (when absolute, else ~/.local/share)
    // followed by "Brimwell".
    static std::string supportDirectory();
    // supportDirectory followed by "agent.sock" / "journal.jsonl".
    static std::string socketURL();
    static std::string journalURL();
};

} // namespace bw
