/*
 * Turns the file system's figures into a VolumeStatus and the snapshot tool's text into
 * SnapshotInfo values. The volume goes from read, which fills Figures, to status, which decides
 * whether they make a reading; the snapshots go from the tool's run, whose answer is judged as a
 * whole, to parseSnapshots, which picks out the names. Nothing is kept between calls, and a
 * failure comes back as an absent value.
 */
#include "engine/EngineVolume.hpp"

#include "engine/ToolText.hpp"
#include "platform/RetryEINTR.hpp"
#include "platform/Unicode.hpp"
#include "platform/Volumes.hpp"

#include <cerrno>
#include <limits>
#include <sys/statvfs.h>

namespace bw::EngineVolume {
namespace {

constexpr std::string_view timeMachinePrefix = "com.apple.TimeMachine.";
constexpr std::string_view osUpdatePrefix = "com.apple.os.update";

// count · unit, held at the top of the signed range.
std::int64_t bytes(std::uint64_t count, std::uint64_t unit) {
    std::uint64_t product = 0;
    // The second test catches a product that fits in 64 unsigned bits but would turn negative in
    // the cast: 2^51 blocks of 4096 bytes make 2^63, one too many, and give 2^63 - 1.
    if (__builtin_mul_overflow(count, unit, &product) || product > std::numeric_limits<std::int64_t>::max())
        return std::numeric_limits<std::int64_t>::max();
    return static_cast<std::int64_t>(product);
}

} // namespace

std::optional<VolumeStatus> read(Date at, const std::string& root) {
    struct statvfs sv {};
    const int rc = retryEINTR([&] { return ::statvfs(root.c_str(), &sv); });
    if (rc != 0) return std::nullopt;
    Figures figures;
    figures.total = bytes(sv.f_blocks, sv.f_frsize);
    figures.available = bytes(sv.f_bavail, sv.f_frsize);
    figures.importantAvailable = figures.available;
    if (auto label = Volumes::label(root)) figures.name = Unicode::repairedUTF8(*label);
    return status(figures, at);
}

std::optional<VolumeStatus> status(const Figures& figures, Date at) {
    if (!figures.total || !figures.importantAvailable || !figures.available) return std::nullopt;
    VolumeStatus volume;
    volume.name = figures.name ? *figures.name : "Disk";
    volume.capacity = *figures.total;
    // Compared as unsigned, so a negative figure is out of range too.
    const auto important = static_cast<std::uint64_t>(*figures.importantAvailable);
    const auto ceiling = static_cast<std::uint64_t>(std::max<std::int64_t>(*figures.total, 0));
    // With a total of 1000, 1000 is kept and 1001 gives -1; a negative total makes the ceiling 0.
    volume.available = important <= ceiling ? *figures.importantAvailable : -1;
    volume.freeNow = *figures.available;
    volume.sampledAt = at;
    return volume;
}

std::optional<std::vector<SnapshotInfo>> snapshots(double timeout, const SnapshotTool& tool) {
    auto captured = tool ? tool(timeout)
                         : AppleTool::capture(snapshotTool, {"listlocalsnapshots", "/"}, timeout, std::nullopt, false,
                                              AppleTool::defaultLimit);
    if (!captured || captured->status != 0 || !Unicode::isValidUTF8(captured->output)) return std::nullopt;
    const std::vector<std::string> lines = ToolText::lines(captured->output);
    if (lines.empty()) return std::nullopt;
    // A header line alone is enough and leads to an empty list, which callers can tell from the
    // absent value of a failed listing.
    bool recognised = lines.front().starts_with("Snapshots for ") || lines.front().starts_with("Local snapshots for ");
    for (std::size_t i = 0; i < lines.size() && !recognised; ++i) recognised = lines[i].starts_with("com.apple.");
    if (!recognised) return std::nullopt;
    return parseSnapshots(captured->output);
}

std::vector<SnapshotInfo> parseSnapshots(std::string_view text) {
    std::vector<SnapshotInfo> out;
    for (std::string& line : ToolText::lines(text)) {
        if (line.starts_with(osUpdatePrefix)) {
            out.push_back(SnapshotInfo{std::move(line), std::nullopt, true});
        } else if (line.starts_with(timeMachinePrefix)) {
            // The stamp after the prefix has the form YYYY-MM-DD-HHMMSS, 17 characters, which
            // leaves out a suffix such as ".local". It is parsed before the line is moved from,
            // since the view points into it.
            auto date = ToolText::parseStamp(std::string_view(line).substr(timeMachinePrefix.size(), 17));
            out.push_back(SnapshotInfo{std::move(line), date, false});
        }
    }
    return out;
}

} // namespace bw::EngineVolume
