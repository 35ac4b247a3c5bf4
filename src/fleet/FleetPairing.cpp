/*
 * Makes pairing codes for this machine, accepts those of others, and keeps the peer list file and
 * the key store in step. makeInvite saves a fresh reader key and wraps it in a code; acceptInvite
 * takes a code apart, saves its key as a peer key and lists the peer. List changes read the whole
 * file, edit it in memory and replace it. A key is saved before the list names its peer and
 * removed after the list has dropped it, so a failure in between does not leave a listed peer
 * without its key.
 */
#include "fleet/FleetPairing.hpp"

#include "fleet/FleetCrypto.hpp"
#include "fleet/FleetFile.hpp"
#include "fleet/FleetKeys.hpp"
#include "fleet/FleetPairingCode.hpp"
#include "model/AppInfo.hpp"
#include "model/BWJSON.hpp"
#include "platform/Unicode.hpp"
#include "platform/WhiteSpaceTrim.hpp"

#include <mutex>

namespace bw {
namespace {

// Guards the peer list file for every FleetPairing of the process.
std::mutex persistence;

// Both variants share their alternatives, so visiting rewraps whichever error is held without
// naming its type.
FleetPairingFailure fromFile(const FleetFileError& error) {
    return std::visit([](const auto& e) { return FleetPairingFailure(e); }, error);
}

} // namespace

FleetPairing::FleetPairing(std::shared_ptr<FleetKeyStore> keys, std::string supportDirectory)
    : FleetPairing(std::move(keys), std::move(supportDirectory), Options()) {}

FleetPairing::FleetPairing(std::shared_ptr<FleetKeyStore> keys, std::string supportDirectory, Options options)
    : keys_(std::move(keys)),
      file_((supportDirectory.empty() ? AppInfo::supportDirectory() : supportDirectory) + "/" + std::string(fileName)),
      options_(std::move(options)) {}

std::string FleetPairing::peerLabel(std::string_view label) {
    const std::string_view trimmed = trimWhiteSpace(label);
    // Starts at 80 characters and drops one at a time from the end until the bytes fit, since one
    // character can take many bytes. With 8 bytes each, 80 characters make 640 bytes and the loop
    // stops at 64, which make 512.
    std::size_t count = labelCharacters;
    std::string out = Unicode::firstCharacters(trimmed, count);
    while (out.size() > labelBytes && count > 0) out = Unicode::firstCharacters(trimmed, --count);
    return out;
}

Result<std::string, FleetPairingFailure> FleetPairing::makeInvite(std::string_view label, std::int64_t port) {
    return makeInvite(label, "", port);
}

// Address and port are settled before random bytes are drawn, and the key is saved last, so a
// refused request leaves no reader behind.
Result<std::string, FleetPairingFailure> FleetPairing::makeInvite(std::string_view, std::string_view host,
                                                                  std::int64_t port) {
    // The address the sharing status shows, among the IPv4 ones a code may name.
    std::vector<std::string> hosts;
    for (const auto& address : options_.interfaces())
        if (TailnetInterfaces::isIPv4(address.host) ||
            (options_.allowLoopbackForTests && address.host == "127.0.0.1")) {
            hosts.push_back(address.host);
        }
    const std::optional<std::string> first = TailnetInterfaces::shownHost(std::move(hosts));
    if (!first || (!host.empty() && host != *first)) return fail(FleetPairingError::noTailnetAddress);
    if (port < 1 || port > 65535) return fail(FleetPairingError::invalidPort);
    // 8 random bytes become an id of 16 hex digits.
    auto idBytes = FleetKeys::randomBytes(8);
    if (!idBytes) return fail(idBytes.error());
    auto key = FleetKeys::randomBytes(fleetKeySize);
    if (!key) return fail(key.error());
    const std::string id = FleetCrypto::hex(*idBytes);
    // The key must be stored before the code is handed out, or the other machine could present a
    // key this one does not know.
    if (auto saved = keys_->save(*key, "reader:" + id, FleetKeyLabels::notUsedYet); !saved) return fail(saved.error());
    return FleetPairingCode::make(*first, static_cast<int>(port), id, *key);
}

// Takes no lock itself: callers must already hold persistence, which is not recursive.
Result<std::vector<FleetPeer>, FleetPairingFailure> FleetPairing::readList() {
    auto bytes = FleetFile::read(file_, maxListBytes);
    if (!bytes) return fail(fromFile(bytes.error()));
    // A read that succeeds without contents gives an empty list. Failures are passed on instead,
    // which stops callers before they replace the file.
    if (!*bytes) return std::vector<FleetPeer>();
    auto list = BWJSON::decode<std::vector<FleetPeer>>(**bytes);
    if (!list) return fail(list.error());
    return std::move(*list);
}

Result<std::vector<FleetPeer>, FleetPairingFailure> FleetPairing::peers() {
    std::lock_guard<std::mutex> hold(persistence);
    return readList();
}

Result<FleetPeer, FleetPairingFailure> FleetPairing::acceptInvite(std::string_view code, std::string_view label) {
    auto parsed = FleetPairingCode::parse(code, options_.allowLoopbackForTests);
    if (!parsed) return fail(FleetPairingError::invalidInvite);
    const FleetPeer peer{parsed->id, peerLabel(label), parsed->host, parsed->port};

    std::lock_guard<std::mutex> hold(persistence);
    auto list = readList();
    if (!list) return fail(list.error());
    // Only the id decides whether a peer is already listed; label, host and port may differ.
    for (const auto& listed : *list)
        if (listed.id == peer.id) return fail(FleetPairingError::duplicatePeer);
    if (list->size() >= maxPeers) return fail(FleetPairingError::tooManyPeers);
    list->push_back(peer);
    // The new list is encoded and measured before the key store is touched, so a list that is too
    // large leaves no key behind.
    auto encoded = BWJSON::encode(*list);
    if (!encoded) return fail(encoded.error());
    // readList passes the same limit to its read, so a larger file could not be read back.
    if (encoded->size() > maxListBytes) return fail(FleetPairingError::tooManyPeers);

    const std::string account = "peer:" + peer.id;
    auto stored = keys_->key(account);
    if (!stored) return fail(stored.error());
    // Records whether this call created the key. An identical key that was there before is
    // adopted, and must survive if the list can't be replaced.
    bool saved = false;
    if (!*stored) {
        if (auto made = keys_->save(parsed->key, account, peer.label); !made) return fail(made.error());
        saved = true;
    } else if (**stored != parsed->key) {
        // A different key under the same id is neither overwritten nor used.
        return fail(FleetPairingError::duplicatePeer);
    }
    if (auto replaced = options_.replace(file_, *encoded); !replaced) {
        // No key is left behind for a pairing that did not happen; a list
        // that was replaced names the peer, whose key then stays.
        if (saved && !FleetFile::replacedAnyway(replaced.error())) (void)keys_->remove(account);
        return fail(fromFile(replaced.error()));
    }
    return peer;
}

Result<void, FleetPairingFailure> FleetPairing::removePeer(std::string_view id) {
    if (!FleetCrypto::isKeyID(id)) return fail(FleetPairingError::invalidInvite);
    std::lock_guard<std::mutex> hold(persistence);
    auto list = readList();
    if (!list) return fail(list.error());
    const auto before = list->size();
    std::erase_if(*list, [id](const FleetPeer& peer) { return peer.id == id; });
    // An unlisted id skips the file but still reaches the key removal below, so a repeated call
    // can clear a key left by an earlier failure.
    if (list->size() != before) {
        auto encoded = BWJSON::encode(*list);
        if (!encoded) return fail(encoded.error());
        if (auto replaced = options_.replace(file_, *encoded); !replaced) {
            // The peer stays listed, and keeps its key, unless the list was replaced.
            if (!FleetFile::replacedAnyway(replaced.error())) return fail(fromFile(replaced.error()));
            // The list no longer names the peer, so its key goes too, yet the caller still hears
            // of the file error.
            if (auto removed = keys_->remove("peer:" + std::string(id)); !removed) return fail(removed.error());
            return fail(fromFile(replaced.error()));
        }
    }
    if (auto removed = keys_->remove("peer:" + std::string(id)); !removed) return fail(removed.error());
    return {};
}

Result<std::vector<FleetReader>, FleetPairingFailure> FleetPairing::listReaders() {
    auto readers = keys_->listReaders();
    if (!readers) return fail(readers.error());
    return std::move(*readers);
}

// Readers exist only as key-store items, so removing the key is the whole revocation and the peer
// list mutex is not needed.
Result<void, FleetPairingFailure> FleetPairing::revokeReader(std::string_view id) {
    if (!FleetCrypto::isKeyID(id)) return fail(FleetPairingError::invalidInvite);
    if (auto removed = keys_->remove("reader:" + std::string(id)); !removed) return fail(removed.error());
    return {};
}

} // namespace bw
