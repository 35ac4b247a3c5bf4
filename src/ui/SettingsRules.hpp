#pragma once
// What the settings panes and the onboarding decide, as plain functions of
// the model's values: the range rule of the number rows, the backup alert's
// shown state, the onboarding's steps, the command-line card's texts and the
// notification button's answers. Tested without widgets.

#include "app/CLIInstaller.hpp"
#include "model/BWSettings.hpp"
#include "model/FleetSummary.hpp"

#include <optional>
#include <string>
#include <vector>

namespace bw::SettingsRules {

// min(max(v, lower), upper); not a number and ±infinity give `lower`.
double clamped(double value, double lower, double upper);

// The backup alert switch: the stored choice, else whether a backup is
// configured (unknown: off).
bool backupAlertShown(const BWSettings& settings, const BackupStatus& backup);

// The onboarding's steps (0 welcome, 1 Full Disk Access, 2 panel). A live
// machine has no Full Disk Access list, so it skips step 1; preview data and
// renders keep all three.
std::vector<int> onboardingSteps(bool liveMachine);
// "Step 1 of 3": the step's place among the steps shown.
std::string onboardingKicker(const std::vector<int>& steps, int step);

// The command-line card's issue line for a state; nothing for installed and
// not installed.
std::optional<std::string> cliIssue(const MacActions::CLIState& state);

// The notification button's requests are numbered: a status answer counts
// only when no request runs and none started after the status was asked.
class NotificationRequests {
public:
    // A press: the request's number.
    int startRequest() {
        requesting_ = true;
        return ++latest_;
    }
    // The request's answer: true when it is the latest one.
    bool finishRequest(int number);
    // A status read is asked: its ticket.
    int askStatus() const { return latest_; }
    // Whether a status answer asked with `ticket` may be shown.
    bool statusCounts(int ticket) const { return !requesting_ && ticket == latest_; }
    bool requesting() const { return requesting_; }

private:
    int latest_ = 0;
    bool requesting_ = false;
};

} // namespace bw::SettingsRules
