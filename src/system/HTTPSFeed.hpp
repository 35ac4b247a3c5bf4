#pragma once
// HTTPSFeed: downloading an update feed. A feed is fetched over HTTPS only,
// with the peer's certificate verified, no cookies, no stored credentials, a
// redirect followed only to another HTTPS address, one deadline for the whole
// download and at most 1 MiB of body.

#include "platform/Result.hpp"
#include "system/UpdateChecks.hpp"

#include <optional>
#include <string>

namespace bw {

class HTTPSFeed {
public:
    static constexpr std::size_t maxFeedBytes = 1048576;
    static constexpr int maxRedirects = 16;

    struct Options {
        double timeout = 5;                // seconds for the whole download, redirects included
        std::optional<std::string> caFile; // the only trusted certificates; absent: the system store
    };

    // True for a present URL whose scheme is "https" in any letter case, with a
    // non-empty host and neither a user nor a password.
    static bool valid(const std::optional<std::string>& url);

    // The download is about to follow a redirect to `target` (the absolute URL
    // the Location header resolves to). Answers the address to go on with, or
    // nothing to refuse the redirect, so that the redirect response itself
    // becomes the final response.
    std::optional<std::string> redirect(const std::string& target) const;

    // Downloads the feed at `address` and returns its body. Fails with
    // `unsafeFeed` for an address that is not valid, `unavailable` for a final
    // response that is not a 2xx (a refused redirect included), `largeFeed`
    // past maxFeedBytes (announced or received), and a FeedLoadError for a
    // transfer that failed (timeout, connection, TLS). Blocks the calling
    // thread for at most about the timeout.
    static Result<std::string, UpdateError> fetch(const std::string& address, const Options& options);
    static Result<std::string, UpdateError> fetch(const std::string& address) { return fetch(address, Options{}); }
};

} // namespace bw
