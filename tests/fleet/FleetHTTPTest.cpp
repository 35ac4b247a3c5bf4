/*
 * Pins both directions of the small HTTP dialect down to the byte. Server side, request bytes go
 * into a stateless parse that asks for more, yields a request or yields a ready refusal, and
 * responses are written in a fixed layout. Client side, the request writer is checked by feeding
 * its output to that same parser, and the reply parser collects bytes over several calls until a
 * message or an error comes out. The tables sit mostly on the limits, where being off by one would
 * show.
 */
#include "fleet/FleetHTTPParser.hpp"
#include "fleet/FleetHTTPReply.hpp"
#include "fleet/FleetHTTPResponse.hpp"

#include <gtest/gtest.h>

#include <string>

namespace bw {
namespace {

using Parser = FleetHTTPParser;

// "more", "request", or the status and body of the refusal.
std::string parseOutcome(const Parser::Parsed& parsed) {
    if (std::holds_alternative<Parser::More>(parsed)) return "more";
    if (std::holds_alternative<FleetHTTPRequest>(parsed)) return "request";
    const auto& response = std::get<Parser::Failure>(parsed).response;
    return std::to_string(response.status) + " " + response.body;
}

// Each header passed in must bring its own line ending; the blank line that closes the head is
// added here. A Host header is already present, which the duplicate case relies on.
std::string request(const std::string& headers, const std::string& body = {}) {
    return "GET /v1/summary HTTP/1.1\r\nHost: 100.64.0.1:4077\r\n" + headers + "\r\n" + body;
}

// A request whose head (everything before the blank line) is `size` bytes.
std::string requestWithHead(std::size_t size) {
    // This start is 42 bytes long, so a size of 16384 gets 16342 padding letters. A size below 42
    // would wrap around in the unsigned subtraction.
    std::string start = "GET /v1/summary HTTP/1.1\r\nHost: h\r\nX-Pad: ";
    return start + std::string(size - start.size(), 'a') + "\r\n\r\n";
}

TEST(FleetHTTPTest, ParserLimitsAndRefusals) {
    const std::string head16384 = requestWithHead(16384);
    // Fills the allowed head exactly without ending it. With "\r\n" added, the next two bytes
    // could still complete the separator at offset 16384, so the parser waits. With "\n\r" no
    // separator can start there any more, so it refuses at once.
    const std::string noSeparator = std::string(16384, 'a');
    struct Case {
        const char* name;
        std::string bytes;
        std::string expected;
    };
    // Both limits are inclusive: a head of 16384 bytes and a body of 65536 pass, one more is
    // refused. An oversized length is refused from the header alone, before body bytes arrive.
    // Twenty nines do not fit in 64 bits but still count as too large, not as malformed, while a
    // plus sign or an inner blank is malformed. Header names compare without regard to case, so
    // "host" repeats "Host". Bytes beyond the declared body are an error rather than the start of
    // another request.
    const Case cases[] = {
        {"head of 16384 bytes", head16384, "request"},
        {"head of 16385 bytes", requestWithHead(16385), "431 {\"error\":\"headers-too-large\"}"},
        {"separator still arriving", noSeparator + "\r\n", "more"},
        {"no separator can follow", noSeparator + "\n\r", "431 {\"error\":\"headers-too-large\"}"},
        {"body of 65536 bytes", request("Content-Length: 65536\r\n", std::string(65536, 'b')), "request"},
        {"length 65537", request("Content-Length: 65537\r\n"), "413 {\"error\":\"body-too-large\"}"},
        {"length of twenty nines", request("Content-Length: 99999999999999999999\r\n"),
         "413 {\"error\":\"body-too-large\"}"},
        {"length with a plus sign", request("Content-Length: +1\r\n", "x"), "400 {\"error\":\"bad-request\"}"},
        {"length with an inner space", request("Content-Length: 1 0\r\n"), "400 {\"error\":\"bad-request\"}"},
        {"length with blanks around", request("Content-Length:  2 \t\r\n", "xy"), "request"},
        {"body still arriving", request("Content-Length: 2\r\n", "x"), "more"},
        {"bytes after the body", request("Content-Length: 2\r\n", "xyz"), "400 {\"error\":\"bad-request\"}"},
        {"Host and host", request("host: other\r\n"), "400 {\"error\":\"bad-request\"}"},
        {"Transfer-Encoding", request("Transfer-Encoding: chunked\r\n"), "400 {\"error\":\"bad-request\"}"},
        {"Origin", request("Origin: https://example.com\r\n"), "403 {\"error\":\"origin\"}"},
        {"no Host", "GET /v1/summary HTTP/1.1\r\nX-A: 1\r\n\r\n", "400 {\"error\":\"bad-request\"}"},
        {"empty Host", "GET /v1/summary HTTP/1.1\r\nHost: \t\r\n\r\n", "400 {\"error\":\"bad-request\"}"},
        {"no header", "GET /v1/summary HTTP/1.1\r\n\r\n", "400 {\"error\":\"bad-request\"}"},
        {"double space", "GET  /v1/summary HTTP/1.1\r\nHost: h\r\n\r\n", "400 {\"error\":\"bad-request\"}"},
        {"lower-case version", "GET /v1/summary http/1.1\r\nHost: h\r\n\r\n", "400 {\"error\":\"bad-request\"}"},
        {"space in the target", "GET /v1/sum mary HTTP/1.1\r\nHost: h\r\n\r\n", "400 {\"error\":\"bad-request\"}"},
        {"method with an at sign", "G@T /v1/summary HTTP/1.1\r\nHost: h\r\n\r\n", "400 {\"error\":\"bad-request\"}"},
        {"folded header line", request("\tX-B: 1\r\n"), "400 {\"error\":\"bad-request\"}"},
        {"value with DEL", request("X-B: a\x7f\r\n"), "400 {\"error\":\"bad-request\"}"},
        {"value above ASCII", request("X-B: a\xc3\xa9\r\n"), "400 {\"error\":\"bad-request\"}"},
        {"colon first", request(": x\r\n"), "400 {\"error\":\"bad-request\"}"},
    };
    for (const auto& c : cases) EXPECT_EQ(parseOutcome(Parser::parse(c.bytes)), c.expected) << c.name;
}

TEST(FleetHTTPTest, ClientRequestParsesToItsSixHeaders) {
    // The flag marks the address as IPv6 and brings the brackets; the IPv4 call further down
    // passes false.
    std::string bytes = fleetSummaryRequest("fd7a:115c:a1e0::2", true, 443, "0123456789abcdef", "1765000000",
                                            std::string(32, 'a'), std::string(64, 'b'));
    EXPECT_NE(bytes.find("\r\nHost: [fd7a:115c:a1e0::2]:443\r\n"), std::string::npos);
    auto parsed = Parser::parse(bytes);
    ASSERT_TRUE(std::holds_alternative<FleetHTTPRequest>(parsed)) << parseOutcome(parsed);
    const auto& request = std::get<FleetHTTPRequest>(parsed);
    EXPECT_EQ(request.method, "GET");
    EXPECT_EQ(request.path, "/v1/summary");
    EXPECT_EQ(request.body, "");
    // Names come out in lower case. Comparing whole maps means that an extra header fails the test
    // just as a missing one does.
    const std::map<std::string, std::string> expected{
        {"host", "[fd7a:115c:a1e0::2]:443"},  {"connection", "close"},
        {"x-bw-key", "0123456789abcdef"},     {"x-bw-time", "1765000000"},
        {"x-bw-nonce", std::string(32, 'a')}, {"x-bw-sig", std::string(64, 'b')}};
    EXPECT_EQ(request.headers, expected);
    EXPECT_NE(fleetSummaryRequest("100.64.0.2", false, 443, "k", "t", "n", "s").find("\r\nHost: 100.64.0.2:443\r\n"),
              std::string::npos);
}

TEST(FleetHTTPTest, ResponsesAreWrittenExactly) {
    // Content-Length counts the body only: {"error":"auth"} is 16 bytes.
    EXPECT_EQ(FleetHTTPResponse(401, "auth").bytes(),
              "HTTP/1.1 401 Unauthorized\r\nContent-Type: application/json\r\nCache-Control: no-store\r\n"
              "Content-Length: 16\r\nConnection: close\r\n\r\n{\"error\":\"auth\"}");
    // No reason phrase is known for 418, so the generic "Error" is written. The added header lands
    // after the fixed ones and before the signature, even though its name would sort first.
    FleetHTTPResponse teapot(418, "{}", "sig");
    teapot.headers["A-First"] = "1";
    EXPECT_EQ(teapot.bytes(), "HTTP/1.1 418 Error\r\nContent-Type: application/json\r\nCache-Control: no-store\r\n"
                              "Content-Length: 2\r\nConnection: close\r\nA-First: 1\r\nX-BW-Sig: sig\r\n\r\n{}");
}

TEST(FleetHTTPTest, ReplyParserOutcomes) {
    auto ok = FleetHTTPResponse(200, "{\"a\":1}", "sig").bytes();
    struct Case {
        const char* name;
        std::string bytes;
        std::string expected; // "none", "message <status> <body> <sig>" or the error text
    };
    // Statuses 401, 403, 404, 426 and 503 give their errors even with no headers, while a 200
    // needs a valid length and otherwise ends in decode. A 409 without a signature is passed on as
    // a message with the signature absent, leaving that judgement to the caller. A repeated header
    // is refused even when both values agree, and Transfer-Encoding even beside a length of zero.
    // The overlong head is 16388 bytes, the 16384 limit plus the four separator bytes, with no
    // separator in it.
    const Case cases[] = {
        {"signed 200", ok, "message 200 {\"a\":1} sig"},
        {"409 without signature", "HTTP/1.1 409 Conflict\r\nContent-Length: 2\r\n\r\n{}", "message 409 {} -"},
        {"503 without headers", "HTTP/1.1 503 Service Unavailable\r\n\r\n", "unusableReply"},
        {"404", "HTTP/1.1 404 Not Found\r\n\r\n", "unsupportedVersion"},
        {"426", "HTTP/1.1 426 Upgrade Required\r\n\r\n", "unsupportedVersion"},
        {"401", "HTTP/1.1 401 Unauthorized\r\n\r\n", "auth"},
        {"403", "HTTP/1.1 403 Forbidden\r\n\r\n", "auth"},
        {"200 without length", "HTTP/1.1 200 OK\r\nX-BW-Sig: s\r\n\r\n", "decode"},
        {"200 without headers", "HTTP/1.1 200 OK\r\n\r\n", "decode"},
        {"length over the limit", "HTTP/1.1 200 OK\r\nContent-Length: 65537\r\n\r\n", "decode"},
        {"chunked", "HTTP/1.1 200 OK\r\nContent-Length: 0\r\nTransfer-Encoding: chunked\r\n\r\n", "decode"},
        {"repeated header", "HTTP/1.1 200 OK\r\nContent-Length: 0\r\ncontent-length: 0\r\n\r\n", "decode"},
        {"line without colon", "HTTP/1.1 200 OK\r\nContent-Length: 0\r\nX\r\n\r\n", "decode"},
        {"other version", "HTTP/1.0 200 OK\r\nContent-Length: 0\r\n\r\n", "decode"},
        {"no status", "HTTP/1.1\r\nContent-Length: 0\r\n\r\n", "decode"},
        {"byte above ASCII", "HTTP/1.1 200 OK\r\nX: \xc3\xa9\r\nContent-Length: 0\r\n\r\n", "decode"},
        {"extra body bytes", "HTTP/1.1 200 OK\r\nContent-Length: 1\r\n\r\nab", "decode"},
        {"head too long", std::string(16388, 'a'), "decode"},
        {"half a reply", ok.substr(0, ok.size() - 1), "none"},
    };
    for (const auto& c : cases) {
        FleetHTTPReply reply;
        // Three outcomes are packed into the result: an error, success holding nothing while bytes
        // are still missing, and success holding the finished message.
        auto result = reply.append(c.bytes);
        std::string got;
        if (!result) got = std::string(enumText(result.error()));
        else if (!*result) got = "none";
        else
            got = "message " + std::to_string((*result)->status) + " " + (*result)->body + " " +
                  (*result)->signature.value_or("-");
        EXPECT_EQ(got, c.expected) << c.name;
    }
}

TEST(FleetHTTPTest, ReplyCompletesOnItsLastByte) {
    const std::string bytes = FleetHTTPResponse(200, "{\"a\":1}", "sig").bytes();
    FleetHTTPReply reply;
    // Feeds all bytes but the last one by one, so the separator and the body are both split across
    // calls. Each step must report neither an error nor an early message.
    for (std::size_t i = 0; i + 1 < bytes.size(); ++i) {
        auto partial = reply.append(bytes.substr(i, 1));
        ASSERT_TRUE(partial && !*partial) << i;
    }
    auto done = reply.append(bytes.substr(bytes.size() - 1));
    ASSERT_TRUE(done && *done);
    EXPECT_EQ((*done)->body, "{\"a\":1}");
}

} // namespace
} // namespace bw
