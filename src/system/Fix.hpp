#pragma once
// The five maintenance fixes: their texts, whether they need administrator
// authorization, and what each one runs. The table is constant; the order of
// the cases is the order of the Fixes screen.
//
// On this system the fixes keep their texts. The Quick Look reset and the
// file manager and Dock relaunches have nothing to run here (no command, no
// relaunch record): they are not offered, and a run of one reports "Command
// unavailable". See FixRunner.hpp.

#include "model/EnumText.hpp"
#include "system/FixedCommand.hpp"

#include <array>
#include <optional>
#include <string>
#include <string_view>

namespace bw {

// JSON form and raw value: the case name ("dns", "quickLook", ...).
enum class Fix { dns, quickLook, finder, dock, loginItems };
BW_ENUM_CASES(Fix, dns, quickLook, finder, dock, loginItems)

struct FixDetails {
    std::string_view title;
    std::string_view effect;
    std::string_view scope;
    std::optional<std::string_view> confirmation;     // none: runs without a confirmation step
    bool admin = false;                               // asks for administrator authorization
    std::optional<FixedCommand> command;              // run through the command runner
    std::optional<std::string_view> relaunchBundleID; // present: the fix is a relaunch
    std::optional<std::string_view> relaunchExecutable;
    std::optional<std::string_view> relaunched; // detail of a successful relaunch
};

namespace Fixes {

// Every fix in declaration order.
constexpr std::array<Fix, 5> allCases() { return enumAllCases<Fix>(); }
// The fix whose raw value is exactly `text` (case-sensitive), or none.
inline std::optional<Fix> fromRawValue(std::string_view text) { return enumFromText<Fix>(text); }
inline std::string_view rawValue(Fix fix) { return enumText(fix); }

const FixDetails& details(Fix fix);

// The one-line shell text of the DNS fix, from the absolute paths of the
// service manager, the directory-cache flusher and the signal sender. It
// ends with 84 when the DNS responder's single pid cannot be found and with
// 83 when it cannot be signalled.
std::string dnsCommand(std::string_view launchctl, std::string_view flush, std::string_view signal);

inline constexpr std::string_view defaultLaunchctl = "/bin/launchctl";
inline constexpr std::string_view defaultFlusher = "/usr/bin/dscacheutil";
inline constexpr std::string_view defaultSignaller = "/bin/kill";

// The administrator script source of the original platform that runs
// dnsCommand with the default paths (backslashes doubled, then double quotes
// escaped, between "do shell script \"" and "\" with administrator privileges").
std::string dnsScript();

} // namespace Fixes
} // namespace bw
