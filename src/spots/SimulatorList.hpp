#pragma once
// What is read of the simulator tool's device list ("simctl list -j"), and
// the checks on the developer folder that the simulator tool is run from.

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace bw {

struct SimulatorList {
    struct Device {
        std::string udid; // also the name of the device's folder
        bool isAvailable = true;
        friend bool operator==(const Device&, const Device&) = default;
    };

    // Runtime identifier and its devices, in the order of the output.
    std::vector<std::pair<std::string, std::vector<Device>>> devices;

    // A JSON object whose "devices" maps runtime identifiers to lists of
    // devices, each with a text "udid" and a Boolean "isAvailable"; other keys
    // are ignored, a missing or mistyped field makes the whole list unreadable.
    static std::optional<SimulatorList> decode(std::string_view bytes);

    // The identifiers of every device listed as unavailable, upper-cased.
    std::set<std::string> unavailable() const;

    // The developer folder printed by the folder tool, in normal form: valid
    // UTF-8, trimmed of blanks and line ends, absolute, free of NUL and line
    // breaks, and inside an application bundle (some folder on the way, not
    // the last, of at least five characters ending in ".app" in any case).
    // Nothing for any other output.
    static std::optional<std::string> developerFolder(std::string_view output);

    // Runs a fixed tool through AppleTool::read: no shell, input from the
    // null device, an environment of PATH=/usr/bin:/bin (and DEVELOPER_DIR
    // when a developer folder is given), at most 4 MiB of output. Its
    // standard output only when it ended within the timeout with status 0;
    // nothing when the timeout is not positive, the tool is missing or fails,
    // runs too long or prints too much.
    static std::optional<std::string> readTool(const std::string& tool, const std::vector<std::string>& arguments,
                                               double timeout, const std::optional<std::string>& developerDirectory);

    friend bool operator==(const SimulatorList&, const SimulatorList&) = default;
};

} // namespace bw
