#pragma once
// The fleet model of preview mode and offscreen renders: two sample paired
// machines and one sample reader in memory, every answer at once (delivered
// later on the interface thread like any other), pairing simulated with the
// same code checks a real code must pass, and the sharing state derived from
// the settings it is given. Touches no network, key store, defaults or file.

#include "app/FleetModel.hpp"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace bw {

class PreviewFleetModel final : public FleetModel {
public:
    // The sample rows, built once per process on first use: "Studio", healthy
    // and seen 42 s ago, then "Laptop", stale for 24 minutes and low on space.
    static const PeerList& initialPeers();
    // One reader, "preview-1" labelled "Studio".
    static const std::vector<FleetReader>& initialReaders();
    // One sample status; sizes in whole gigabytes of 10^9 bytes.
    static FleetPeerStatus status(const std::string& label, const std::string& host, const std::string& id,
                                  std::int64_t availableGB, std::int64_t capacityGB, bool stale,
                                  std::vector<AlertFlag> alerts, std::int64_t port = 47610);
    // The host every preview pairing code names.
    static constexpr const char* codeHost = "preview.tailnet.example";
    // The address the preview listens on when sharing is on with a valid port.
    static constexpr const char* listeningHost = "100.64.0.8";

    PreviewFleetModel();

    void updates(QObject* context, Completion<std::shared_ptr<PeerStream>, NoError> done) override;
    std::shared_ptr<SharingStream> sharingUpdates() override;
    void start(QObject* context, Finished done) override;
    void stop() override;
    void setForeground(bool foreground, QObject* context, Finished done) override;
    void refresh(QObject* context, Finished done) override;
    void checkNow(QObject* context, Finished done) override;
    void readers(QObject* context, Done<std::vector<FleetReader>> done) override;
    void configure(const BWSettings& settings) override;
    void add(std::string code, std::string label, QObject* context, Done<void> done) override;
    void remove(std::string peerID, QObject* context, Done<void> done) override;
    void pairingCode(QObject* context, Done<std::string> done) override;
    void revoke(std::string readerID, QObject* context, Done<void> done) override;

    // The sharing state a settings record gives in preview.
    static FleetSharingStatus sharingFor(const BWSettings& settings);
    // add()'s checks alone: the peer's host and port of a code, or invalidCode.
    struct CodePeer {
        std::string host;
        std::uint16_t port = 0;
    };
    static Result<CodePeer, PairingError> parseCode(std::string_view code);

private:
    PeerList rows_;
    std::vector<FleetReader> pairedReaders_;
    BWSettings settings_;
    std::shared_ptr<PeerStream> stream_;
    std::shared_ptr<SharingStream> sharing_;
};

} // namespace bw
