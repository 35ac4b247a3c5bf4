/*
 * Computes the panes' and the onboarding's decisions from the values passed in, without reading
 * the model or touching a widget.
 */
#include "ui/SettingsRules.hpp"

#include <algorithm>
#include <cmath>

namespace bw::SettingsRules {

double clamped(double value, double lower, double upper) {
    // Without this test, +infinity would come out as `upper`.
    if (!std::isfinite(value)) return lower;
    return std::min(std::max(value, lower), upper);
}

bool backupAlertShown(const BWSettings& settings, const BackupStatus& backup) {
    // Tests for a stored choice, not for its value: a stored false keeps the switch off even with
    // a backup configured.
    if (settings.backupAlertEnabled()) return *settings.backupAlertEnabled();
    return backup.configured.value_or(false);
}

std::vector<int> onboardingSteps(bool liveMachine) {
    if (liveMachine) return {0, 2};
    return {0, 1, 2};
}

std::string onboardingKicker(const std::vector<int>& steps, int step) {
    const auto at = std::find(steps.begin(), steps.end(), step);
    // For steps {0, 2}, step 2 is at index 1 and gives "Step 2 of 2". A step not in the list
    // counts as the first.
    const long place = at == steps.end() ? 1 : (at - steps.begin()) + 1;
    return "Step " + std::to_string(place) + " of " + std::to_string(steps.size());
}

std::optional<std::string> cliIssue(const MacActions::CLIState& state) {
    using Kind = MacActions::CLIState::Kind;
    switch (state.kind) {
    case Kind::otherFile: return "A different file is at ~/.local/bin/brimwell. Brimwell does not replace it.";
    case Kind::otherCopy:
        return "~/.local/bin/brimwell points to another copy: " + state.destination +
               ". Remove that link, then install again.";
    case Kind::installed:
    case Kind::notInstalled: break;
    }
    return std::nullopt;
}

bool NotificationRequests::finishRequest(int number) {
    // If requests 1 and 2 are running, answer 1 changes nothing, and requesting() stays true until
    // answer 2.
    if (number != latest_) return false;
    requesting_ = false;
    return true;
}

} // namespace bw::SettingsRules
