/*
 * Decides whether a request identifier is new, and records it if so, in memory or in a file shared
 * between processes. Both paths drop expired entries and then go through `record`, which refuses a
 * live duplicate. The file path does the whole read, check and replacement under one lock, and a
 * claim counts as accepted only after the new file is written. A damaged log is set aside and
 * replaced by one that pauses claims.
 */
#include "fleet/FleetReplayLog.hpp"

#include "fleet/FleetFile.hpp"
#include "model/BWJSON.hpp"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <sys/stat.h>

namespace bw {
namespace {

FleetReplayError widened(const FleetFileError& error) {
    return std::visit([](const auto& e) { return FleetReplayError(e); }, error);
}

// An entry whose expiry equals `now` is still live.
void prune(std::map<std::string, double>& entries, double now) {
    std::erase_if(entries, [now](const auto& entry) { return entry.second < now; });
}

// Whether the path names a regular file itself (a link is not followed).
bool isPlainFile(const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

} // namespace

FleetReplayLog::FleetReplayLog(std::optional<std::string> directory) : directory_(std::move(directory)) {}

Result<bool, FleetReplayError> FleetReplayLog::claim(std::string_view identifier, double now, double validUntil) {
    if (directory_) return claimInFolder(*directory_, identifier, now, validUntil);
    prune(nonces_, now);
    return record(nonces_, identifier, now, validUntil);
}

Result<bool, FleetReplayError> FleetReplayLog::record(Entries& entries, std::string_view identifier, double now,
                                                      double validUntil) {
    // Looked up before the size check, so a duplicate is still answered with false when the log is
    // full. A full log refuses new identifiers instead of evicting live ones.
    if (entries.contains(std::string(identifier))) return false;
    if (entries.size() >= maxEntries) return fail(FleetReplayError(FleetKeyError::invalidRecord()));
    // At now = 1000, a validUntil of 1030 is stored as 1120, and one of 1300 stays 1300.
    entries.emplace(std::string(identifier), std::max(validUntil, now + minimumRetention));
    return true;
}

Result<bool, FleetReplayError> FleetReplayLog::claimInFolder(const std::string& folder, std::string_view identifier,
                                                             double now, double validUntil) {
    if (auto made = FleetFile::createDirectory(folder); !made) return fail(widened(made.error()));
    // Held until this function returns, so two processes cannot both find the same identifier
    // absent.
    auto lock = FleetFile::lock(folder + "/" + std::string(lockName), "fleet-replay-open", "fleet-replay-lock");
    if (!lock) return fail(FleetReplayError(lock.error()));

    const std::string path = folder + "/" + std::string(fileName);
    std::optional<FleetReplayError> damage;
    Entries entries;
    auto bytes = FleetFile::read(path, maxFileBytes);
    if (!bytes) {
        const auto* keyError = std::get_if<FleetKeyError>(&bytes.error());
        // Only a regular file that is too large is damage; anything else in
        // its place (or an unreadable file) is left alone.
        if (!keyError || !isPlainFile(path)) return fail(widened(bytes.error()));
        damage = widened(bytes.error());
    } else if (*bytes) {
        // A log that does not exist yet skips this branch and counts as empty.
        auto decoded = BWJSON::decode<Entries>(**bytes);
        if (decoded) entries = std::move(*decoded);
        else damage = FleetReplayError(decoded.error());
    }

    if (damage) {
        // Identifiers recorded in the lost log may still be live: refuse every
        // claim until any request they stood for has expired.
        const std::string aside = folder + "/" + std::string(damagedName);
        if (::rename(path.c_str(), aside.c_str()) != 0)
            return fail(FleetReplayError(SocketError("fleet-replay-aside")));
        Entries fresh{{std::string(resetMember), now + resetWindow}};
        auto text = BWJSON::encode(fresh);
        if (!text) return fail(FleetReplayError(text.error()));
        if (auto written = FleetFile::replace(path, *text); !written) return fail(widened(written.error()));
        // This claim reports the damage itself; later ones report the pause.
        return fail(*damage);
    }

    // Pruning first is what ends a pause. A reset written at 1000 expires at 1121: a claim at 1121
    // is still refused, a later one finds the member gone.
    prune(entries, now);
    if (auto reset = entries.find(std::string(resetMember)); reset != entries.end())
        return fail(FleetReplayError(FleetReplayPaused{reset->second}));
    auto recorded = record(entries, identifier, now, validUntil);
    if (!recorded || !*recorded) return recorded;

    auto text = BWJSON::encode(entries);
    if (!text) return fail(FleetReplayError(text.error()));
    // Checked before replacing the file, since a larger one would be read as damage by the next
    // claim and pause them all.
    if (text->size() > maxFileBytes) return fail(FleetReplayError(FleetKeyError::invalidRecord()));
    if (auto written = FleetFile::replace(path, *text); !written) return fail(widened(written.error()));
    return true;
}

} // namespace bw
