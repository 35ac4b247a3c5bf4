#pragma once
// The launch-job inventory of the Background items screen: every property
// list in the per-user and system launch-agent and launch-daemon folders,
// with the job's label, program, whether that program exists, who signed it,
// and what the service manager says about it. It only reads, within one
// budget of 300 entries and 12 seconds for the folders and every query.
//
// The folders and the service manager (launchctl) of `inventory` are those
// of the original platform; on this system they do not exist. What starts
// with the user's session here is listed by `startupInventory`: the XDG
// autostart entries and the enabled systemd user units, read-only, within
// the same budget. It lives with the scan library because it draws on the
// walk budget.

#include "model/SpotScan.hpp"
#include "scan/ScanBudget.hpp"
#include "system/CodeSigner.hpp"
#include "system/FixedCommand.hpp"

#include <cstdint>
#include <functional>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

namespace bw {

struct LaunchInventory;

struct LaunchJob {
    enum class Status { running, loaded, unverified, absent, unknown };

    std::string id; // full path of the job's property list
    std::optional<std::string> label;
    std::optional<std::string> program; // absolute path only
    std::optional<std::string> signer;  // CodeSigner title of the program file
    std::optional<bool> missing;        // the program file does not exist
    Status status = Status::unknown;

    friend bool operator==(const LaunchJob&, const LaunchJob&) = default;

    // One folder and the service-manager domain of its jobs.
    struct Source {
        std::string folder;
        std::string domain; // "gui/<uid>" or "system"
    };
    // The three folders of a user's home in order: the user's LaunchAgents
    // ("gui/<uid>"), /Library/LaunchAgents ("gui/<uid>"), /Library/LaunchDaemons ("system").
    static std::vector<Source> sources(const std::string& home, uint32_t uid);

    // The ways the inventory looks at the system; tests replace them.
    struct Probes {
        // Runs one service-manager query (the command runner by default).
        std::function<Result<CommandOutput, CommandFailure>(const FixedCommand&, double timeout, int64_t limit,
                                                            std::stop_token)>
            query;
        std::function<CodeSigner(const std::string&)> signer;
        // Runs one `systemctl --user` query; by default with the runner's
        // environment plus this session's XDG_RUNTIME_DIR and
        // DBUS_SESSION_BUS_ADDRESS, which it needs to reach the user manager.
        std::function<Result<CommandOutput, CommandFailure>(const FixedCommand&, double timeout, int64_t limit,
                                                            std::stop_token)>
            userQuery;

        static Probes system();
    };

    static constexpr int64_t budgetItems = 300;
    static constexpr double budgetSeconds = 12;
    static constexpr double queryTimeout = 0.6;
    static constexpr int64_t queryLimit = 131'072;

    // Blocks its thread for up to about 12 seconds plus one query.
    static LaunchInventory inventory(const std::string& home, uint32_t uid, std::stop_token stop = {});
    static LaunchInventory inventory(const std::vector<Source>& sources, const Probes& probes,
                                     std::stop_token stop = {}, UptimeClock clock = {});

    // The autostart folders in precedence order: $XDG_CONFIG_HOME/autostart
    // (default ~/.config), then <dir>/autostart for each of $XDG_CONFIG_DIRS
    // (default /etc/xdg).
    static std::vector<std::string> autostartFolders(const std::string& home);
    // The systemd user unit folders where an enabled unit's file is looked up.
    static std::vector<std::string> userUnitFolders(const std::string& home);
    static constexpr const char* systemctl = "/usr/bin/systemctl";

    // What starts with the user's session: every ".desktop" entry of the
    // autostart folders (an entry hides one of the same file name in a later
    // folder; Hidden=true or X-GNOME-Autostart-enabled=false reads as "Not
    // loaded", any other as "Loaded"), then every enabled systemd user unit
    // ("Running" when it runs, else "Loaded"). An entry's label is its file
    // name without ".desktop", its program the first word of Exec (looked up
    // in the standard PATH when it has no "/"); a unit's label is its name and
    // its id the unit file found in the unit folders (else the name). Both
    // systemctl queries are bounded like a launchctl query. Sorted as
    // `inventory` sorts. Blocks its thread for up to about 12 seconds.
    static LaunchInventory startupInventory(const std::string& home, std::stop_token stop = {});
    static LaunchInventory startupInventory(const std::vector<std::string>& autostart,
                                            const std::vector<std::string>& unitFolders, const Probes& probes,
                                            std::stop_token stop = {}, UptimeClock clock = {});

    // The unit names of `systemctl --user list-unit-files` or `list-units`
    // output without legend: the first word of each line.
    static std::vector<std::string> unitNames(const std::string& output);

    // The status from one `launchctl print` run; with a property-list path,
    // the record must name exactly that file.
    static Status parse(const CommandOutput& output, const std::optional<std::string>& plist);
};

// The texts shown.
BW_ENUM_TEXTS(LaunchJob::Status, {running, "Running"}, {loaded, "Loaded"},
              {unverified, "Label loaded; file not verified"}, {absent, "Not loaded"}, {unknown, "Unknown"})

struct LaunchInventory {
    std::vector<LaunchJob> jobs; // sorted by label (else path), code point order after NFC
    Coverage coverage;

    friend bool operator==(const LaunchInventory&, const LaunchInventory&) = default;
};

} // namespace bw
