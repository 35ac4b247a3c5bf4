#pragma once
// FleetPairing: making and accepting pairing codes, the peer list
// ("fleet-peers.json" in the support folder) and the readers of this
// machine.
//
// The code carries the key, so neither the code nor the key is logged or
// written anywhere but the key store; no error carries either. The peer
// list is at most 64 peers and 65,536 bytes of JSON, always replaced
// atomically (0600, folder synced); a list that cannot be read is never
// overwritten. Every read and write of it, with the key-store calls between
// them, happens under one mutex shared by every FleetPairing of the process.

#include "agent/SocketError.hpp"
#include "fleet/FleetFile.hpp"
#include "fleet/FleetKeyStore.hpp"
#include "fleet/TailnetInterfaces.hpp"
#include "model/Codable.hpp"
#include "model/FleetSummary.hpp"
#include "platform/Result.hpp"

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace bw {

enum class FleetPairingError { noTailnetAddress, invalidInvite, invalidPort, duplicatePeer, tooManyPeers };

using FleetPairingFailure = std::variant<FleetPairingError, FleetKeyError, SocketError, DecodeError, EncodeError>;

class FleetPairing {
public:
    using InterfacesProvider = std::function<std::vector<TailnetInterfaces::Address>()>;

    static constexpr std::size_t maxPeers = 64;
    static constexpr std::size_t maxListBytes = 65536;
    static constexpr std::size_t labelCharacters = 80;
    static constexpr std::size_t labelBytes = 512;
    static constexpr std::string_view fileName = "fleet-peers.json";

    struct Options {
        // The eligible tailnet addresses of this machine.
        InterfacesProvider interfaces = TailnetInterfaces::addresses;
        // Test only: "127.0.0.1" may be offered in a code and accepted from one.
        bool allowLoopbackForTests = false;
        // Replaces the peer list's file.
        std::function<Result<void, FleetFileError>(const std::string& path, std::string_view bytes)> replace =
            FleetFile::replace;
    };

    // `supportDirectory` empty: the application's support folder.
    FleetPairing(std::shared_ptr<FleetKeyStore> keys, std::string supportDirectory);
    FleetPairing(std::shared_ptr<FleetKeyStore> keys, std::string supportDirectory, Options options);

    // A new code for this machine at the eligible IPv4 address it is shown at
    // (TailnetInterfaces::shownHost; `host`, when given, must be that
    // address). The label is not used.
    Result<std::string, FleetPairingFailure> makeInvite(std::string_view label, std::string_view host,
                                                        std::int64_t port);
    Result<std::string, FleetPairingFailure> makeInvite(std::string_view label, std::int64_t port);
    // Pairs with the machine of a code under a label chosen by the user.
    Result<FleetPeer, FleetPairingFailure> acceptInvite(std::string_view code, std::string_view label);
    Result<std::vector<FleetPeer>, FleetPairingFailure> peers();
    Result<void, FleetPairingFailure> removePeer(std::string_view id);
    Result<std::vector<FleetReader>, FleetPairingFailure> listReaders();
    Result<void, FleetPairingFailure> revokeReader(std::string_view id);

    const std::string& file() const { return file_; }

    // The label as stored: trimmed, at most 80 characters and 512 bytes,
    // never splitting a character.
    static std::string peerLabel(std::string_view label);

private:
    Result<std::vector<FleetPeer>, FleetPairingFailure> readList();

    std::shared_ptr<FleetKeyStore> keys_;
    std::string file_;
    Options options_;
};

} // namespace bw
