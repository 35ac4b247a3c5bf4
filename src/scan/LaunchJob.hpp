#pragma once
// The launch-job inventory of the Background items screen: every property
// list in the per-user and system launch-agent and launch-daemon folders,
// with the job's label, program, whether that program exists, who signed it,
// and what the service manager says about it. It only reads, within one
// budget of 300 entries and 12 seconds for the folders and every query.
//
// The folders and the service manager (launchctl) are those of the original
// platform; on this system they do not exist, so the inventory is empty and
// complete there. It lives with the scan library because it draws on the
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

    std::string id;                      // full path of the job's property list
    std::optional<std::string> label;
    std::optional<std::string> program;  // absolute path only
    std::optional<std::string> signer;   // CodeSigner title of the program file
    std::optional<bool> missing;         // the program file does not exist
    Status status = Status::unknown;

    friend bool operator==(const LaunchJob&, const LaunchJob&) = default;

    // One folder and the service-manager domain of its jobs.
    struct Source {
        std::string folder;
        std::string domain;  // "gui/<uid>" or "system"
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

    // The status from one `launchctl print` run; with a property-list path,
    // the record must name exactly that file.
    static Status parse(const CommandOutput& output, const std::optional<std::string>& plist);
};

// The texts shown.
BW_ENUM_TEXTS(LaunchJob::Status, {running, "Running"}, {loaded, "Loaded"},
              {unverified, "Label loaded; file not verified"}, {absent, "Not loaded"}, {unknown, "Unknown"})

struct LaunchInventory {
    std::vector<LaunchJob> jobs;  // sorted by label (else path), code point order after NFC
    Coverage coverage;

    friend bool operator==(const LaunchInventory&, const LaunchInventory&) = default;
};

} // namespace bw
