#pragma once
// FleetAuthenticator: decides whether a parsed summary request comes from a
// paired reader, was signed within a minute of the local clock and was never
// seen before. Checks run in a fixed order so that nothing reaches the replay
// log unless the signature and the time are valid; every refusal after the
// method and path is the same unsigned 401, except a clock skew (409, signed
// so the reader can trust it) and a replay log that cannot be used (503).

#include "fleet/FleetHTTPParser.hpp"
#include "fleet/FleetHTTPResponse.hpp"
#include "fleet/FleetKeyStore.hpp"
#include "fleet/FleetReplayLog.hpp"
#include "platform/Date.hpp"

#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace bw {

class FleetAuthenticator {
public:
    static constexpr std::int64_t maxSkewSeconds = 60;
    static constexpr std::int64_t validitySeconds = 61;

    struct Rejected {
        FleetHTTPResponse response;
    };
    struct Accepted {
        std::string id;    // the reader's key identifier
        std::string key;   // its 32-byte key
        std::string nonce; // exactly as received
    };
    using Validation = std::variant<Rejected, Accepted>;

    // Reader keys come from `keys` ("reader:<id>"); the replay log lives in
    // `replayDirectory`, or in memory when there is none.
    FleetAuthenticator(FleetKeyStore& keys, std::optional<std::string> replayDirectory);

    // Not safe to run twice at once on one authenticator. The clock is read
    // once, after the signature has been verified.
    Validation validate(const FleetHTTPRequest& request, const WallClock& now);

    // A reply carrying `body` whose X-BW-Sig signs the nonce and the body.
    static FleetHTTPResponse signedResponse(int status, std::string body, std::string_view key, std::string_view nonce);

private:
    FleetKeyStore& keys_;
    FleetReplayLog replay_;
};

} // namespace bw
