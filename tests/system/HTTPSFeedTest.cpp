/*
 * Runs the feed download against a local TLS server whose handler picks a canned reply by request
 * path. Each test fetches one or more of those paths, or an address that no server answers, and
 * compares the outcome with the text a user would be shown. One test carries the downloaded feed
 * on through the update check to the finished row. The certificate file of the local server has to
 * be passed in the options for its fetches to succeed.
 */
#include "system/HTTPSFeed.hpp"

#include "TLSTestServer.hpp"
#include "system/UpdateAppCheck.hpp"

#include <gtest/gtest.h>

#include <atomic>

namespace bw {
namespace {

using test::TLSTestServer;

// The namespace comes from the parser's own constant, so the sparkle prefix resolves to the one
// the parser looks for.
const std::string feedBody = std::string(R"(<?xml version="1.0" encoding="utf-8"?>
<rss version="2.0" xmlns:sparkle=")") +
                             std::string(AppcastParser::appcastNamespace) + R"(">
  <channel>
    <item><sparkle:version>200</sparkle:version><sparkle:shortVersionString>2.0</sparkle:shortVersionString>
      <enclosure url="https://127.0.0.1/app.zip" length="1"/></item>
  </channel>
</rss>
)";

// A chunked reply carries no Content-Length, so the client can't learn the size before the body
// arrives.
TLSTestServer::Reply ok(std::string body, bool chunked = false) {
    std::string head = "HTTP/1.1 200 OK\r\nContent-Type: application/xml";
    if (!chunked) head += "\r\nContent-Length: " + std::to_string(body.size());
    return {head, std::move(body), chunked, false};
}

TLSTestServer::Reply moved(const std::string& location) {
    return {"HTTP/1.1 302 Found\r\nLocation: " + location + "\r\nContent-Length: 0", "", false, false};
}

struct HTTPSFeedTest : ::testing::Test {
    // Declared before the server, because members are built in order and destroyed in reverse: the
    // handler counts into it for as long as the server exists.
    std::atomic<int> requests{0};
    TLSTestServer server{[this](const std::string& path, unsigned short port) -> TLSTestServer::Reply {
        ++requests;
        const std::string origin = "127.0.0.1:" + std::to_string(port);
        const std::size_t limit = HTTPSFeed::maxFeedBytes;
        if (path == "/feed") return ok(feedBody);
        if (path == "/to-feed") return moved("/feed");
        if (path == "/to-http") return moved("http://" + origin + "/feed");
        if (path == "/to-user") return moved("https://me@" + origin + "/feed");
        if (path == "/loop") return moved("/loop");
        if (path == "/missing") return {"HTTP/1.1 404 Not Found\r\nContent-Length: 0", "", false, false};
        if (path == "/exact") return ok(std::string(limit, 'x'));
        if (path == "/exact-streamed") return ok(std::string(limit, 'x'), true);
        if (path == "/over") return ok(std::string(limit + 1, 'x'));
        if (path == "/over-streamed") return ok(std::string(limit + 1, 'x'), true);
        if (path == "/stall") return {"", "", false, true};
        return {"HTTP/1.1 500 Internal Server Error\r\nContent-Length: 0", "", false, false};
    }};

    HTTPSFeed::Options trusted(double timeout = 5) const { return {timeout, server.caFile()}; }
};

// Flattens a result to one string so that success and every failure fit the same comparison; the
// body itself is dropped.
std::string reason(const Result<std::string, UpdateError>& result) {
    return result ? "ok" : UpdateChecks::failure(result.error());
}

TEST_F(HTTPSFeedTest, ValidFeedGivesItsRow) {
    InstalledApp app;
    app.path = "/opt/Example.app";
    app.name = "Example";
    app.metadata = AppPlist{"Example", "com.example.app", "1.0", "100", server.url("/feed")};
    auto fetch = [this](const std::string& address) { return HTTPSFeed::fetch(address, trusted()); };
    // The comparison gets build numbers, 200 from the feed against 100 installed, and std::stoi is
    // enough because both are plain integers. The row then shows the short versions, 2.0 and 1.0.
    const UpdateRow row = UpdateChecks::checkApp(
        app, "14.0.0", [](const std::string& a, const std::string& b) { return std::stoi(a) <=> std::stoi(b); }, fetch);
    EXPECT_EQ(row.state, UpdateState::available);
    EXPECT_EQ(row.reason, std::nullopt);
    EXPECT_EQ(row.installed, "1.0");
    EXPECT_EQ(row.available, "2.0");
}

TEST_F(HTTPSFeedTest, RedirectsAndStatuses) {
    const std::pair<const char*, const char*> cases[] = {
        {"/to-feed", "ok"},
        {"/to-http", "the server did not return a feed"},
        {"/to-user", "the server did not return a feed"},
        {"/loop", "the server did not return a feed"},
        {"/missing", "the server did not return a feed"},
    };
    for (const auto& [path, expected] : cases) {
        EXPECT_EQ(reason(HTTPSFeed::fetch(server.url(path), trusted())), expected) << path;
    }
    // The redirect loop is followed at most 16 times.
    requests = 0;
    (void)HTTPSFeed::fetch(server.url("/loop"), trusted());
    // The first request is not a redirect, hence the 1: with 16 redirects followed the server sees
    // 17 requests. The counter was reset above because the table already fetched this path.
    EXPECT_EQ(requests.load(), 1 + HTTPSFeed::maxRedirects);
}

TEST_F(HTTPSFeedTest, SizeLimitAnnouncedAndStreamed) {
    // A body of exactly the limit is still accepted, and one byte more is refused. The streamed
    // variants announce no length, so there the excess shows only in the bytes received.
    for (const char* path : {"/exact", "/exact-streamed"}) {
        auto body = HTTPSFeed::fetch(server.url(path), trusted());
        ASSERT_TRUE(body.ok()) << path << ": " << reason(body);
        EXPECT_EQ(body->size(), HTTPSFeed::maxFeedBytes);
    }
    for (const char* path : {"/over", "/over-streamed"}) {
        EXPECT_EQ(reason(HTTPSFeed::fetch(server.url(path), trusted())), "the feed exceeds 1 MB") << path;
    }
}

TEST_F(HTTPSFeedTest, FailuresOfTheTransfer) {
    // The short timeout keeps the test quick, as this reply never completes.
    EXPECT_EQ(reason(HTTPSFeed::fetch(server.url("/stall"), trusted(0.5))), "request timed out");
    // Trusted only through the injected file: the system store does not know it.
    EXPECT_EQ(reason(HTTPSFeed::fetch(server.url("/feed"))), "feed request failed");
    // Nothing listens there any more.
    std::string closed;
    {
        // The inner scope destroys this server after its address is copied, which leaves a
        // well-formed URL with a closed port.
        TLSTestServer gone([](const std::string&, unsigned short) { return ok(""); });
        closed = gone.url("/feed");
    }
    EXPECT_EQ(reason(HTTPSFeed::fetch(closed, trusted())), "network unavailable");
}

// Covers a wrong scheme, user names with and without a password, a missing host and plain text. No
// options are passed, since the refusal comes before any connection.
TEST(HTTPSFeed, UnsafeAddressesAreRefusedWithoutNetwork) {
    for (const char* address :
         {"http://example.com/feed.xml", "https://user@example.com/feed.xml", "https://user:pw@example.com/feed.xml",
          "ftp://example.com/feed", "https://", "not a url", ""}) {
        EXPECT_EQ(reason(HTTPSFeed::fetch(address)), "the feed does not use an HTTPS URL") << address;
    }
}

} // namespace
} // namespace bw
