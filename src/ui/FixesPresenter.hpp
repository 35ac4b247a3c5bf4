#pragma once
// What the Fixes screen shows, from the model's values alone: which fixes
// are listed, each fix's last-run line, status line and button, and the
// rows of the background items.

#include "model/Facilities.hpp"
#include "scan/LaunchJob.hpp"
#include "system/Fix.hpp"
#include "system/MaintenanceEvent.hpp"

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace bw {

// The fixes listed, in table order. The sample machine lists all five; a
// live machine lists only those whose facility exists here.
std::vector<Fix> listedFixes(bool preview, const Facilities& facilities);

enum class FixStatusKind { none, running, error, recorded };

struct FixStatus {
    FixStatusKind kind = FixStatusKind::none;
    std::string text;
    friend bool operator==(const FixStatus&, const FixStatus&) = default;
};

struct FixInputs {
    // AppModel::latestFixes: absent before the history loads or when it
    // cannot be read.
    std::optional<std::map<Fix, MaintenanceEvent>> latestFixes;
    std::optional<Fix> runningFix;
    std::map<Fix, std::string> fixErrors;
    bool locked = false;
};

struct FixRow {
    Fix fix = Fix::dns;
    std::string title;
    std::string effect;
    std::string scope;
    std::string lastRun; // "Last run <date>", "Never run", "Last run unknown"
    std::string button;  // "Open" or "Run"
    bool enabled = false;
    bool asksFirst = false; // a confirmation comes before the run
    bool asksPassword = false;
    FixStatus status;
    friend bool operator==(const FixRow&, const FixRow&) = default;
};

// "Running..." for the running fix, then the history error, then the last
// event's recorded text, else nothing.
FixStatus fixStatus(Fix fix, const FixInputs& in);
std::string lastRunLine(Fix fix, const FixInputs& in);
FixRow presentFix(Fix fix, const FixInputs& in);

inline constexpr std::string_view backgroundItemsNote =
    "Programs that start by themselves. To turn one off, use Startup Applications in Settings.";
// The note under "Background items": it names Startup Applications, so only
// where that panel is installed (always on the sample machine).
std::optional<std::string_view> backgroundItemsHint(bool preview, const Facilities& facilities);

struct LaunchJobRow {
    std::string id;
    std::string label;                  // or "Unknown label"
    std::optional<std::string> program; // Display::path; none: "Program unknown"
    // "Signed by …" or "Signer unknown" on the sample machine; none on a live
    // one, where programs carry no signature.
    std::optional<std::string> signer;
    std::string status;
    bool missing = false; // "Program missing"
    friend bool operator==(const LaunchJobRow&, const LaunchJobRow&) = default;
};

LaunchJobRow presentLaunchJob(const LaunchJob& job, bool preview);

} // namespace bw
