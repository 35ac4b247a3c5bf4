#pragma once
// FleetReplayLog: the request identifiers the summary server has accepted,
// each kept until its expiry (at least 120 s), so a captured request cannot
// be sent again while it would still be accepted. File-backed logs live in
// "fleet-replay.json" (a JSON object of identifier → expiry in seconds since
// 1970) beside "fleet-replay.lock", which every process of the user holds
// exclusively around its read-modify-write; without a folder the log is kept
// in memory.
//
// A replay file that cannot be used (empty, not JSON of numbers, too large)
// is moved aside to "fleet-replay.damaged.json" (the one copy kept) and a
// fresh log holding the reserved member "reset" is written: until that
// member expires every claim fails, which outlasts any request that could
// have been in the lost log. A link, folder or other non-file in the log's
// place is never followed, moved or removed: claims fail while it is there.

#include "agent/SocketError.hpp"
#include "fleet/FleetKeyStore.hpp"
#include "model/Codable.hpp"
#include "platform/Result.hpp"

#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace bw {

// Claims fail until `until` (seconds since 1970), after a damaged log was reset.
struct FleetReplayPaused {
    double until = 0;
    friend bool operator==(const FleetReplayPaused&, const FleetReplayPaused&) = default;
};

using FleetReplayError = std::variant<SocketError, FleetKeyError, DecodeError, EncodeError, FleetReplayPaused>;

class FleetReplayLog {
public:
    static constexpr std::size_t maxEntries = 16384;
    static constexpr std::size_t maxFileBytes = 3 * 1024 * 1024;
    static constexpr double minimumRetention = 120;
    static constexpr double resetWindow = 121;
    static constexpr std::string_view fileName = "fleet-replay.json";
    static constexpr std::string_view lockName = "fleet-replay.lock";
    static constexpr std::string_view damagedName = "fleet-replay.damaged.json";
    static constexpr std::string_view resetMember = "reset";

    explicit FleetReplayLog(std::optional<std::string> directory = std::nullopt);

    // False when the identifier is live in the log; otherwise records it with
    // the expiry max(validUntil, now + 120) and answers true. Times are
    // seconds since 1970.
    Result<bool, FleetReplayError> claim(std::string_view identifier, double now, double validUntil);

    const std::optional<std::string>& directory() const { return directory_; }

private:
    using Entries = std::map<std::string, double>;

    Result<bool, FleetReplayError> claimInFolder(const std::string& folder, std::string_view identifier, double now,
                                                 double validUntil);
    static Result<bool, FleetReplayError> record(Entries& entries, std::string_view identifier, double now,
                                                 double validUntil);

    std::optional<std::string> directory_;
    Entries nonces_;
};

} // namespace bw
