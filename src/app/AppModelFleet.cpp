// The model's fleet operations: the statuses of the paired machines with the
// first failure of each machine never reached, checking them now, the
// readers of this machine (the latest refresh wins), and the pairing
// operations, whose failures the screens or the error banner show.

#include "app/AppModel.hpp"
#include "app/Display.hpp"
#include "app/FleetDisplay.hpp"

namespace bw {

// Keeps the model's picture of paired machines and readers in step with fleet_, which answers
// through callbacks. Peer statuses are pushed in whole, and the failure times are rebuilt from
// them, so a machine that has been seen or has left the list loses its entry. Reader refreshes are
// numbered, and only the newest may publish. Pairing and revoking end in such a refresh, so the
// list follows the change.
void AppModel::updatePeers(std::vector<FleetPeerStatus> statuses) {
    now_ = clock_();
    std::map<std::string, Date> failures;
    for (const auto& status : statuses) {
        if (status.lastSeen || !FleetDisplay::mayBeOffline(status)) continue;
        auto earlier = firstPeerFailure_.find(status.peer.id);
        // A machine that fails at 10:00 and again at 10:05 keeps 10:00, because the earlier time
        // is carried over.
        failures[status.peer.id] = earlier != firstPeerFailure_.end() ? earlier->second : now_;
    }
    firstPeerFailure_ = std::move(failures);
    if (statuses != peers_) setPeers(std::move(statuses));
}

void AppModel::checkFleetNow(Done done) {
    // A second call finishes at once and does not wait for the check already under way.
    if (checkingFleet_) {
        finish(std::move(done));
        return;
    }
    setCheckingFleet(true);
    fleet_->checkNow(this, [this, done = std::move(done)](Result<void, NoError>) {
        setCheckingFleet(false);
        if (done) done();
    });
}

void AppModel::refreshReaders(Done done, std::shared_ptr<ModelTask> task) {
    // With sharing off the list and its error are emptied without asking. An answer still on its
    // way is dropped while the setting is off, since the callback reads it again.
    if (!settings_.fleetSharing()) {
        setReaders({});
        setFleetError(std::nullopt);
        finish(std::move(done));
        return;
    }
    const std::int64_t generation = ++readerRefreshGeneration_;
    fleet_->readers(
        this, [this, generation, task, done = std::move(done)](Result<std::vector<FleetReader>, FleetError> answer) {
            // If refreshes 1 and 2 are both out and answer 1 arrives last, 1 differs from the
            // current 2 and is ignored. done still runs for it.
            const bool current =
                settings_.fleetSharing() && !(task && task->cancelled()) && readerRefreshGeneration_ == generation;
            if (current) {
                if (answer) {
                    setReaders(std::move(*answer));
                    setFleetError(std::nullopt);
                } else {
                    // Only the error changes here; the readers from the last good answer stay
                    // listed.
                    setFleetError(Display::error(answer.error()));
                }
            }
            if (done) done();
        });
}

void AppModel::addPeer(std::string code, std::string label, FleetAnswer<void> answer) {
    fleet_->add(std::move(code), std::move(label), this, std::move(answer));
}

// Since a refresh calls its done on failure too, the code reaches the caller even when the readers
// cannot be read.
void AppModel::pairingCode(FleetAnswer<std::string> answer) {
    fleet_->pairingCode(this, [this, answer = std::move(answer)](Result<std::string, FleetError> code) {
        if (!code) {
            answer(std::move(code));
            return;
        }
        // The new reader is listed before the code is shown.
        refreshReaders([answer, code = std::move(code)]() mutable { answer(std::move(code)); });
    });
}

// Done carries no result, so a failure goes to the error message, whereas addPeer and remove hand
// theirs to the caller.
void AppModel::revoke(FleetReader reader, Done done) {
    fleet_->revoke(reader.id, this, [this, done = std::move(done)](Result<void, FleetError> revoked) {
        if (!revoked) {
            setErrorMessage(Display::error(revoked.error()));
            if (done) done();
            return;
        }
        refreshReaders(done);
    });
}

void AppModel::remove(FleetPeerStatus status, FleetAnswer<void> answer) {
    fleet_->remove(status.peer.id, this, std::move(answer));
}

} // namespace bw
