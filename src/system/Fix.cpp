/*
 * Holds the constant texts of the fixes and builds the DNS shell line as plain text; nothing is
 * run here. The texts are looked up by the number of the enum case, and dnsScript wraps the line
 * from dnsCommand in a quoted script string after escaping it.
 */
#include "system/Fix.hpp"

namespace bw::Fixes {
namespace {

// Rows are found by position, so their order must match the Fix enum: dns is row 0, loginItems row
// 4. A row moved on one side only would show another fix's texts. No row sets a command or a
// relaunch ID.
const std::array<FixDetails, 5>& table() {
    static const std::array<FixDetails, 5> fixes{{
        {"Flush DNS cache", "Makes this computer look up website addresses again. Try it when a site does not load.",
         "It does not make the network faster.",
         "Linux asks for administrator authorization. This clears the DNS cache of the local resolver "
         "(systemd-resolved).",
         true, std::nullopt, std::nullopt, std::nullopt, std::nullopt},
        {"Reset Quick Look thumbnail cache",
         "Clears cached thumbnails. The file manager makes new ones when you look at files again.",
         "It does not fix a missing preview plug-in.", std::nullopt, false, std::nullopt, std::nullopt, std::nullopt,
         std::nullopt},
        {"Relaunch file manager", "Restarts the file manager.", "It does not repair files or disks.",
         "Copies and moves in progress stop. File manager windows reopen.", false, std::nullopt, std::nullopt,
         std::nullopt, std::nullopt},
        {"Relaunch Dock", "Restarts the Dock.", "It does not reset your Dock preferences.",
         "The Dock disappears briefly. It reopens automatically.", false, std::nullopt, std::nullopt, std::nullopt,
         std::nullopt},
        {"Startup applications", "Opens the desktop's Startup Applications settings.", "Brimwell changes nothing here.",
         std::nullopt, false, std::nullopt, std::nullopt, std::nullopt, std::nullopt},
    }};
    return fixes;
}

void replaceAll(std::string& text, std::string_view from, std::string_view to) {
    // The search resumes behind the inserted text. When a backslash at 0 becomes two, it goes on
    // at 2; resuming at 1 would find the new backslash and never end. `from` must not be empty.
    for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
        text.replace(at, from.size(), to);
    }
}

} // namespace

const FixDetails& details(Fix fix) { return table()[static_cast<size_t>(fix)]; }

std::string dnsCommand(std::string_view launchctl, std::string_view flush, std::string_view signal) {
    // The paths are the only parts that vary; callers pass fixed absolute
    // paths, never outside input. "\n" and "\t" below are two characters each
    // (backslash and letter), read by printf and awk.
    std::string line;
    line += flush;
    // A failed flush ends the line with the flusher's own status, so the responder is not
    // signalled after it.
    line += " -flushcache || exit $?; job=$(";
    line += launchctl;
    line += " print system/com.apple.mDNSResponder) || exit 84; ";
    // Prints a pid only when exactly one line matches and the number is above 1. A line of tab and
    // "pid = 412" gives 412, its third field; two such lines, or pid 1, give empty text, which the
    // next test turns into 84.
    line += "pid=$(printf '%s\\n' \"$job\" | /usr/bin/awk '/^\\tpid = [1-9][0-9]*$/ { pid=$3; count++ } END { if "
            "(count == 1 && pid > 1 && pid <= 2147483647) print pid }'); ";
    line += "[ -n \"$pid\" ] || exit 84; ";
    line += signal;
    line += " -HUP \"$pid\" || exit 83";
    return line;
}

std::string dnsScript() {
    std::string line = dnsCommand(defaultLaunchctl, defaultFlusher, defaultSignaller);
    // Backslashes must come first. Done second, this step would also double the backslash just put
    // before each quote, and that quote would then end the script string early.
    replaceAll(line, "\\", "\\\\");
    replaceAll(line, "\"", "\\\"");
    return "do shell script \"" + line + "\" with administrator privileges";
}

} // namespace bw::Fixes
