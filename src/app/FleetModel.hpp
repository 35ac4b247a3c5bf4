#pragma once
// The interface's view of the fleet: the paired machines this one watches,
// the readers that may watch it, its sharing state and the pairing
// operations. One object, shared by the application model and the shell and
// never copied; used on the interface thread only. The live model talks to
// the fleet layer, the preview model answers from sample data.
//
// Asynchronous operations take a context and a completion (app/CoreCall.hpp):
// the completion comes later on the interface thread, never inside the call,
// and not at all once the context is gone. Failures are FleetErrors, whose
// sentences the interface shows as they stand.

#include "app/CoreCall.hpp"
#include "app/FleetErrors.hpp"
#include "app/LatestValue.hpp"
#include "fleet/FleetKeyStore.hpp"
#include "fleet/FleetSharingStatus.hpp"
#include "model/BWSettings.hpp"
#include "model/FleetSummary.hpp"

#include <memory>
#include <string>
#include <vector>

namespace bw {

class FleetModel {
public:
    using PeerList = std::vector<FleetPeerStatus>;
    // Every element is the complete list of paired machines, in peer-list order.
    using PeerStream = LatestValue<PeerList>;
    using SharingStream = LatestValue<FleetSharingStatus>;
    using Finished = Completion<void, NoError>;
    template <class T>
    using Done = Completion<T, FleetError>;

    virtual ~FleetModel() = default;

    // The peer stream; it receives the current list at once, then every change.
    virtual void updates(QObject* context, Completion<std::shared_ptr<PeerStream>, NoError> done) = 0;
    // The one sharing stream of this model, the same at every call.
    virtual std::shared_ptr<SharingStream> sharingUpdates() = 0;
    virtual void start(QObject* context, Finished done) = 0;
    // Stops sharing and watching without waiting for the watching to end.
    virtual void stop() = 0;
    // True while the fleet is in front of the user.
    virtual void setForeground(bool foreground, QObject* context, Finished done) = 0;
    // Checks every paired machine now, replacing checks in progress.
    virtual void refresh(QObject* context, Finished done) = 0;
    // Completes when every paired machine has been checked once.
    virtual void checkNow(QObject* context, Finished done) = 0;
    virtual void readers(QObject* context, Done<std::vector<FleetReader>> done) = 0;
    // The whole settings record, after every change; the model reacts to its fleet fields.
    virtual void configure(const BWSettings& settings) = 0;
    virtual void add(std::string code, std::string label, QObject* context, Done<void> done) = 0;
    virtual void remove(std::string peerID, QObject* context, Done<void> done) = 0;
    virtual void pairingCode(QObject* context, Done<std::string> done) = 0;
    virtual void revoke(std::string readerID, QObject* context, Done<void> done) = 0;
};

} // namespace bw
