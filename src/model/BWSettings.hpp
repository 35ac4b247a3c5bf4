#pragma once
// The user settings record. It is a plain value, stored in the user defaults
// under "BWSettings.v1" in its BWJSON form.
//
// Beside the user's choices it carries three pieces of state the rest of the
// system relies on:
// - pinIdentities: for every never-touch path, the identity (volume, inode,
//   birth time) it had when it was added, so that a replaced path is noticed;
// - policyRevision: raised by every change of a policy-relevant field, and by
//   exactly one per save that changes the stored record;
// - unreadablePolicy: set on a record built because the stored value could not
//   be decoded; such a record blocks cleanup and is never written back.
//
// Fields are read through accessors named after them and changed through
// setters, which raise the revision where the field is policy-relevant (a
// change in place is made by reading, changing and setting the value).

#include "model/AgentAccess.hpp"
#include "model/DesktopWords.hpp"
#include "model/EngineError.hpp"
#include "platform/Result.hpp"
#include "platform/UserDefaults.hpp"

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace bw {

enum class SettingsSaveOutcome {
    written,                 // the store now holds this record, with the stored revision raised by one
    unchanged,               // the store already held an equal record; nothing was written
    skippedUnreadableRecord, // this record was built from an unreadable stored value; nothing is ever written
    replacedUnreadable,      // the unreadable store was kept beside it and this record written whole
};

// What a save does with a stored value it cannot read.
enum class UnreadableStore {
    keep,     // leaves it as it is and writes nothing (every save but the user's own in the settings window)
    setAside, // keeps it beside the store under a name that says so and writes this record
};

enum class SettingsSaveError {
    storedValueUnreadable, // the store holds a value this version cannot read; it is kept as it is
    encodingFailed,        // the record cannot be written as JSON (a value that is not finite)
    storeUnreadable,       // the store itself could not be read
    writeFailed,           // the new record could not be written
    unreadableNotKept,     // the unreadable store could not be kept aside, so nothing was written
};

class BWSettings {
public:
    static constexpr const char* defaultsKey = "BWSettings.v1";

    // The identity a never-touch path had when it was added.
    struct PinIdentity {
        std::string volume; // identifier of the volume that holds the path
        std::uint64_t inode = 0;
        std::int64_t birthSeconds = 0; // birth time since 1970, 0 when the file system has none
        std::int64_t birthNanoseconds = 0;

        // The pin of an absolute path as it is now, following symbolic links
        // (a never-touch link is pinned by its target); nothing for a relative
        // path, a path that cannot be reached, or no volume identifier.
        static std::optional<PinIdentity> of(const std::string& path);

        friend bool operator==(const PinIdentity&, const PinIdentity&) = default;

        template <class C>
        static void coding(C& c) {
            c.field("volume", &PinIdentity::volume);
            c.field("inode", &PinIdentity::inode);
            c.field("birthSeconds", &PinIdentity::birthSeconds);
            c.field("birthNanoseconds", &PinIdentity::birthNanoseconds);
        }
    };
    using Pins = std::map<std::string, PinIdentity>;

    BWSettings() = default;

    // Reads the record under the settings lock. Never fails: nothing stored
    // gives the defaults; a value that cannot be decoded gives the defaults
    // with the never-touch list salvaged (and pinned now), marked unreadable.
    static BWSettings load(UserDefaults& defaults);
    // The same on the standard user defaults.
    static BWSettings load();
    // Why the stored record cannot be read (so load gives the defaults), in
    // words for the user; nothing when it reads or nothing is stored.
    static std::optional<std::string> problem(UserDefaults& defaults);

    // Writes this record under the settings lock, merging the pins the store
    // already holds and raising the stored revision by one when the stored
    // record changes. A stored value that cannot be decoded is never
    // overwritten, and a record built from one is never written; with
    // UnreadableStore::setAside such a store (or value) is kept beside it
    // instead and this record is written whole, without the unreadable mark,
    // at its own revision plus one (replacedUnreadable). A record marked
    // unreadable is then written only over nothing or a damaged value, never
    // over a stored record that reads.
    Result<SettingsSaveOutcome, SettingsSaveError> save(UserDefaults& defaults,
                                                        UnreadableStore unreadable = UnreadableStore::keep) const;

    // The one rule of agent access: whether these settings let an agent's
    // request with these needs through; agentsDisabled while access is off,
    // else permissionLevel when the level (or asking to clean) falls short.
    Result<void, EngineError> agentMay(AgentNeeds needs) const;

    // Stored fields.
    AgentAccess agentAccess() const { return agentAccess_; }
    bool agentsMayAskToClean() const { return agentsMayAskToClean_; }
    bool fleetSharing() const { return fleetSharing_; }
    const std::string& fleetLabel() const { return fleetLabel_; }
    std::int64_t fleetPort() const { return fleetPort_; }
    bool showInMenuBar() const { return showInMenuBar_; }
    const std::vector<std::string>& neverTouch() const { return neverTouch_; }
    const std::vector<std::string>& projectRoots() const { return projectRoots_; }
    std::int64_t buildFolderMinAgeDays() const { return buildFolderMinAgeDays_; }
    double longRunningHours() const { return longRunningHours_; }
    double runawayPercent() const { return runawayPercent_; }
    std::int64_t runawayMinutes() const { return runawayMinutes_; }
    const std::vector<std::string>& processIgnoreList() const { return processIgnoreList_; }
    double alertLowSpaceGB() const { return alertLowSpaceGB_; }
    double alertLowSpacePercent() const { return alertLowSpacePercent_; }
    bool alertRunaway() const { return alertRunaway_; }
    bool alertLongRunning() const { return alertLongRunning_; }
    std::int64_t alertPeerOfflineMinutes() const { return alertPeerOfflineMinutes_; }
    std::optional<bool> checkHomebrewAndNpm() const { return checkHomebrewAndNpm_; }
    std::optional<std::int64_t> agentSessionAgeDays() const { return agentSessionAgeDays_; }
    std::optional<bool> backupAlertEnabled() const { return backupAlertEnabled_; }
    std::optional<std::int64_t> backupAlertDays() const { return backupAlertDays_; }
    const std::optional<Pins>& pinIdentities() const { return pinIdentities_; }
    std::optional<std::uint64_t> policyRevision() const { return policyRevision_; }
    std::optional<bool> unreadablePolicy() const { return unreadablePolicy_; }

    // Setters of the policy-relevant fields raise the revision when the value
    // changes (lists compare in order; a NaN always counts as a change).
    void setAgentAccess(AgentAccess value);
    void setAgentsMayAskToClean(bool value);
    void setFleetSharing(bool value);
    void setFleetLabel(std::string value);
    void setFleetPort(std::int64_t value);
    void setShowInMenuBar(bool value);
    // Also drops the pins of removed paths and pins the added ones.
    void setNeverTouch(std::vector<std::string> value);
    void setProjectRoots(std::vector<std::string> value);
    void setBuildFolderMinAgeDays(std::int64_t value);
    void setLongRunningHours(double value);
    void setRunawayPercent(double value);
    void setRunawayMinutes(std::int64_t value);
    void setProcessIgnoreList(std::vector<std::string> value);
    void setAlertLowSpaceGB(double value);
    void setAlertLowSpacePercent(double value);
    void setAlertRunaway(bool value);
    void setAlertLongRunning(bool value);
    void setAlertPeerOfflineMinutes(std::int64_t value);
    void setAgentSessionAgeDays(std::optional<std::int64_t> value);
    // These only store the value.
    void setCheckHomebrewAndNpm(std::optional<bool> value) { checkHomebrewAndNpm_ = value; }
    void setBackupAlertEnabled(std::optional<bool> value) { backupAlertEnabled_ = value; }
    void setBackupAlertDays(std::optional<std::int64_t> value) { backupAlertDays_ = value; }
    void setPinIdentities(std::optional<Pins> value) { pinIdentities_ = std::move(value); }
    void setPolicyRevision(std::optional<std::uint64_t> value) { policyRevision_ = value; }
    void setUnreadablePolicy(std::optional<bool> value) { unreadablePolicy_ = value; }

    // Derived values.
    // agentSessionAgeDays raised to at least 1, or 30 when absent.
    std::int64_t sessionRetentionDays() const;
    // backupAlertDays raised to at least 1, or 7 when absent.
    std::int64_t backupWarningDays() const;
    // Every never-touch path is pinned and the record is not marked unreadable.
    bool cleanupPolicyAvailable() const;
    // 64-bit FNV-1a over the cleanup-relevant fields, the agent access fields
    // and the revision, in lower-case hexadecimal without leading zeros.
    std::string policyVersion() const;

    friend bool operator==(const BWSettings&, const BWSettings&) = default;

    template <class C>
    static void coding(C& c) {
        c.field("agentAccess", &BWSettings::agentAccess_);
        c.field("agentsMayAskToClean", &BWSettings::agentsMayAskToClean_);
        c.field("fleetSharing", &BWSettings::fleetSharing_);
        c.field("fleetLabel", &BWSettings::fleetLabel_);
        c.field("fleetPort", &BWSettings::fleetPort_);
        c.field("showInMenuBar", &BWSettings::showInMenuBar_);
        c.field("neverTouch", &BWSettings::neverTouch_);
        c.field("projectRoots", &BWSettings::projectRoots_);
        c.field("buildFolderMinAgeDays", &BWSettings::buildFolderMinAgeDays_);
        c.field("longRunningHours", &BWSettings::longRunningHours_);
        c.field("runawayPercent", &BWSettings::runawayPercent_);
        c.field("runawayMinutes", &BWSettings::runawayMinutes_);
        c.field("processIgnoreList", &BWSettings::processIgnoreList_);
        c.field("alertLowSpaceGB", &BWSettings::alertLowSpaceGB_);
        c.field("alertLowSpacePercent", &BWSettings::alertLowSpacePercent_);
        c.field("alertRunaway", &BWSettings::alertRunaway_);
        c.field("alertLongRunning", &BWSettings::alertLongRunning_);
        c.field("alertPeerOfflineMinutes", &BWSettings::alertPeerOfflineMinutes_);
        c.field("checkHomebrewAndNpm", &BWSettings::checkHomebrewAndNpm_);
        c.field("agentSessionAgeDays", &BWSettings::agentSessionAgeDays_);
        c.field("backupAlertEnabled", &BWSettings::backupAlertEnabled_);
        c.field("backupAlertDays", &BWSettings::backupAlertDays_);
        c.field("pinIdentities", &BWSettings::pinIdentities_);
        c.field("policyRevision", &BWSettings::policyRevision_);
        c.field("unreadablePolicy", &BWSettings::unreadablePolicy_);
    }

private:
    void raiseRevision();
    template <class T>
    void assignRaising(T& field, T value);
    // Keeps the pins of listed paths and pins each path of `added` that has none.
    void refreshPinIdentities(const std::vector<std::string>& added);
    // The first half of a save with UnreadableStore::setAside: writes this
    // record over an unreadable store or value, or over nothing; answers
    // nothing when a readable record is stored.
    Result<std::optional<SettingsSaveOutcome>, SettingsSaveError> replaceUnreadable(UserDefaults& defaults) const;

    AgentAccess agentAccess_ = AgentAccess::off;
    bool agentsMayAskToClean_ = true;
    bool fleetSharing_ = false;
    std::string fleetLabel_ = std::string(DesktopWords::thisComputer);
    std::int64_t fleetPort_ = 47610;
    bool showInMenuBar_ = true;
    std::vector<std::string> neverTouch_;
    std::vector<std::string> projectRoots_;
    std::int64_t buildFolderMinAgeDays_ = 30;
    double longRunningHours_ = 12.0;
    double runawayPercent_ = 80.0;
    std::int64_t runawayMinutes_ = 10;
    std::vector<std::string> processIgnoreList_;
    double alertLowSpaceGB_ = 20.0;
    double alertLowSpacePercent_ = 5.0;
    bool alertRunaway_ = true;
    bool alertLongRunning_ = false;
    std::int64_t alertPeerOfflineMinutes_ = 30;
    std::optional<bool> checkHomebrewAndNpm_;
    std::optional<std::int64_t> agentSessionAgeDays_;
    std::optional<bool> backupAlertEnabled_;
    std::optional<std::int64_t> backupAlertDays_;
    std::optional<Pins> pinIdentities_;
    std::optional<std::uint64_t> policyRevision_;
    std::optional<bool> unreadablePolicy_;
};

} // namespace bw
