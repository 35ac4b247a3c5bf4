/*
 * Builds signed requests as a reader would, parses the bytes with FleetHTTPParser and hands them
 * to validate with a fixed clock. The tests then compare the status and body of the answer and
 * look at what happened to the replay log on disk. Signed describes a valid request, and a test
 * changes just the field it is about before clientBytes signs it. An accepted request is
 * remembered in its fixture's log, so the order of calls within one AuthFixture matters.
 */
#include "fleet/FleetAuthenticator.hpp"

#include "fleet/FleetCrypto.hpp"
#include "fleet/FleetHTTPReply.hpp"
#include "support/TempDir.hpp"

#include <gtest/gtest.h>

#include <unistd.h>

namespace bw {
namespace {

using test::TempDir;

constexpr std::int64_t t0 = 1765000000;
const std::string readerID = "0123456789abcdef";
const std::string readerKey(32, '\x42');

// The defaults together make a request that is accepted at t0.
struct Signed {
    std::string time = std::to_string(t0);
    std::string nonce = std::string(32, 'a');
    std::string key = readerKey;
    std::string id = readerID;
    std::string signatureTime; // when set, signed over this time text instead
};

// The signature covers the time and nonce exactly as given. A malformed time or nonce is therefore
// properly signed, and its refusal must come from the check of that field.
std::string clientBytes(const Signed& s) {
    std::string signature = FleetCrypto::sign(
        FleetCrypto::requestMessage(s.signatureTime.empty() ? s.time : s.signatureTime, s.nonce, ""), s.key);
    return fleetSummaryRequest("100.64.0.1", false, 4077, s.id, s.time, s.nonce, signature);
}

FleetHTTPRequest parsed(const std::string& bytes) {
    auto result = FleetHTTPParser::parse(bytes);
    // A function that returns a value can't use ASSERT, so a failed parse is reported here and an
    // empty request is returned.
    EXPECT_TRUE(std::holds_alternative<FleetHTTPRequest>(result));
    return std::holds_alternative<FleetHTTPRequest>(result) ? std::get<FleetHTTPRequest>(result) : FleetHTTPRequest{};
}

WallClock at(double seconds) {
    return [seconds] { return Date::fromEpoch(seconds); };
}

// The status and body of a refusal, or "accepted".
std::string outcome(const FleetAuthenticator::Validation& v) {
    if (std::holds_alternative<FleetAuthenticator::Accepted>(v)) return "accepted";
    const auto& r = std::get<FleetAuthenticator::Rejected>(v).response;
    return std::to_string(r.status) + " " + r.body;
}

struct AuthFixture {
    TempDir support;
    MemoryFleetKeyStore keys;
    // Declared after the key store and the directory it is built from, so it is created last and
    // destroyed first.
    FleetAuthenticator auth{keys, support.path()};
    AuthFixture() { EXPECT_TRUE(keys.save(readerKey, "reader:" + readerID, "Not used yet")); }
    std::string replayFile() const { return support / "fleet-replay.json"; }
};

TEST(FleetAuthenticatorTest, SignedRequestIsAcceptedOnceAndTheReplyVerifies) {
    AuthFixture fx;
    const std::string bytes = clientBytes({});
    auto first = fx.auth.validate(parsed(bytes), at(t0 + 0.9));
    ASSERT_EQ(outcome(first), "accepted");
    const auto& accepted = std::get<FleetAuthenticator::Accepted>(first);
    EXPECT_EQ(accepted.id, readerID);
    EXPECT_EQ(accepted.key, readerKey);

    const std::string body = "{\"label\":\"desk\"}";
    FleetHTTPReply reply;
    // The result is wrapped twice, and both layers must hold a value before the reply is read.
    auto message = reply.append(FleetAuthenticator::signedResponse(200, body, accepted.key, accepted.nonce).bytes());
    ASSERT_TRUE(message && *message);
    EXPECT_EQ((*message)->status, 200);
    EXPECT_TRUE(FleetCrypto::verify((*message)->signature.value_or(""),
                                    FleetCrypto::responseMessage(std::string(32, 'a'), body), readerKey));

    // The log is compared before and after the repeat, so a refused replay must leave it byte for
    // byte the same.
    const std::string logged = test::slurp(fx.replayFile());
    EXPECT_EQ(outcome(fx.auth.validate(parsed(bytes), at(t0 + 5))), "401 {\"error\":\"auth\"}");
    EXPECT_EQ(test::slurp(fx.replayFile()), logged);
    // The same nonce in upper case names the same request.
    Signed upper;
    upper.nonce = std::string(32, 'A');
    EXPECT_EQ(outcome(fx.auth.validate(parsed(clientBytes(upper)), at(t0 + 5))), "401 {\"error\":\"auth\"}");
}

TEST(FleetAuthenticatorTest, ClockSkewBeyondSixtySecondsGetsASignedConflict) {
    AuthFixture fx;
    Signed ahead;
    ahead.time = std::to_string(t0 + 61);
    // The clock counts in whole seconds here: t0 + 0.99 is taken as t0, which makes the gap 61.
    // Rounded up to t0 + 1 the gap would be 60, and the request would pass.
    auto skewed = fx.auth.validate(parsed(clientBytes(ahead)), at(t0 + 0.99));
    ASSERT_EQ(outcome(skewed), "409 {\"error\":\"clock-skew\"}");
    const auto& response = std::get<FleetAuthenticator::Rejected>(skewed).response;
    // The refusal is signed with the reader's own key over its nonce, so the reader can verify it.
    EXPECT_TRUE(FleetCrypto::verify(response.headers.at("X-BW-Sig"),
                                    FleetCrypto::responseMessage(ahead.nonce, response.body), readerKey));
    EXPECT_EQ(::access(fx.replayFile().c_str(), F_OK), -1);

    Signed behind;
    behind.time = std::to_string(t0 - 61);
    EXPECT_EQ(outcome(fx.auth.validate(parsed(clientBytes(behind)), at(t0))), "409 {\"error\":\"clock-skew\"}");
    Signed edge;
    edge.time = std::to_string(t0 + 60);
    // A gap of exactly sixty whole seconds is still allowed. This request has the same nonce as
    // the two refused ones, so a refusal for clock skew does not use up a nonce.
    EXPECT_EQ(outcome(fx.auth.validate(parsed(clientBytes(edge)), at(t0 + 0.5))), "accepted");
}

TEST(FleetAuthenticatorTest, RefusalsInOrderWriteNothing) {
    AuthFixture fx;
    auto with = [](auto change) {
        Signed s;
        change(s);
        return clientBytes(s);
    };
    // The text to replace must occur in the bytes; otherwise find returns npos and replace throws.
    auto replaced = [](std::string bytes, const std::string& from, const std::string& to) {
        return bytes.replace(bytes.find(from), from.size(), to);
    };
    const std::string good = clientBytes({});
    struct Case {
        const char* name;
        std::string bytes;
        std::string expected;
    };
    const Case cases[] = {
        {"origin even when signed", replaced(good, "Connection: close", "Origin: x"), "403 {\"error\":\"origin\"}"},
        {"trailing slash", replaced(good, "/v1/summary", "/v1/summary/"), "404 {\"error\":\"not-found\"}"},
        {"query", replaced(good, "/v1/summary", "/v1/summary?a=1"), "404 {\"error\":\"not-found\"}"},
        {"POST", replaced(good, "GET", "POST"), "404 {\"error\":\"not-found\"}"},
        {"wrong key", with([](Signed& s) { s.key = std::string(32, 'x'); }), "401 {\"error\":\"auth\"}"},
        {"unknown reader", with([](Signed& s) { s.id = "fedcba9876543210"; }), "401 {\"error\":\"auth\"}"},
        {"malformed key id", with([](Signed& s) { s.id = "0123456789ABCDEF"; }), "401 {\"error\":\"auth\"}"},
        {"time with a leading zero", with([](Signed& s) { s.time = "0" + s.time; }), "401 {\"error\":\"auth\"}"},
        {"time with a plus sign", with([](Signed& s) { s.time = "+" + s.time; }), "401 {\"error\":\"auth\"}"},
        {"time of 13 bytes", with([](Signed& s) { s.time = "1765000000000"; }), "401 {\"error\":\"auth\"}"},
        {"signed over another time", with([](Signed& s) { s.signatureTime = std::to_string(t0 + 1); }),
         "401 {\"error\":\"auth\"}"},
        {"nonce of 31", with([](Signed& s) { s.nonce = std::string(31, 'a'); }), "401 {\"error\":\"auth\"}"},
        {"nonce of 33", with([](Signed& s) { s.nonce = std::string(33, 'a'); }), "401 {\"error\":\"auth\"}"},
        {"nonce of 130", with([](Signed& s) { s.nonce = std::string(130, 'a'); }), "401 {\"error\":\"auth\"}"},
        {"nonce not hex", with([](Signed& s) { s.nonce = std::string(32, 'g'); }), "401 {\"error\":\"auth\"}"},
        {"no signature", replaced(good, "X-BW-Sig", "X-Other"), "401 {\"error\":\"auth\"}"},
    };
    for (const auto& c : cases) {
        // The parser already refuses an Origin; the authenticator does too.
        FleetHTTPRequest request;
        auto result = FleetHTTPParser::parse(c.bytes);
        // Only the origin row may fail to parse. Its Connection header is put back so that the
        // bytes parse, and the origin header is then added by hand under its lower-case name. The
        // comma keeps both steps in the else branch.
        if (auto* r = std::get_if<FleetHTTPRequest>(&result)) request = *r;
        else request = parsed(replaced(c.bytes, "Origin: x", "Connection: close")), request.headers["origin"] = "x";
        EXPECT_EQ(outcome(fx.auth.validate(request, at(t0))), c.expected) << c.name;
    }
    EXPECT_EQ(::access(fx.replayFile().c_str(), F_OK), -1);

    // A revoked reader is refused like a stranger.
    ASSERT_TRUE(fx.keys.remove("reader:" + readerID));
    // This request has not been accepted in this fixture, so the missing key is what refuses it,
    // not the replay log.
    EXPECT_EQ(outcome(fx.auth.validate(parsed(good), at(t0))), "401 {\"error\":\"auth\"}");
}

TEST(FleetAuthenticatorTest, UnusableReplayLogAnswersBusy) {
    {
        AuthFixture fx;
        ASSERT_EQ(::symlink("/nonexistent", fx.replayFile().c_str()), 0);
        EXPECT_EQ(outcome(fx.auth.validate(parsed(clientBytes({})), at(t0))), "503 {\"error\":\"busy\"}");
        char target[64] = {};
        // readlink adds no terminator; the zeroed buffer and the byte held back supply it. The
        // link must still be there, neither followed nor replaced.
        ASSERT_GT(::readlink(fx.replayFile().c_str(), target, sizeof target - 1), 0);
        EXPECT_STREQ(target, "/nonexistent");
    }
    // Neither text is complete JSON. The first request moves the damaged log aside and is answered
    // busy, and so are later ones until t0 + 122. A request dated t0 + 60 could have been accepted
    // before the damage and stays within the sixty-second limit through t0 + 120, so accepting
    // sooner could let a replay in.
    for (const char* damaged : {"", "[1,2"}) {
        AuthFixture fx;
        fx.support.write("fleet-replay.json", damaged);
        // Each request gets its own nonce and a time equal to the clock, so neither a repeat nor
        // clock skew can explain a refusal.
        auto signedAt = [&](std::int64_t offset, char nonce) {
            Signed s;
            s.time = std::to_string(t0 + offset);
            s.nonce = std::string(32, nonce);
            return parsed(clientBytes(s));
        };
        EXPECT_EQ(outcome(fx.auth.validate(signedAt(0, 'a'), at(t0))), "503 {\"error\":\"busy\"}");
        EXPECT_EQ(test::slurp(fx.support / "fleet-replay.damaged.json"), damaged);
        EXPECT_EQ(outcome(fx.auth.validate(signedAt(60, 'b'), at(t0 + 60))), "503 {\"error\":\"busy\"}");
        EXPECT_EQ(outcome(fx.auth.validate(signedAt(121, 'c'), at(t0 + 121))), "503 {\"error\":\"busy\"}");
        EXPECT_EQ(outcome(fx.auth.validate(signedAt(122, 'd'), at(t0 + 122))), "accepted");
    }
}

} // namespace
} // namespace bw
