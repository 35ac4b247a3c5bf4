/*
 * Validates one request in steps that each end in a refusal or go on: route, header shape, reader
 * key, signature, clock, and last the replay claim. The claim changes stored state, so it has to
 * stay behind the others; otherwise unverified requests could fill the log.
 */
#include "fleet/FleetAuthenticator.hpp"

#include "fleet/FleetCrypto.hpp"
#include "platform/AsciiCase.hpp"
#include "platform/Sha256.hpp"

#include <charconv>
#include <cmath>
#include <cstdint>

namespace bw {
namespace {

FleetAuthenticator::Rejected rejected(int status, std::string_view reason) {
    return {FleetHTTPResponse(status, reason)};
}
FleetAuthenticator::Rejected unauthorized() { return rejected(401, "auth"); }

// A signed 64-bit decimal of at most 12 bytes in canonical form: no sign
// but a leading "-", no leading zeros, no "-0".
std::optional<std::int64_t> signingTime(std::string_view text) {
    if (text.empty() || text.size() > 12) return std::nullopt;
    std::int64_t value = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // `from_chars` stops at the first character it cannot use, so "12x" parses as 12 and is
    // refused only by the end check.
    if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    if (std::to_string(value) != text) return std::nullopt;
    return value;
}

} // namespace

FleetAuthenticator::FleetAuthenticator(FleetKeyStore& keys, std::optional<std::string> replayDirectory)
    : keys_(keys), replay_(std::move(replayDirectory)) {}

FleetHTTPResponse FleetAuthenticator::signedResponse(int status, std::string body, std::string_view key,
                                                     std::string_view nonce) {
    // Signed before the next statement moves the body away.
    std::string signature = FleetCrypto::sign(FleetCrypto::responseMessage(nonce, body), key);
    return FleetHTTPResponse(status, std::move(body), std::move(signature));
}

FleetAuthenticator::Validation FleetAuthenticator::validate(const FleetHTTPRequest& request, const WallClock& now) {
    if (request.header("origin")) return rejected(403, "origin");
    if (request.method != "GET" || request.path != "/v1/summary") return rejected(404, "not-found");

    const std::string* id = request.header("x-bw-key");
    if (!id || !FleetCrypto::isKeyID(*id)) return unauthorized();
    const std::string* timeText = request.header("x-bw-time");
    auto time = timeText ? signingTime(*timeText) : std::nullopt;
    if (!time) return unauthorized();
    const std::string* nonce = request.header("x-bw-nonce");
    if (!nonce || nonce->size() < 32 || nonce->size() > 128 || !FleetCrypto::unhex(*nonce)) return unauthorized();
    const std::string* signature = request.header("x-bw-sig");
    if (!signature) return unauthorized();

    auto key = keys_.key("reader:" + *id);
    // A failing store, an unknown reader and a key of the wrong size give the same answer.
    if (!key || !*key || (*key)->size() != fleetKeySize) return unauthorized();
    // The message is built from the header texts as received, not from parsed values, so it
    // matches what the reader signed byte for byte.
    if (!FleetCrypto::verify(*signature, FleetCrypto::requestMessage(*timeText, *nonce, request.body), **key))
        return unauthorized();

    const Date current = now();
    // Both times are whole seconds. At local 100.9 the value is 100: a request signed at 40
    // differs by 60 and passes, one signed at 39 is refused.
    const double local = std::floor(current.sinceEpoch);
    if (std::fabs(local - static_cast<double>(*time)) > static_cast<double>(maxSkewSeconds)) {
        FleetHTTPResponse skew(409, "clock-skew");
        return Rejected{signedResponse(409, std::move(skew.body), **key, *nonce)};
    }

    // The nonce is lowered so that the same hex digits in another case claim the same entry.
    auto digest = Sha256::of(*id + ":" + asciiLowered(*nonce));
    if (!digest) return rejected(503, "busy");
    // The time check accepts a request signed at T until just before T + 61, because the local
    // clock is rounded down. The entry therefore expires at T + 61, when the time check takes
    // over.
    auto claimed = replay_.claim(Sha256::hex(*digest), current.sinceEpoch,
                                 static_cast<double>(*time) + static_cast<double>(validitySeconds));
    // The outer result says whether the log could be used, the inner flag whether this claim was
    // the first.
    if (!claimed) return rejected(503, "busy");
    if (!*claimed) return unauthorized();
    return Accepted{*id, **key, *nonce};
}

} // namespace bw
