/*
 * Turns the answers of two system updaters, a command's text and a PackageKit package list, into
 * table rows, and puts update errors into words. Both routes end in the same kind of row: one for
 * each update, or a single row saying that the system is up to date or could not be checked. The
 * command route runs the tool, checks its exit status and then parses strictly, so one malformed
 * entry rejects the whole answer. The bus route is more lenient and skips a package that has no
 * name to show.
 */
#include "system/UpdateChecks.hpp"

#include "model/DesktopWords.hpp"
#include "platform/MachineInfo.hpp"
#include "platform/Unicode.hpp"
#include "system/UpdateText.hpp"

#include <curl/curl.h>

#include <algorithm>
#include <set>

namespace bw::UpdateChecks {
namespace {

using UpdateText::nonEmptyLines;
using UpdateText::trimmedBlanks;

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// ^[0-9][0-9A-Za-z. ()-]*$
bool validVersion(std::string_view version) {
    if (version.empty() || !isDigit(version.front())) return false;
    return std::all_of(version.begin() + 1, version.end(), [](char c) {
        return isDigit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '.' || c == ' ' || c == '(' ||
               c == ')' || c == '-';
    });
}

// Whether ", Size: " with a number, blanks and an optional unit (K, M, G, T;
// B or iB), then a comma or the end, occurs in `text`.
bool hasSize(std::string_view text) {
    static constexpr std::string_view marker = ", Size: ";
    // A marker with a bad tail does not end the search; the next try starts one character on. In
    // ", Size: x, Size: 5K" the first marker fails at "x" and the second succeeds.
    for (std::size_t found = text.find(marker); found != std::string_view::npos; found = text.find(marker, found + 1)) {
        std::size_t at = found + marker.size();
        // Moves `at` past a run of digits and tells whether there was one, so the calls below both
        // test and advance.
        auto digits = [&] {
            std::size_t begin = at;
            while (at < text.size() && isDigit(text[at])) ++at;
            return at > begin;
        };
        if (!digits()) continue;
        // The dot is taken only with a digit after it. In "12." it stays unread, and the end test
        // below then refuses the text.
        if (at + 1 < text.size() && text[at] == '.' && isDigit(text[at + 1])) {
            ++at;
            digits();
        }
        while (at < text.size() && text[at] == ' ') ++at;
        // The scale letter and the byte suffix are each optional: "3KiB" takes "K" and then "iB",
        // "3B" skips this step, and a bare "3" skips both.
        if (at < text.size() && std::string_view("KMGT").find(text[at]) != std::string_view::npos) ++at;
        if (at + 1 < text.size() && text[at] == 'i' && text[at + 1] == 'B') at += 2;
        else if (at < text.size() && text[at] == 'B') ++at;
        // Anything left over, as in "5KX", makes this marker fail and the search go on.
        if (at == text.size() || text[at] == ',') return true;
    }
    return false;
}

UpdateRow systemRow(UpdateState state, std::optional<std::string> reason = std::nullopt) {
    UpdateRow row(std::string(DesktopWords::system), std::string(DesktopWords::system), state);
    row.reason = std::move(reason);
    return row;
}

} // namespace

// Tries the error's kinds in turn and falls back to the words for invalid data when none of them
// matches.
std::string failure(const UpdateError& error) {
    if (const auto* command = std::get_if<CommandFailure>(&error)) return std::string(rawValue(*command));
    if (const auto* parse = std::get_if<UpdateParseError>(&error)) return std::string(rawValue(*parse));
    if (const auto* load = std::get_if<FeedLoadError>(&error)) {
        // Failures to connect, send or receive, and replies that were empty or cut short, share
        // one wording; a timeout has its own. Other curl codes, such as one for a refused
        // certificate, get the general text.
        switch (static_cast<CURLcode>(load->code)) {
        case CURLE_OPERATION_TIMEDOUT: return "request timed out";
        case CURLE_COULDNT_CONNECT:
        case CURLE_SEND_ERROR:
        case CURLE_RECV_ERROR:
        case CURLE_GOT_NOTHING:
        case CURLE_PARTIAL_FILE: return "network unavailable";
        default: return "feed request failed";
        }
    }
    return std::string(rawValue(UpdateParseError::invalid));
}

const FixedCommand& macOSCommand() {
    static const FixedCommand command{"/usr/sbin/softwareupdate", {"--list", "--product-types", "macOS"}};
    return command;
}

bool isArm64Machine(const std::optional<std::string>& machine) { return machine && *machine == "aarch64"; }

// The machine is asked once and the answer kept. Initialization of a local static is thread-safe,
// which matters because application checks running at the same time call this.
bool appleSilicon() {
    static const bool value = isArm64Machine(MachineInfo::architecture());
    return value;
}

// Reads the tool's two streams as one list of lines, drops the known headers and expects the rest
// to be pairs of a label line and a title line. The only other answer accepted is a lone "No new
// software available" line. Everything else is invalid, so unfamiliar wording is never reported as
// up to date.
Result<std::vector<UpdateRow>, UpdateError> macOS(std::string_view output, std::string_view diagnostics) {
    static constexpr std::string_view foundHeader = "Software Update found the following new or updated software:";
    static constexpr std::string_view headers[] = {"Software Update Tool", "Finding available software", foundHeader};
    static constexpr std::string_view labelPrefix = "* Label: ";
    static constexpr std::string_view titlePrefix = "Title: ";
    static constexpr std::string_view versionMarker = ", Version: ";
    const auto invalid = [] { return fail(UpdateError(UpdateParseError::invalid)); };

    std::string joined;
    joined.reserve(output.size() + diagnostics.size() + 1);
    // The line break keeps the last line of the output from running into the first line of the
    // diagnostics. The lines below are views, so this string has to stay unchanged while they are
    // in use.
    joined.append(output).append("\n").append(diagnostics);
    const std::vector<std::string_view> lines = nonEmptyLines(joined);

    std::vector<std::string_view> meaningful;
    for (std::string_view line : lines) {
        if (std::find(std::begin(headers), std::end(headers), line) == std::end(headers)) meaningful.push_back(line);
    }
    // Looked up in the full list because the header has been filtered out of the other one. If it
    // appears together with the "No new software" line, the answer contradicts itself; one line is
    // an odd count, so it ends as invalid.
    const bool found = std::find(lines.begin(), lines.end(), foundHeader) != lines.end();
    if (meaningful.size() == 1 && !found &&
        (meaningful[0] == "No new software available." || meaningful[0] == "No new software available")) {
        return std::vector<UpdateRow>{systemRow(UpdateState::upToDate)};
    }
    // Output with nothing but headers is invalid too, since it says neither that there are updates
    // nor that there are none.
    if (meaningful.empty() || meaningful.size() % 2 != 0) return invalid();

    std::vector<UpdateRow> rows;
    std::set<std::string_view> labels;
    for (std::size_t i = 0; i < meaningful.size(); i += 2) {
        std::string_view labelLine = meaningful[i], titleLine = meaningful[i + 1];
        if (!labelLine.starts_with(labelPrefix) || !titleLine.starts_with(titlePrefix)) return invalid();
        const std::size_t marker = titleLine.find(versionMarker);
        if (marker == std::string_view::npos) return invalid();
        std::string_view label = labelLine.substr(labelPrefix.size());
        // A label seen before rejects the answer, so no two rows carry the same name.
        if (label.empty() || !labels.insert(label).second) return invalid();
        // The title prefix is 7 characters long. In "Title: , Version: 14.1" the marker is found
        // at 7, which means that the title is empty.
        if (marker <= titlePrefix.size()) return invalid();
        std::string_view afterMarker = titleLine.substr(marker + versionMarker.size());
        // The version runs to the next comma, or to the end if there is none: "14.1, Size: 5K"
        // gives "14.1".
        std::string_view version = trimmedBlanks(afterMarker.substr(0, afterMarker.find(',')));
        if (!validVersion(version)) return invalid();
        // Searched only after the version marker, so a size written inside the title itself does
        // not count.
        if (!hasSize(titleLine.substr(marker + versionMarker.size()))) return invalid();
        UpdateRow row(std::string(DesktopWords::system), std::string(label), UpdateState::available);
        row.available = std::string(version);
        rows.push_back(std::move(row));
    }
    return rows;
}

// Three things can go wrong, in this order: the command does not run, it exits with a code other
// than 0, or its text cannot be read. Each gives a single not-checked row with its own reason. The
// status is tested before parsing, so rows are never taken from a run that reported failure.
std::vector<UpdateRow> softwareUpdates(const FixedCommand& command, double timeout) {
    auto run = command.run(timeout, FixedCommand::defaultEnvironment(), FixedCommand::defaultLimit);
    if (!run) return {systemRow(UpdateState::notChecked, failure(run.error()))};
    if (run->status != 0) {
        return {systemRow(UpdateState::notChecked, "softwareupdate exited with code " + std::to_string(run->status))};
    }
    auto rows = macOS(run->text(), run->errorText());
    if (!rows) return {systemRow(UpdateState::notChecked, failure(rows.error()))};
    return std::move(rows).value();
}

} // namespace bw::UpdateChecks

namespace bw::UpdateChecks {
namespace {

// A package text from the bus, safe to show in one table cell.
std::string shown(std::string_view text) { return Unicode::displayText(text, 200); }

// The first three kinds reuse the wording of command failures, so both routes describe the same
// trouble alike. Only a reported failure leaves the switch, to have the bus's own detail added
// when there is any to show.
std::string packageKitFailure(const SystemBus::PackageKitError& error) {
    switch (error.kind) {
    case SystemBus::PackageKitFailure::unreachable: return std::string(rawValue(CommandFailure::unavailable));
    case SystemBus::PackageKitFailure::timedOut: return std::string(rawValue(CommandFailure::timeout));
    case SystemBus::PackageKitFailure::unreadable: return std::string(rawValue(CommandFailure::outputLimit));
    case SystemBus::PackageKitFailure::failed: break;
    }
    const std::string detail = shown(error.detail);
    return detail.empty() ? "PackageKit reported an error" : "PackageKit reported an error: " + detail;
}

} // namespace

// An empty list means up to date, but a list whose packages all lack a name to show gives a
// not-checked row, because updates were offered and none could be read.
std::vector<UpdateRow> packageKitRows(const std::vector<SystemBus::OfferedPackage>& packages) {
    if (packages.empty()) return {systemRow(UpdateState::upToDate)};
    std::vector<UpdateRow> rows;
    std::set<std::string> names;
    for (const auto& package : packages) {
        // "name;version;arch;data"
        std::vector<std::string> parts;
        size_t start = 0;
        // Takes at most three fields and leaves the fourth unread: "bash;5.2;amd64;repo" gives
        // "bash", "5.2" and "amd64". A text without a semicolon gives one part, so the first part
        // exists in every case, while the others need a size test.
        for (int i = 0; i < 3; ++i) {
            const size_t end = package.packageID.find(';', start);
            parts.push_back(
                package.packageID.substr(start, end == std::string::npos ? std::string::npos : end - start));
            if (end == std::string::npos) break;
            start = end + 1;
        }
        std::string name = shown(parts[0]);
        if (name.empty()) continue;
        // The same package for a second architecture is told apart by it.
        if (!names.insert(name).second && parts.size() > 2 && !parts[2].empty()) name += " (" + shown(parts[2]) + ")";
        UpdateRow row(std::string(DesktopWords::system), name, UpdateState::available);
        if (parts.size() > 1 && !parts[1].empty()) row.available = shown(parts[1]);
        // Security and important updates are both shown as recommended; the restart note is added
        // independently of that.
        const bool recommended = package.info == SystemBus::infoSecurity || package.info == SystemBus::infoImportant;
        if (recommended && package.restart) row.help = "Recommended. Needs a restart";
        else if (recommended) row.help = "Recommended";
        else if (package.restart) row.help = "Needs a restart";
        rows.push_back(std::move(row));
    }
    if (rows.empty()) return {systemRow(UpdateState::notChecked, std::string(rawValue(UpdateParseError::invalid)))};
    return rows;
}

// Without a bus address or PackageKit's name on the bus there is no row at all, so a machine
// without PackageKit shows no failure. Once the name is present, a failed request does give a
// not-checked row with its reason.
std::vector<UpdateRow> systemUpdates(const std::optional<std::string>& busAddress, double timeout) {
    if (!busAddress || !SystemBus::namePresent(*busAddress, SystemBus::packageKitName)) return {};
    auto packages = SystemBus::packageKitUpdates(*busAddress, timeout);
    if (!packages) return {systemRow(UpdateState::notChecked, packageKitFailure(packages.error()))};
    return packageKitRows(*packages);
}

} // namespace bw::UpdateChecks
