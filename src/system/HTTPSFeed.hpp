#pragma once
// HTTPSFeed: the address rules of an update-feed download. A feed is fetched
// over HTTPS only, and a redirect is followed only to another HTTPS address.

#include <optional>
#include <string>

namespace bw {

class HTTPSFeed {
public:
    // True for a present URL whose scheme is "https" in any letter case, with a
    // non-empty host and neither a user nor a password.
    static bool valid(const std::optional<std::string>& url);

    // The download is about to follow a redirect to `target` (the absolute URL
    // the Location header resolves to). Answers the address to go on with, or
    // nothing to refuse the redirect, so that the redirect response itself
    // becomes the final response.
    std::optional<std::string> redirect(const std::string& target) const;
};

} // namespace bw
