/*
 * Holds the settings rules: setters raise a policy revision, never-touch paths are tied to the
 * files they named, and the record is loaded from and saved to a UserDefaults store as JSON.
 * Setters change only the object; save() merges it with the stored record and writes if something
 * differs. load() answers an undecodable value with a marked salvage, and that mark blocks
 * cleanupPolicyAvailable() and ordinary saves; only replaceUnreadable() gets past it.
 * policyVersion() condenses the policy to a short text, and agentMay() checks a request against
 * the access level. Loading and saving share one process-wide lock.
 */
#include "model/BWSettings.hpp"

#include "model/BWJSON.hpp"
#include "model/FileUserDefaults.hpp"
#include "platform/FileStatus.hpp"
#include "platform/RetryEINTR.hpp"
#include "platform/UniqueFd.hpp"
#include "platform/Volumes.hpp"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <mutex>
#include <set>

namespace bw {
namespace {

// Serialises loading and saving within the process; the file store adds a
// lock across processes around each write.
std::mutex& settingsLock() {
    static std::mutex lock;
    return lock;
}

// The next revision: 1 after none, else one more (wrapping).
std::uint64_t nextRevision(std::optional<std::uint64_t> revision) { return revision ? *revision + 1 : 1; }

// The never-touch list of a stored value that cannot be decoded as a record:
// the "neverTouch" member of a top-level object when it is an array of texts.
std::vector<std::string> salvagedNeverTouch(const std::optional<std::string>& stored) {
    // A single item that is not text discards the whole list, so a partly read list is not taken
    // for a full one. Absent or malformed JSON also gives an empty list.
    if (!stored) return {};
    auto json = JSON::parse(*stored);
    if (!json) return {};
    const JSON* list = json->find("neverTouch");
    if (!list || !list->array()) return {};
    std::vector<std::string> out;
    for (const auto& item : *list->array()) {
        const std::string* text = item.string();
        if (!text) return {};
        out.push_back(*text);
    }
    return out;
}

std::uint64_t fnv1a(std::string_view bytes, std::uint64_t hash = 0xcbf29ce484222325ULL) {
    for (unsigned char byte : bytes) {
        hash ^= byte;
        hash *= 0x100000001b3ULL;
    }
    return hash;
}

// Sorting makes the order of the paths irrelevant to the version, and the separator keeps "ab",
// "c" distinct from "a", "bc". Repeated paths stay repeated.
std::string sortedJoined(std::vector<std::string> paths) {
    std::sort(paths.begin(), paths.end());
    std::string out;
    for (std::size_t i = 0; i < paths.size(); ++i) {
        if (i > 0) out.push_back('\x01');
        out += paths[i];
    }
    return out;
}

} // namespace

std::optional<BWSettings::PinIdentity> BWSettings::PinIdentity::of(const std::string& path) {
    if (path.empty() || path.front() != '/') return std::nullopt;
    // One descriptor for both reads, so that status and volume belong to the
    // same file even if the path changes meanwhile.
    const int raw = retryOpen(path.c_str(), O_PATH | O_CLOEXEC);
    // O_PATH needs no read permission on the file itself, and without O_NOFOLLOW a symbolic link
    // is followed, so the pin describes its target.
    UniqueFd fd(raw);
    if (!fd) return std::nullopt;
    auto status = FileStatus::of(fd.get());
    if (!status) return std::nullopt;
    auto volume = Volumes::identifierOf(fd.get());
    if (!volume || volume->empty()) return std::nullopt;
    PinIdentity pin;
    pin.volume = *volume;
    pin.inode = status->inode;
    if (status->hasBirth) {
        pin.birthSeconds = status->birth.seconds;
        pin.birthNanoseconds = status->birth.nanoseconds;
    }
    return pin;
}

void BWSettings::raiseRevision() { policyRevision_ = nextRevision(policyRevision_); }

template <class T>
void BWSettings::assignRaising(T& field, T value) {
    // `!(a == b)` so that a NaN always counts as a change.
    bool changed = !(field == value);
    field = std::move(value);
    if (changed) raiseRevision();
}

void BWSettings::setAgentAccess(AgentAccess value) { assignRaising(agentAccess_, value); }
void BWSettings::setAgentsMayAskToClean(bool value) { assignRaising(agentsMayAskToClean_, value); }
void BWSettings::setFleetSharing(bool value) { assignRaising(fleetSharing_, value); }
void BWSettings::setFleetLabel(std::string value) { assignRaising(fleetLabel_, std::move(value)); }
void BWSettings::setFleetPort(std::int64_t value) { assignRaising(fleetPort_, value); }
void BWSettings::setShowInMenuBar(bool value) { assignRaising(showInMenuBar_, value); }
void BWSettings::setProjectRoots(std::vector<std::string> value) { assignRaising(projectRoots_, std::move(value)); }
void BWSettings::setBuildFolderMinAgeDays(std::int64_t value) { assignRaising(buildFolderMinAgeDays_, value); }
void BWSettings::setLongRunningHours(double value) { assignRaising(longRunningHours_, value); }
void BWSettings::setRunawayPercent(double value) { assignRaising(runawayPercent_, value); }
void BWSettings::setRunawayMinutes(std::int64_t value) { assignRaising(runawayMinutes_, value); }
void BWSettings::setProcessIgnoreList(std::vector<std::string> value) {
    assignRaising(processIgnoreList_, std::move(value));
}
void BWSettings::setAlertLowSpaceGB(double value) { assignRaising(alertLowSpaceGB_, value); }
void BWSettings::setAlertLowSpacePercent(double value) { assignRaising(alertLowSpacePercent_, value); }
void BWSettings::setAlertRunaway(bool value) { assignRaising(alertRunaway_, value); }
void BWSettings::setAlertLongRunning(bool value) { assignRaising(alertLongRunning_, value); }
void BWSettings::setAlertPeerOfflineMinutes(std::int64_t value) { assignRaising(alertPeerOfflineMinutes_, value); }
// Stored as given, even when 0 or negative; sessionRetentionDays() applies the lower bound on
// reading.
void BWSettings::setAgentSessionAgeDays(std::optional<std::int64_t> value) {
    assignRaising(agentSessionAgeDays_, value);
}

void BWSettings::setNeverTouch(std::vector<std::string> value) {
    // The same list returns early and pins nothing, so a path without a pin is not tried again
    // until it is removed and added anew. A mere reordering goes on: it raises the revision with
    // `added` empty.
    if (value == neverTouch_) return;
    std::set<std::string> before(neverTouch_.begin(), neverTouch_.end());
    std::vector<std::string> added;
    for (const auto& path : value) {
        if (!before.count(path)) added.push_back(path);
    }
    neverTouch_ = std::move(value);
    raiseRevision();
    refreshPinIdentities(added);
}

// Rebuilds the map from the current list, so neverTouch_ must already hold the new one. Pins of
// paths no longer listed fall away, listed ones keep the pin they had, and only `added` paths are
// looked up on disk. With /a pinned and /b newly added, only /b is looked up.
void BWSettings::refreshPinIdentities(const std::vector<std::string>& added) {
    std::set<std::string> listed(neverTouch_.begin(), neverTouch_.end());
    Pins pins;
    if (pinIdentities_) {
        for (const auto& [path, pin] : *pinIdentities_) {
            if (listed.count(path)) pins.emplace(path, pin);
        }
    }
    for (const auto& path : added) {
        if (pins.count(path)) continue;
        if (auto pin = PinIdentity::of(path)) pins.emplace(path, std::move(*pin));
    }
    // No pins is kept as an absent map, the same form save() builds, so the comparison there sees
    // no difference between the two.
    if (pins.empty()) {
        pinIdentities_.reset();
    } else {
        pinIdentities_ = std::move(pins);
    }
}

std::int64_t BWSettings::sessionRetentionDays() const {
    // Unset gives 30; 0 or -5 gives 1; 45 stays 45.
    return agentSessionAgeDays_ ? std::max<std::int64_t>(*agentSessionAgeDays_, 1) : 30;
}

std::int64_t BWSettings::backupWarningDays() const {
    return backupAlertDays_ ? std::max<std::int64_t>(*backupAlertDays_, 1) : 7;
}

// Each listed path needs a pin: with /a pinned and /b not, the answer is false. An empty list
// passes, unless the record is marked unreadable.
bool BWSettings::cleanupPolicyAvailable() const {
    if (unreadablePolicy_.value_or(false)) return false;
    for (const auto& path : neverTouch_) {
        if (!pinIdentities_ || !pinIdentities_->count(path)) return false;
    }
    return true;
}

// Hashes the effective values, so an unset session age reads as 30. Settings not named here still
// alter the result when set through a raising setter, because the revision is part of the text.
std::string BWSettings::policyVersion() const {
    std::string text = sortedJoined(neverTouch_);
    text += '|';
    text += sortedJoined(projectRoots_);
    text += '|' + std::to_string(buildFolderMinAgeDays_);
    text += '|' + std::to_string(sessionRetentionDays());
    text += '|' + std::string(*enumTableOf<AgentAccess>.text(agentAccess_));
    text += agentsMayAskToClean_ ? "|true" : "|false";
    text += '|' + std::to_string(policyRevision_.value_or(0));
    text += cleanupPolicyAvailable() ? "|true" : "|false";
    char hex[17];
    std::snprintf(hex, sizeof hex, "%llx", static_cast<unsigned long long>(fnv1a(text)));
    return hex;
}

BWSettings BWSettings::load(UserDefaults& defaults) {
    std::lock_guard lock(settingsLock());
    auto stored = defaults.value(defaultsKey);
    // The outer optional is absent when the store cannot be read, the inner when it holds no
    // record. Only the second gives plain defaults; an unreadable store goes on to the salvage
    // below.
    if (stored && !*stored) return BWSettings();
    if (stored) {
        auto decoded = BWJSON::decode<BWSettings>(**stored);
        if (decoded) return std::move(*decoded);
    }
    // Unreadable: the defaults, with the never-touch list salvaged and pinned
    // now, marked so that cleanup stays blocked and the stored value is kept.
    BWSettings salvaged;
    auto list = salvagedNeverTouch(stored ? *stored : std::nullopt);
    if (!list.empty()) {
        salvaged.neverTouch_ = list;
        salvaged.policyRevision_ = 1;
        salvaged.refreshPinIdentities(list);
    }
    salvaged.unreadablePolicy_ = true;
    return salvaged;
}

std::optional<std::string> BWSettings::problem(UserDefaults& defaults) {
    std::lock_guard lock(settingsLock());
    auto stored = defaults.value(defaultsKey);
    if (!stored) return std::string("the file cannot be read as one JSON object of at most 1 MiB");
    if (!*stored) return std::nullopt;
    auto decoded = BWJSON::decode<BWSettings>(**stored);
    if (decoded) return std::nullopt;
    return decoded.error().describe();
}

BWSettings BWSettings::load() {
    FileUserDefaults defaults = FileUserDefaults::standard();
    return load(defaults);
}

// Changes the store, not this object: the raised revision goes into a copy, so policyVersion()
// here does not move with a save; the new number shows once the record is loaded again.
Result<SettingsSaveOutcome, SettingsSaveError> BWSettings::save(UserDefaults& defaults,
                                                                UnreadableStore unreadable) const {
    if (unreadable == UnreadableStore::setAside) {
        auto replaced = replaceUnreadable(defaults);
        if (!replaced) return fail(replaced.error());
        if (*replaced) return **replaced;
        // The store holds a record that reads: saved the ordinary way.
    }
    if (unreadablePolicy_.value_or(false)) return SettingsSaveOutcome::skippedUnreadableRecord;
    // Taken only now, because replaceUnreadable() locks the same mutex and std::mutex cannot be
    // locked twice by one thread.
    std::lock_guard lock(settingsLock());

    std::optional<SettingsSaveError> refused;
    auto written =
        defaults.update(defaultsKey, [&](const std::optional<std::string>& current) -> std::optional<std::string> {
            BWSettings record = *this;
            if (!current) {
                record.policyRevision_ = nextRevision(policyRevision_);
            } else {
                auto decoded = BWJSON::decode<BWSettings>(*current);
                if (!decoded) {
                    refused = SettingsSaveError::storedValueUnreadable;
                    return std::nullopt;
                }
                const BWSettings& stored = *decoded;
                // A path the stored record already lists keeps the stored pin (or
                // stays without one); pins of other paths are this record's.
                Pins pins = pinIdentities_.value_or(Pins{});
                // An example: the stored record has /a with pin 5, this one has /a with pin 9 and
                // /b with pin 7. The result is 5 for /a and 7 for /b.
                std::set<std::string> mine(neverTouch_.begin(), neverTouch_.end());
                for (const auto& path : stored.neverTouch_) {
                    if (!mine.count(path)) continue;
                    const Pins* storedPins = stored.pinIdentities_ ? &*stored.pinIdentities_ : nullptr;
                    auto found = storedPins ? storedPins->find(path) : Pins::const_iterator{};
                    if (storedPins && found != storedPins->end()) {
                        pins[path] = found->second;
                    } else {
                        // Without this, a newer lookup could give the path a pin the stored record
                        // lacks, and cleanupPolicyAvailable() could turn true through a mere save.
                        pins.erase(path);
                    }
                }
                record.pinIdentities_ = pins.empty() ? std::nullopt : std::optional<Pins>(std::move(pins));
                // Levelled so that the comparison looks at content alone. With 5 here and 7
                // stored, equal content writes nothing; different content is written as 8, so the
                // number rises from the stored one even if this record is older.
                record.policyRevision_ = stored.policyRevision_;
                if (record == stored) return std::nullopt;
                record.policyRevision_ = nextRevision(stored.policyRevision_);
            }
            auto text = BWJSON::encode(record);
            if (!text) {
                refused = SettingsSaveError::encodingFailed;
                return std::nullopt;
            }
            return std::move(*text);
        });
    if (!written) {
        switch (written.error()) {
        case UserDefaultsError::unreadable: return fail(SettingsSaveError::storeUnreadable);
        case UserDefaultsError::notKept: // only a replacement keeps a file beside
        case UserDefaultsError::invalidValue:
        case UserDefaultsError::writeFailed: return fail(SettingsSaveError::writeFailed);
        }
        return fail(SettingsSaveError::writeFailed);
    }
    // Comes before the outcome: a refused callback also writes nothing and would otherwise be
    // reported as unchanged.
    if (refused) return fail(*refused);
    return *written ? SettingsSaveOutcome::written : SettingsSaveOutcome::unchanged;
}

// An outcome means this record was stored; an empty optional tells save() to go on the ordinary
// way. The revision builds on this object's, as the stored one cannot be read: a salvaged list at
// 1 is written as 2. The mark is cleared only in the copy.
Result<std::optional<SettingsSaveOutcome>, SettingsSaveError>
BWSettings::replaceUnreadable(UserDefaults& defaults) const {
    std::lock_guard lock(settingsLock());
    BWSettings record = *this;
    record.unreadablePolicy_.reset();
    record.policyRevision_ = nextRevision(policyRevision_);
    auto text = BWJSON::encode(record);
    if (!text) return fail(SettingsSaveError::encodingFailed);
    const auto readable = [](const std::string& stored) { return BWJSON::decode<BWSettings>(stored).ok(); };
    auto replaced = defaults.replaceUnreadable(defaultsKey, readable, *text);
    if (!replaced) {
        switch (replaced.error()) {
        case UserDefaultsError::unreadable: return fail(SettingsSaveError::storeUnreadable);
        case UserDefaultsError::notKept: return fail(SettingsSaveError::unreadableNotKept);
        case UserDefaultsError::invalidValue:
        case UserDefaultsError::writeFailed: return fail(SettingsSaveError::writeFailed);
        }
        return fail(SettingsSaveError::writeFailed);
    }
    if (!replaced->stored) return std::optional<SettingsSaveOutcome>();
    return std::optional<SettingsSaveOutcome>(replaced->keptAs ? SettingsSaveOutcome::replacedUnreadable
                                                               : SettingsSaveOutcome::written);
}

// Steps from the weakest need to the strongest, and the order matters: `nothing` is answered even
// when access is off, and off is reported as disabled rather than as too low a level. With
// statusOnly, status passes and plans fails.
Result<void, EngineError> BWSettings::agentMay(AgentNeeds needs) const {
    if (needs == AgentNeeds::nothing) return {};
    if (agentAccess_ == AgentAccess::off) return fail(EngineError::agentsDisabled());
    if (needs == AgentNeeds::status) return {};
    if (agentAccess_ != AgentAccess::statusAndPlans) return fail(EngineError::permissionLevel());
    if (needs == AgentNeeds::plansAndAsking && !agentsMayAskToClean_) return fail(EngineError::permissionLevel());
    return {};
}

} // namespace bw
