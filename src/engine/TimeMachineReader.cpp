/*
 * Turns the text printed by the backup tool into a BackupStatus and can start a backup. `read` and
 * `start` hand fixed argument lists to a runner, by default `command`, and pass what comes back to
 * `destinations`, `running` and `lastCompleted`, which only parse text. An absent optional means
 * "could not be read" throughout, so callers compare with `true` to keep unknown apart from yes.
 */
#include "engine/TimeMachineReader.hpp"

#include "engine/ToolText.hpp"
#include "model/FSPath.hpp"
#include "platform/AsciiCase.hpp"
#include "platform/SmallPlist.hpp"
#include "platform/Unicode.hpp"
#include "system/AppleTool.hpp"

#include <asio/redirect_error.hpp>
#include <asio/steady_timer.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>

#include <array>
#include <chrono>

namespace bw::TimeMachineReader {
namespace {

const std::vector<std::string> destinationInfo = {"destinationinfo", "-X"};
const std::vector<std::string> statusCommand = {"status", "-X"};
const std::vector<std::string> latestBackup = {"latestbackup", "-t"};
const std::vector<std::string> startBackup = {"startbackup", "--auto"};

// Entries must be lower case and without outer blanks, because they are compared with the whole
// output after it is trimmed and lowered.
constexpr std::array<std::string_view, 3> noDestinationTexts = {
    "no destinations configured", "no destinations configured.", "tmutil: no destinations configured."};

// Matches the entire output, not a part of it: " No destinations configured.\n" is trimmed and
// lowered to "no destinations configured." and matches, while the same words inside a longer
// message do not. Output of only blanks is no match.
bool noDestinationText(std::string_view output) {
    if (!Unicode::isValidUTF8(output)) return false;
    constexpr std::string_view blanks = " \t\n\r\v\f";
    const auto first = output.find_first_not_of(blanks);
    if (first == std::string_view::npos) return false;
    std::string text(output.substr(first, output.find_last_not_of(blanks) - first + 1));
    lowerASCII(text);
    for (std::string_view known : noDestinationTexts)
        if (text == known) return true;
    return false;
}

// Folds a failed run and unreadable output into the same absent value.
std::optional<bool> runningIn(const std::optional<std::string>& output) {
    return output ? running(*output) : std::nullopt;
}

} // namespace

std::optional<std::string> command(const std::vector<std::string>& arguments) {
    // The message that no destination exists is plain text rather than a property list, so this
    // one command keeps its output even on a failing status and leaves the judgement to
    // `destinations`.
    const bool info = !arguments.empty() && arguments.front() == "destinationinfo";
    auto captured = AppleTool::capture(tool, arguments, timeout, std::nullopt, info, outputLimit);
    if (!captured || (!info && captured->status != 0)) return std::nullopt;
    return std::move(captured->output);
}

BackupStatus read(Date now, const Runner& run) {
    BackupStatus status;
    // Must come before the running flag is stored: a successful parse replaces the whole status
    // and would wipe a flag set earlier.
    if (auto output = run(destinationInfo))
        if (auto read = destinations(*output)) status = *read;
    status.running = runningIn(run(statusCommand));
    // Stops for both `false` and absent, so the last backup is looked up and full disk access is
    // judged only when a destination is known to exist.
    if (status.configured != true) return status;
    if (status.connected == true)
        if (auto output = run(latestBackup)) status.lastBackup = lastCompleted(*output, now);
    // Also reached when the destination is not connected, in which case latestbackup was not run
    // at all.
    if (!status.lastBackup) status.needsFullDiskAccess = true;
    return status;
}

asio::awaitable<bool> start(Runner run) {
    // An unreadable state does not count as running, so the start command is still sent.
    if (runningIn(run(statusCommand)) == true) co_return true;
    // Only the presence of output matters here; its text is ignored, and whether a backup really
    // runs is settled by the polls below.
    if (!run(startBackup)) co_return false;
    auto cancelled = [](const asio::cancellation_state& state) {
        return state.cancelled() != asio::cancellation_type::none;
    };
    asio::steady_timer timer(co_await asio::this_coro::executor);
    // Each round polls first and pauses after, so a backup that starts at once is reported without
    // delay. The last poll is followed by a pause too: six rounds that see nothing spend 6 × 0.4 =
    // 2.4 s in pauses, plus the time of the tool runs.
    for (int poll = 0; poll < maxPolls; ++poll) {
        if (cancelled(co_await asio::this_coro::cancellation_state)) co_return false;
        if (runningIn(run(statusCommand)) == true) co_return true;
        timer.expires_after(std::chrono::milliseconds(static_cast<int>(pollPause * 1000)));
        // Receives a failed or aborted wait as a code, so cancellation during the pause ends in
        // `false` rather than in an exception from the wait.
        std::error_code error;
        co_await timer.async_wait(asio::redirect_error(asio::use_awaitable, error));
        if (error || cancelled(co_await asio::this_coro::cancellation_state)) co_return false;
    }
    co_return false;
}

std::optional<BackupStatus> destinations(std::string_view output) {
    // Tested before parsing, since this text is no property list and would otherwise come out as
    // unreadable instead of as "not configured".
    if (noDestinationText(output)) return BackupStatus{.configured = false};
    auto top = SmallPlist::parse(output);
    if (!top || top->empty()) return std::nullopt;
    auto found = top->find("Destinations");
    if (found == top->end() || !found->second.array()) return std::nullopt;
    const PlistArray& list = *found->second.array();
    // One entry of another type makes the whole output unreadable. The loop further down relies on
    // this check when it dereferences `dictionary()`.
    for (const PlistValue& entry : list)
        if (!entry.dictionary()) return std::nullopt;
    if (list.empty()) return BackupStatus{.configured = false};

    std::vector<BackupStatus> candidates;
    for (const PlistValue& entry : list) {
        const PlistDictionary& destination = *entry.dictionary();
        auto name = destination.find("Name");
        // An entry without a text name is skipped, not treated as an error. If all entries are
        // skipped, the result is still `configured`, with name and connection left absent.
        if (name == destination.end() || !name->second.string()) continue;
        BackupStatus candidate{.configured = true};
        std::string cleaned = Unicode::displayText(*name->second.string(), maxDestinationName);
        // A name that is empty after cleaning leaves the field absent, but the destination stays a
        // candidate.
        if (!cleaned.empty()) candidate.destinationName = std::move(cleaned);
        auto mount = destination.find("MountPoint");
        // The key is accepted in two spellings. Only an absolute path counts as a mount, so a
        // missing, non-text or relative value gives `connected` = false.
        if (mount == destination.end()) mount = destination.find("Mount Point");
        candidate.connected =
            mount != destination.end() && mount->second.string() && mount->second.string()->starts_with("/");
        candidates.push_back(std::move(candidate));
    }
    if (candidates.empty()) return BackupStatus{.configured = true};
    for (const BackupStatus& candidate : candidates)
        if (candidate.connected == true) return candidate;
    return candidates.front();
}

std::optional<bool> running(std::string_view output) {
    auto top = SmallPlist::parse(output);
    if (!top || top->empty()) return std::nullopt;
    auto found = top->find("Running");
    if (found == top->end()) return std::nullopt;
    const PlistValue& value = found->second;
    // The flag may arrive as any of four types. Numbers and texts must be exactly 0 or 1: an
    // integer 2 or the text "yes" falls through to absent instead of being taken as true.
    if (const bool* flag = value.boolean()) return *flag;
    if (const std::int64_t* number = value.integer()) {
        if (*number == 0 || *number == 1) return *number == 1;
    } else if (const double* real = value.real()) {
        if (*real == 0 || *real == 1) return *real == 1;
    } else if (const std::string* text = value.string()) {
        if (*text == "0" || *text == "1") return *text == "1";
    }
    return std::nullopt;
}

std::optional<Date> lastCompleted(std::string_view output, Date now) {
    if (!Unicode::isValidUTF8(output)) return std::nullopt;
    std::vector<std::string> lines = ToolText::lines(output);
    // Empty pieces are already dropped by `lines`, so a trailing newline does no harm; two lines,
    // or none, are refused.
    if (lines.size() != 1) return std::nullopt;
    std::string stamp = lines.front();
    // For "/Volumes/B/2024-03-09-141502.backup" the last component is kept, then the 7 characters
    // of ".backup" are cut, which leaves the 17-character stamp.
    if (stamp.starts_with("/")) stamp = FSPath::name(stamp);
    if (stamp.ends_with(".backup")) stamp.resize(stamp.size() - 7);
    auto date = ToolText::parseStamp(stamp);
    // Formatting the date again must give the same stamp, which ensures that the date and the text
    // agree in local time. A date equal to `now` is still accepted.
    if (!date || ToolText::formatStamp(*date) != stamp || *date > now) return std::nullopt;
    return date;
}

} // namespace bw::TimeMachineReader
