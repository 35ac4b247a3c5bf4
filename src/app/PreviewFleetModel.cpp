/*
 * Plays the fleet model from memory with sample computers, so the fleet screens can run without
 * contacting any peer. Each model starts from shared sample lists, changes its own copies, and
 * puts the full peer list on the stream after a change or a refresh. Requests answer through
 * deliverLater with a result that is already settled by then. Settings given to configure decide
 * the sharing status and whether a pairing code is handed out, and pasted codes are really parsed,
 * so bad ones fail with the invalid-code error.
 */
#include "app/PreviewFleetModel.hpp"

#include "fleet/FleetPairingCode.hpp"
#include "model/AppInfo.hpp"
#include "platform/Unicode.hpp"
#include "platform/WhiteSpaceTrim.hpp"

#include <unicode/utf8.h>

#include <algorithm>
#include <climits>
#include <cstddef>

namespace bw {
namespace {

constexpr std::int64_t gigabyte = 1'000'000'000;
constexpr std::size_t keyLength = 52;
constexpr std::string_view base32 = "ABCDEFGHIJKLMNOPQRSTUVWXYZ234567";

// Returns at least one piece and keeps empty ones: "a::b" gives "a", "" and "b", which lets
// parseCode put an IPv6 host back together. The pieces are views into the caller's text and must
// not outlive it.
std::vector<std::string_view> splitAtColons(std::string_view text) {
    std::vector<std::string_view> pieces;
    for (;;) {
        const auto colon = text.find(':');
        // Without a colon the position is npos, and substr then takes all the rest as the last
        // piece.
        pieces.push_back(text.substr(0, colon));
        if (colon == std::string_view::npos) return pieces;
        text.remove_prefix(colon + 1);
    }
}

// An optional sign and decimal digits, in 1…65535; a long run of digits is
// refused without ever leaving the range of the count.
std::optional<std::uint16_t> portOf(std::string_view text) {
    bool negative = false;
    if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    if (text.empty()) return std::nullopt;
    std::uint32_t value = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        // The value is at most 65535 before this step, so the result is at most 655359 and cannot
        // overflow.
        value = value * 10 + static_cast<std::uint32_t>(c - '0');
        if (value > 65535) return std::nullopt;
    }
    // "+443" and "0443" both give 443, while "-443" and "0" are refused.
    if (negative || value == 0) return std::nullopt;
    return static_cast<std::uint16_t>(value);
}

// True when a character of the text has Unicode's White_Space property
// (U+00A0 and the other separators too); bytes that are not UTF-8 are not.
bool holdsWhiteSpace(std::string_view text) {
    const auto* data = reinterpret_cast<const std::uint8_t*>(text.data());
    // ICU's macro works with 32-bit offsets, so the length is capped to fit.
    const auto length = static_cast<std::int32_t>(std::min<std::size_t>(text.size(), INT32_MAX));
    for (std::int32_t offset = 0; offset < length;) {
        UChar32 c = 0;
        // Moves offset past the character it reads, which is what ends the loop; a malformed
        // sequence gives a negative c.
        U8_NEXT(data, offset, length, c);
        if (c >= 0 && Unicode::isWhiteSpace(static_cast<char32_t>(c))) return true;
    }
    return false;
}

bool isKey(std::string_view text) {
    if (text.size() != keyLength) return false;
    // Only ASCII letters are folded to upper case, so a key typed in lower case passes and the
    // locale plays no part.
    return std::all_of(text.begin(), text.end(), [](char c) {
        const char upper = (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
        return base32.find(upper) != std::string_view::npos;
    });
}

} // namespace

FleetPeerStatus PreviewFleetModel::status(const std::string& label, const std::string& host, const std::string& id,
                                          std::int64_t availableGB, std::int64_t capacityGB, bool stale,
                                          std::vector<AlertFlag> alerts, std::int64_t port) {
    const Date now = Date::now();
    // Times hang on this base: 24 minutes ago for a stale peer, 42 seconds ago for a fresh one.
    const Date base = now.adding(stale ? -1440 : -42);

    VolumeStatus volume;
    volume.name = label;
    volume.capacity = capacityGB * gigabyte;
    volume.available = availableGB * gigabyte;
    // Kept 8 GB below the available figure, so 381 GB available shows 373 GB free now; a peer made
    // with less than 8 GB would come out negative.
    volume.freeNow = (availableGB - 8) * gigabyte;
    volume.sampledAt = base;

    ProcessSample top;
    top.pid = 0;
    top.name = stale ? "Safari" : "Xcode";
    top.cpuPercent = stale ? 8.3 : 32.4;
    top.isCurrentUser = true;
    top.memoryBytes = 2 * gigabyte;
    // Must agree with runningSeconds below: started 900 seconds before the sample, running for
    // 900.
    top.startedAt = base.adding(-900);
    top.runningSeconds = 900;

    FleetSummary summary;
    summary.label = label;
    summary.appVersion = AppInfo::version();
    summary.uptimeSeconds = 27'000;
    summary.volume = volume;
    summary.alerts = std::move(alerts);
    summary.topProcesses = {top};
    summary.lastScanAt = base;
    summary.byClass = {ClassTotal{SpotClass::regenerable, SizeTally{29 * gigabyte, 0, 0}, false}};
    summary.sampledAt = base;
    // Three days before the sample; a stale peer has backups configured but no last backup.
    if (!stale) summary.lastBackup = base.adding(-259'200);
    summary.backupConfigured = true;

    FleetPeerStatus status;
    status.peer = FleetPeer{id, label, host, port};
    status.lastSeen = base;
    status.summary = std::move(summary);
    if (stale) {
        status.stale = true;
        status.error = "unreachable";
        // Tried 12 seconds ago but last seen 24 minutes ago, so the row reads as a peer that is
        // still being asked and does not answer.
        status.lastTried = now.adding(-12);
        status.issue = FleetPeerIssue::noAnswer;
    } else {
        status.lastTried = base;
    }
    return status;
}

const FleetModel::PeerList& PreviewFleetModel::initialPeers() {
    // Built once, on the first call, so the sample times are fixed then and grow older while the
    // program runs, also for models created later.
    static const PeerList peers = {
        status("Studio", "studio.tailnet.example", "preview-studio", 381, 2000, false, {}),
        status("Laptop", "laptop.tailnet.example", "preview-laptop", 42, 512, true, {AlertFlag::lowSpace}),
    };
    return peers;
}

const std::vector<FleetReader>& PreviewFleetModel::initialReaders() {
    static const std::vector<FleetReader> readers = {{"preview-1", "Studio"}};
    return readers;
}

PreviewFleetModel::PreviewFleetModel()
    : rows_(initialPeers()), pairedReaders_(initialReaders()), stream_(std::make_shared<PeerStream>()),
      sharing_(std::make_shared<SharingStream>()) {}

void PreviewFleetModel::updates(QObject* context, Completion<std::shared_ptr<PeerStream>, NoError> done) {
    // The rows go into the stream before it is handed over, so the first list is already put when
    // the completion runs.
    stream_->put(rows_);
    deliverLater<std::shared_ptr<PeerStream>, NoError>(context, std::move(done), stream_);
}

std::shared_ptr<FleetModel::SharingStream> PreviewFleetModel::sharingUpdates() { return sharing_; }

void PreviewFleetModel::start(QObject* context, Finished done) {
    deliverLater<void, NoError>(context, std::move(done), {});
}

void PreviewFleetModel::stop() {
    stream_->finish();
    sharing_->finish();
}

void PreviewFleetModel::setForeground(bool foreground, QObject* context, Finished done) {
    // Only coming to the foreground publishes the rows again; leaving it just completes.
    if (foreground) stream_->put(rows_);
    deliverLater<void, NoError>(context, std::move(done), {});
}

void PreviewFleetModel::refresh(QObject* context, Finished done) {
    stream_->put(rows_);
    deliverLater<void, NoError>(context, std::move(done), {});
}

void PreviewFleetModel::checkNow(QObject* context, Finished done) {
    stream_->put(rows_);
    deliverLater<void, NoError>(context, std::move(done), {});
}

void PreviewFleetModel::readers(QObject* context, Done<std::vector<FleetReader>> done) {
    deliverLater<std::vector<FleetReader>, FleetError>(context, std::move(done), pairedReaders_);
}

FleetSharingStatus PreviewFleetModel::sharingFor(const BWSettings& settings) {
    if (!settings.fleetSharing()) return FleetSharingStatus::off();
    const std::int64_t port = settings.fleetPort();
    // The range is checked before the cast to 16 bits, which would otherwise turn 65537 into 1.
    if (port >= 1 && port <= 65535)
        return FleetSharingStatus::listening(listeningHost, static_cast<std::uint16_t>(port));
    return FleetSharingStatus::waitingForListener();
}

void PreviewFleetModel::configure(const BWSettings& settings) {
    settings_ = settings;
    // The status is worked out from the settings just stored, the same ones pairingCode reads, so
    // the two agree.
    sharing_->put(sharingFor(settings_));
}

Result<PreviewFleetModel::CodePeer, PairingError> PreviewFleetModel::parseCode(std::string_view code) {
    const auto pieces = splitAtColons(trimWhiteSpace(code));
    const std::size_t n = pieces.size();
    // The least is five pieces: the prefix, a host, a port, one more non-empty piece and the key.
    // This test also keeps n - 3 below from wrapping round.
    if (n < 5 || pieces[0] != "bw1") return fail(PairingError::invalidCode());
    const auto port = portOf(pieces[n - 3]);
    if (!port || pieces[n - 2].empty() || !isKey(pieces[n - 1])) return fail(PairingError::invalidCode());
    std::string host;
    // Fields are counted from the end because the host may hold colons itself. In
    // bw1:fd00::1:8443:x:KEY there are 7 pieces, so pieces 1 to 3 are joined again as "fd00::1"
    // and piece 4 is the port.
    for (std::size_t i = 1; i + 3 < n; ++i) {
        if (i > 1) host += ':';
        host += pieces[i];
    }
    if (host.empty() || holdsWhiteSpace(host)) return fail(PairingError::invalidCode());
    return CodePeer{std::move(host), *port};
}

void PreviewFleetModel::add(std::string code, std::string label, QObject* context, Done<void> done) {
    auto peer = parseCode(code);
    if (!peer) {
        // The rows stay as they are, and the parser's error goes to the caller through the same
        // delayed delivery as a success.
        deliverLater<void, FleetError>(context, std::move(done), fail(FleetError(peer.error())));
        return;
    }
    // Host and port together identify an added peer, so the same host on another port makes a
    // second row. Adding a known one again succeeds and changes nothing, not even its label.
    const std::string id = peer->host + ":" + std::to_string(peer->port);
    const bool known =
        std::any_of(rows_.begin(), rows_.end(), [&](const FleetPeerStatus& s) { return s.peer.id == id; });
    if (!known) {
        // An added computer gets fixed sample figures, 298 GB available of 1000 GB, and takes its
        // host as the label when none was given.
        rows_.push_back(status(label.empty() ? peer->host : label, peer->host, id, 298, 1000, false, {}, peer->port));
        stream_->put(rows_);
    }
    deliverLater<void, FleetError>(context, std::move(done), {});
}

void PreviewFleetModel::remove(std::string peerID, QObject* context, Done<void> done) {
    // An unknown ID removes nothing, yet the rows are still published and the call succeeds.
    std::erase_if(rows_, [&](const FleetPeerStatus& s) { return s.peer.id == peerID; });
    stream_->put(rows_);
    deliverLater<void, FleetError>(context, std::move(done), {});
}

void PreviewFleetModel::pairingCode(QObject* context, Done<std::string> done) {
    if (!settings_.fleetSharing()) {
        deliverLater<std::string, FleetError>(context, std::move(done), fail(FleetError(PairingError::sharingOff())));
        return;
    }
    // Built in the form parseCode accepts: the fourth piece is not empty, and 52 times "B" passes
    // isKey. If either side changes its layout, the other has to follow.
    std::string code = std::string("bw1:") + codeHost + ":" + std::to_string(settings_.fleetPort()) +
                       ":preview:" + std::string(keyLength, 'B');
    deliverLater<std::string, FleetError>(context, std::move(done), std::move(code));
}

void PreviewFleetModel::revoke(std::string readerID, QObject* context, Done<void> done) {
    // Erases from this model's own copy, so a new model starts with the sample reader again.
    std::erase_if(pairedReaders_, [&](const FleetReader& r) { return r.id == readerID; });
    deliverLater<void, FleetError>(context, std::move(done), {});
}

} // namespace bw
